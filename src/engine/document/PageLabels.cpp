// SPDX-License-Identifier: Apache-2.0
#include "engine/document/PageLabels.h"

#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <array>

namespace engine {

namespace {

// Takes the largest value that still fits, again and again, down the table; the subtractive pairs
// such as CM and IV have entries of their own, so 1994 becomes M, CM, XC, IV. Zero or a negative
// number would give an empty string.
std::string roman(long long number)
{
    static constexpr std::array<std::pair<int, const char*>, 13> kDigits = {{{1000, "M"},
                                                                            {900, "CM"},
                                                                            {500, "D"},
                                                                            {400, "CD"},
                                                                            {100, "C"},
                                                                            {90, "XC"},
                                                                            {50, "L"},
                                                                            {40, "XL"},
                                                                            {10, "X"},
                                                                            {9, "IX"},
                                                                            {5, "V"},
                                                                            {4, "IV"},
                                                                            {1, "I"}}};
    std::string out;
    for (const auto& [value, digits] : kDigits) {
        // Thousands beyond three are written as more M's, as viewers write them.
        for (; number >= value; number -= value) {
            out += digits;
        }
    }
    return out;
}

std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

// Gives only the numeric part of a label; pageLabel puts the prefix before it. Roman and letter
// styles have no form for numbers below 1 and give an empty string, as does an unknown style,
// while decimal writes any number.
std::string labelNumber(char style, long long number)
{
    switch (style) {
    case 'D':
        return std::to_string(number);
    case 'R':
    case 'r': {
        if (number < 1) {
            return "";
        }
        const std::string upper = roman(number);
        return style == 'R' ? upper : lowered(upper);
    }
    case 'A':
    case 'a': {
        if (number < 1) {
            return "";
        }
        // The 27th page is AA, the 53rd AAA: the letter repeats, it does not count in base 26.
        const auto letter = static_cast<char>((style == 'A' ? 'A' : 'a') + (number - 1) % 26);
        // Counting from number - 1 keeps Z in the first round: 26 gives one Z, 27 gives AA. The
        // limit of 64 letters is reached at 1664, so 1665 is written in digits.
        const auto times = static_cast<std::size_t>((number - 1) / 26 + 1);
        // A repeat beyond this would be no label anyone reads; the number shows instead.
        return times <= 64 ? std::string(times, letter) : std::to_string(number);
    }
    default:
        return "";
    }
}

std::string pageLabel(QPDF& qpdf, int pageIndex)
{
    QPDFPageLabelDocumentHelper labels(qpdf);
    if (!labels.hasPageLabels()) {
        return std::to_string(pageIndex + 1);
    }
    QPDFObjectHandle label = labels.getLabelForPage(pageIndex);
    // No label range covers this page, so it shows its plain 1-based position.
    if (!label.isDictionary()) {
        return std::to_string(pageIndex + 1);
    }
    std::string text;
    if (QPDFObjectHandle prefix = label.getKey("/P"); prefix.isString()) {
        text = prefix.getUTF8Value();
    }
    QPDFObjectHandle style = label.getKey("/S");
    QPDFObjectHandle start = label.getKey("/St");
    // qpdf has already advanced /St to this page: in a range that starts at index 4 with /St 1,
    // index 6 gets 3. No offset may be added here.
    const long long number = start.isInteger() ? start.getIntValue() : pageIndex + 1;
    // A qpdf name keeps its slash, so size 2 means one style letter, at position 1. Without a
    // style the label is the prefix alone, which may be empty.
    if (style.isName() && style.getName().size() == 2) {
        text += labelNumber(style.getName()[1], number);
    }
    return text;
}

} // namespace engine
