// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "automation/ObjectFactory.h"

#include <memory>

namespace automation {
class Display;
}

namespace engine {

class ViewerApplication;

// Creates the engine's automation objects. Every object one factory creates shares one viewer
// application: the open documents, the view opened last and the display. display may be null
// (command line, tests); the viewer operations on the window then do nothing. The factory does
// not own the display, which must outlive it and its objects.
class QpdfObjectFactory : public automation::ObjectFactory {
public:
    explicit QpdfObjectFactory(automation::Display* display = nullptr);
    ~QpdfObjectFactory() override;

    // automation::ObjectFactory
    std::shared_ptr<automation::Viewer> createViewer() override;
    std::shared_ptr<automation::DocumentView> createDocumentView() override;
    std::shared_ptr<automation::Document> createDocument() override;
    std::shared_ptr<automation::Forms> createForms() override;

    // Saves append an incremental update to the original file where that is sound (the
    // default); false makes every save write the whole document (for comparing the two).
    void setIncrementalSaves(bool allowed);

private:
    std::shared_ptr<ViewerApplication> m_application;
};

} // namespace engine
