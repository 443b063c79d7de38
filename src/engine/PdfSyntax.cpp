/*
 * Formats numbers as fixed-point text and builds colour operators from them, one operand per
 * component the colour space uses, each followed by a space, then the operator name.
 */
#include "engine/PdfSyntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine {

std::string pdfNumber(double value)
{
    if (!std::isfinite(value)) {
        return "0";
    }
    char buffer[512]; // 309 integer digits of the largest double, sign, point and 4 decimals
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text(buffer, result.ptr);
    if (text.find('.') != std::string::npos) {
        // 12.5 arrives as "12.5000" and becomes "12.5"; 12 arrives as "12.0000" and is cut to
        // "12.", so the point goes next.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0".
    if (text == "-0") {
        text = "0";
    }
    return text;
}

std::string colourOperator(const Colour& colour, Paint paint)
{
    std::size_t count = 0;
    const bool stroke = paint == Paint::Stroke;
    const char* op = "";
    switch (colour.space) {
    case Colour::Space::None:
        return "";
    case Colour::Space::Gray:
        count = 1;
        op = stroke ? "G" : "g";
        break;
    case Colour::Space::Rgb:
        count = 3;
        op = stroke ? "RG" : "rg";
        break;
    case Colour::Space::Cmyk:
        count = 4;
        op = stroke ? "K" : "k";
        break;
    }
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const double component = colour.components[i];
        // Tested before clamping, since clamp would turn positive infinity into 1, not 0.
        text += pdfNumber(std::isfinite(component) ? std::clamp(component, 0.0, 1.0) : 0.0);
        text += ' ';
    }
    return text + op;
}

} // namespace engine
