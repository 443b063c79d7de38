// SPDX-License-Identifier: Apache-2.0
#include "batch/Decoration.h"

#include <algorithm>
#include <stdexcept>

namespace batch {

std::string fieldName(const Operation& operation, short pageIndex)
{
    return std::string(operation.fieldPrefix) + std::to_string(pageIndex);
}

// tocPage goes into the script as it stands, without quotes or escaping, so it must be a plain
// page index such as tocPageAnswer returns: "3" gives "this.pageNum=3;".
std::string mainLinkScript(std::string_view tocPage)
{
    return "this.pageNum=" + std::string(tocPage) + ";";
}

std::string alignmentFor(float factorX)
{
    // Exact comparison works because 0, 0.5 and 1 have exact float values; a factor that is merely
    // close, such as 0.49, reaches the throw.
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

void addField(AutomationObjects& objects, const Operation& operation, std::string_view type,
              short pageIndex, const std::array<float, 4>& rect)
{
    // FormField changes only once AddField has returned. If it throws, the field of the page
    // before is still held here, so the decoration must not run after a failure.
    objects.FormField =
        objects.FieldCollection->AddField(fieldName(operation, pageIndex), std::string(type),
                                          pageIndex, rect[0], rect[1], rect[2], rect[3]);
}

std::string pageNumberText(short pageIndex, long pageCount)
{
    // One allocation: a run makes this text twice for every page, once to measure it and once
    // as the field's value.
    std::string text;
    text.reserve(32);
    // The index is 0-based and the text 1-based: index 0 of 12 pages gives "Page 1 of 12". The sum
    // is made in int, so the largest short does not overflow.
    text.append("Page ").append(std::to_string(pageIndex + 1));
    text.append(" of ").append(std::to_string(pageCount));
    return text;
}

std::string pageNumberValue(AutomationObjects& objects, const Numbering* numbering,
                            short pageIndex, short firstPage, long pageCount)
{
    // The null test must come first, as isDefault is called through the pointer.
    if (numbering == nullptr || numbering->isDefault()) {
        return pageNumberText(pageIndex, pageCount);
    }
    const std::string label =
        numbering->format.usesLabel() ? objects.PdfDoc->GetPageLabel(pageIndex) : std::string();
    // A total chosen in the numbering takes the place of the document's page count; the label
    // stays empty when the format does not show one.
    return numbering->format.text(numbering->numberOf(pageIndex, firstPage),
                                  numbering->total.value_or(pageCount), label);
}

namespace {

TextExtent extentOf(AutomationObjects& objects, const char* type, const std::string& text,
                    int textSize)
{
    automation::Fields& fields = *objects.FieldCollection;
    return {fields.FieldWidthFor(type, text, textSize), fields.FieldHeightFor(type, text, textSize)};
}

} // namespace

TextExtent pageNumbersExtent(AutomationObjects& objects, const RunContext& run)
{
    // Must come before front() below, which is undefined on an empty vector.
    if (run.pageNumbers.empty()) {
        return {};
    }
    // Every page's own text is measured: the widest need not be the last page's in every font.
    const long pageCount = objects.PdfDoc->GetNumPages();
    // Stays 1-based, as numberOf expects, while the index passed in the loop is page - 1. It has
    // to be the run's first page, since a chosen start number is counted from there.
    const auto firstPage = static_cast<short>(run.pageNumbers.front());
    TextExtent room;
    for (const std::int16_t page : run.pageNumbers) {
        const TextExtent text = extentOf(objects, "text",
                                         pageNumberValue(objects, run.numbering,
                                                         static_cast<short>(page - 1), firstPage,
                                                         pageCount),
                                         run.textSize);
        // Width and height are maximised separately, so the result may combine the width of one
        // text with the height of another and still has room for each.
        room.width = std::max(room.width, text.width);
        room.height = std::max(room.height, text.height);
    }
    return room;
}

TextExtent mainLinkExtent(AutomationObjects& objects, const RunContext& run)
{
    // Measured as a button with the caption and size that decorateMainLink sets later; change them
    // together or the room no longer fits the caption.
    return extentOf(objects, "button", std::string(run.linkText), run.textSize);
}

TextExtent printLinkExtent(AutomationObjects& objects, const RunContext& run)
{
    return extentOf(objects, "button", kPrintCaption, run.textSize);
}

void decoratePageNumber(AutomationObjects& objects, const FieldContext& field)
{
    // Works on the field that addField stored last, so it has to run after addField for the same
    // page.
    automation::Field& formField = *objects.FormField;
    formField.SetAlignment(alignmentFor(field.factorX));
    formField.SetTextSize(field.textSize);
    // With no colour chosen the call is left out and the field keeps the colour it was created
    // with, unlike link buttons, which are set to black.
    if (field.textColour) {
        const RgbColour& c = *field.textColour;
        formField.SetFieldColour2("RGB", c[0], c[1], c[2], 0);
    }
    // The same function supplied the texts that pageNumbersExtent measured, so the value fits that
    // room as long as numbering, first page and text size are the same in both.
    formField.SetValue(pageNumberValue(objects, field.numbering, field.pageIndex, field.firstPage,
                                       objects.PdfDoc->GetNumPages()));
}

void decorateMainLink(AutomationObjects& objects, const FieldContext& field)
{
    std::optional<short> goToPage;
    // The text is turned into a number only for a GoTo action. std::stoi throws on text without a
    // leading number, so tocPage must hold an index here.
    if (field.linkAction == LinkAction::GoTo) {
        // The answer was taken as a whole page index of the document.
        goToPage = static_cast<short>(std::stoi(std::string(field.tocPage)));
    }
    // The script is built in either case; decorateLinkButton ignores it when goToPage holds a
    // page.
    decorateLinkButton(objects, field.textSize, std::string(field.linkText),
                       mainLinkScript(field.tocPage), field.textColour, goToPage);
}

void decoratePrintLink(AutomationObjects& objects, const FieldContext& field)
{
    // Leaves goToPage at its default of none, which makes the button run the print script.
    decorateLinkButton(objects, field.textSize, kPrintCaption, kPrintScript, field.textColour);
}

void decorateLinkButton(AutomationObjects& objects, int textSize, const std::string& caption,
                        const std::string& script, const std::optional<RgbColour>& textColour,
                        std::optional<short> goToPage)
{
    automation::Field& field = *objects.FormField;
    field.SetFieldFlag1(0);
    field.SetFieldFlag2(0);
    field.SetFieldFlag3(0);
    field.SetTextSize(textSize);
    field.SetFieldColour1("T", 0, 0, 0, 0);
    const RgbColour colour = textColour.value_or(RgbColour{0, 0, 0});
    field.SetFieldColour2("RGB", colour[0], colour[1], colour[2], 0);
    // Each of the three faces gets the same text, so the caption does not differ between them.
    field.SetButtonCaption("N", caption);
    field.SetButtonCaption("D", caption);
    field.SetButtonCaption("R", caption);
    field.SetHighlight("none");
    // Exactly one action is set on "up". The test is for the presence of a page, not its value, so
    // index 0 still gives a GoTo action.
    if (goToPage) {
        field.SetGoToAction("up", *goToPage);
    } else {
        field.SetScriptAction("up", script);
    }
}

} // namespace batch
