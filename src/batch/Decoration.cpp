#include "batch/Decoration.h"

#include <stdexcept>

namespace batch {

std::string fieldName(BatchOperation operation, short pageIndex)
{
    const char* prefix = "Page.";
    if (operation == BatchOperation::InsertMainLink) {
        prefix = "Main.";
    } else if (operation == BatchOperation::InsertPrintLink) {
        prefix = "Print.";
    }
    return prefix + std::to_string(pageIndex);
}

std::string mainLinkScript(const std::string& tocPage)
{
    return "this.pageNum=" + tocPage + ";";
}

std::string alignmentFor(float factorX)
{
    if (factorX == 0.0f) {
        return "left";
    }
    if (factorX == 0.5f) {
        return "center";
    }
    if (factorX == 1.0f) {
        return "right";
    }
    throw std::invalid_argument("no alignment for the direction factor " + std::to_string(factorX));
}

void addField(AutomationObjects& objects, BatchOperation operation, short pageIndex,
              const std::array<float, 4>& rect)
{
    const char* type = operation == BatchOperation::InsertPageNumbers ? "text" : "button";
    objects.FormField = objects.FieldCollection->AddField(
        fieldName(operation, pageIndex), type, pageIndex, rect[0], rect[1], rect[2], rect[3]);
}

void decoratePageNumber(AutomationObjects& objects, short pageIndex, float factorX)
{
    automation::Field& field = *objects.FormField;
    field.SetAlignment(alignmentFor(factorX));
    field.SetTextSize(10);
    field.SetValue("Page " + std::to_string(pageIndex + 1) + " of " +
                   std::to_string(objects.PdfDoc->GetNumPages()));
}

void decorateLinkButton(AutomationObjects& objects, const std::string& caption,
                        const std::string& script)
{
    automation::Field& field = *objects.FormField;
    field.SetFieldFlag1(0);
    field.SetFieldFlag2(0);
    field.SetFieldFlag3(0);
    field.SetTextSize(12);
    field.SetFieldColour1("T", 0, 0, 0, 0);
    field.SetFieldColour2("RGB", 0, 0, 0, 0);
    field.SetButtonCaption("N", caption);
    field.SetButtonCaption("D", caption);
    field.SetButtonCaption("R", caption);
    field.SetHighlight("none");
    field.SetScriptAction("up", script);
}

} // namespace batch
