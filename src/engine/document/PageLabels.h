// SPDX-License-Identifier: Apache-2.0
#pragma once

// Page labels as a document gives them (/PageLabels in the catalog: ranges of pages, each with a
// numbering style, a prefix and a first number), written out as a viewer shows them.

#include <qpdf/QPDF.hh>

#include <string>
#include <string_view>

namespace engine {

// The label of the page at the 0-based index: the prefix of its range followed by its number in
// the range's style, or its page number in decimal when the document labels no page. Throws
// std::exception when the labels cannot be read.
std::string pageLabel(QPDF& qpdf, int pageIndex);

// number in a page-label style: 'D' decimal, 'R' and 'r' Roman numerals in upper and lower case,
// 'A' and 'a' letters (A to Z, then AA to ZZ, AAA to ZZZ, ...); "" for any other style (a range
// without one shows its prefix alone) and for a number below 1 in the styles that have none.
std::string labelNumber(char style, long long number);

} // namespace engine
