// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "automation/Forms.h"
#include "automation/Viewer.h"

#include <memory>

namespace batch {

// The automation objects the window holds, one reference each. Storing a new object releases the
// one held before. The open makes ViewerApp and PdfDoc; a run makes ViewerDoc, FormsApp and
// FieldCollection, replaces PdfDoc by the document of its view, and replaces the page objects
// and FormField as it goes; the close releases PdfDoc, ViewerDoc and ViewerApp in that order.
struct AutomationObjects {
    std::shared_ptr<automation::Viewer> ViewerApp;
    std::shared_ptr<automation::DocumentView> ViewerDoc;
    std::shared_ptr<automation::Document> PdfDoc;
    std::shared_ptr<automation::PageNavigator> PageView;
    std::shared_ptr<automation::Page> PdfPage;
    std::shared_ptr<automation::PageExtent> PageSize;
    std::shared_ptr<automation::Forms> FormsApp;
    std::shared_ptr<automation::Fields> FieldCollection;
    std::shared_ptr<automation::Field> FormField;
};

} // namespace batch
