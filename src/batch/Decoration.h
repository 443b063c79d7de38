#pragma once

#include "batch/AutomationObjects.h"
#include "batch/RunInputs.h"

#include <array>
#include <string>

namespace batch {

// The field of each operation and how it is dressed. Every call goes through the forms interface;
// a failing call throws automation::Error and leaves the field with what was set before it.

inline constexpr const char* kPrintCaption = "[Print]";
inline constexpr const char* kPrintScript = "this.print(false,this.pageNum,this.pageNum, false);";
inline constexpr const char* kDefaultLinkText = "Main";

// "Page." / "Main." / "Print." followed by the 0-based page index in decimal.
std::string fieldName(BatchOperation operation, short pageIndex);
// "this.pageNum=" + tocPage + ";".
std::string mainLinkScript(const std::string& tocPage);
// "left" for factor 0, "center" for 0.5, "right" for 1 (exact comparisons); throws
// std::invalid_argument for any other factor.
std::string alignmentFor(float factorX);

// Adds the field of operation on pageIndex to objects.FieldCollection: named by fieldName, of
// type "text" for page numbers and "button" for links, at rect (left, top, right, bottom, passed
// as they are). The new field becomes objects.FormField, which the decoration below works on.
void addField(AutomationObjects& objects, BatchOperation operation, short pageIndex,
              const std::array<float, 4>& rect);

// Dresses objects.FormField as a page-number field: SetAlignment by factorX, SetTextSize 10,
// SetValue "Page <pageIndex + 1> of <n>" with n from objects.PdfDoc->GetNumPages(), asked anew.
void decoratePageNumber(AutomationObjects& objects, short pageIndex, float factorX);

// Dresses objects.FormField as a link button: flags 1 to 3 set to 0, text size 12, colours "T"
// and "RGB" with 0 0 0 0, caption on the faces "N", "D" and "R", highlight "none", then script as
// the mouse-up action.
void decorateLinkButton(AutomationObjects& objects, const std::string& caption,
                        const std::string& script);

} // namespace batch
