// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

namespace automation {

class Viewer;
class DocumentView;
class Document;
class Forms;

// Creates the automation objects, one new object per call. Creation can fail: each method then
// throws automation::Error saying why.
class ObjectFactory {
public:
    ObjectFactory() = default;
    virtual ~ObjectFactory() = default;
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    virtual std::shared_ptr<Viewer> createViewer() = 0;             // the viewer application
    virtual std::shared_ptr<DocumentView> createDocumentView() = 0; // a document view in a window
    virtual std::shared_ptr<Document> createDocument() = 0;         // a PDF document
    virtual std::shared_ptr<Forms> createForms() = 0;               // the forms server
};

} // namespace automation
