// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/AutomationObjects.h"
#include "batch/Operation.h"

#include <array>
#include <optional>
#include <string>

namespace batch {

// The field of each operation and how it is dressed. Every call goes through the forms interface;
// a failing call throws automation::Error and leaves the field with what was set before it.

inline constexpr const char* kPrintCaption = "[Print]";
inline constexpr const char* kPrintScript = "this.print(false,this.pageNum,this.pageNum, false);";
inline constexpr const char* kDefaultLinkText = "Main";

// The operation's field prefix ("Page.", "Main.", "Print.") followed by the 0-based page index
// in decimal.
std::string fieldName(const Operation& operation, short pageIndex);
// "this.pageNum=" + tocPage + ";".
std::string mainLinkScript(std::string_view tocPage);
// "left" for factor 0, "center" for 0.5, "right" for 1 (exact comparisons); throws
// std::invalid_argument for any other factor.
std::string alignmentFor(float factorX);

// Adds the field of operation on pageIndex to objects.FieldCollection: named by fieldName, of
// type (the operation's field type, or "stamp" for its text drawn into the page), at rect (left,
// top, right, bottom, passed as they are). The new field becomes objects.FormField, which the
// operation's decoration then works on.
void addField(AutomationObjects& objects, const Operation& operation, std::string_view type,
              short pageIndex, const std::array<float, 4>& rect);

// "Page <pageIndex + 1> of <pageCount>": the text of a page-number field.
std::string pageNumberText(short pageIndex, long pageCount);
// The text of the page-number field on pageIndex under numbering (null: pageNumberText) in a
// run from firstPage, pageCount the document's: the page's label asked of objects.PdfDoc only
// when the format shows it.
std::string pageNumberValue(AutomationObjects& objects, const Numbering* numbering,
                            short pageIndex, short firstPage, long pageCount);

// The room the operations' texts need, each of the Operation::MeasureText kind.

// The widest and the tallest page-number text of the range (pageNumberValue), the page count
// from objects.PdfDoc->GetNumPages() (asked once; not at all for an empty range).
TextExtent pageNumbersExtent(AutomationObjects& objects, const RunContext& run);
// What run.linkText needs.
TextExtent mainLinkExtent(AutomationObjects& objects, const RunContext& run);
// What kPrintCaption needs.
TextExtent printLinkExtent(AutomationObjects& objects, const RunContext& run);

// The decorations of the operations, each of the Operation::Decorate kind.

// A page-number field: SetAlignment by field.factorX, SetTextSize field.textSize, the text colour
// when one was chosen, SetValue pageNumberValue with the page count from
// objects.PdfDoc->GetNumPages(), asked anew.
void decoratePageNumber(AutomationObjects& objects, const FieldContext& field);
// A link button captioned field.linkText that goes to field.tocPage: by its script, or by a GoTo
// action (field.linkAction).
void decorateMainLink(AutomationObjects& objects, const FieldContext& field);
// A link button captioned kPrintCaption whose script is kPrintScript.
void decoratePrintLink(AutomationObjects& objects, const FieldContext& field);

// Dresses objects.FormField as a link button: flags 1 to 3 set to 0, textSize, colours "T"
// with 0 0 0 0 and "RGB" with textColour (black when none), caption on the faces "N", "D" and
// "R", highlight "none", then script as the mouse-up action, or instead a GoTo action to the
// 0-based goToPage when one is given.
void decorateLinkButton(AutomationObjects& objects, int textSize, const std::string& caption,
                        const std::string& script,
                        const std::optional<RgbColour>& textColour = std::nullopt,
                        std::optional<short> goToPage = std::nullopt);

} // namespace batch
