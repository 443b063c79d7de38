#pragma once

// Numbers and colours as PDF syntax, for content streams and object text alike. Plain C++, no
// qpdf: every number the engine writes goes through pdfNumber.

#include <array>
#include <string>

namespace engine {

// A colour as the forms interface sets it: no colour (transparent), gray, RGB or CMYK.
struct Colour {
    enum class Space { None, Gray, Rgb, Cmyk };
    Space space = Space::None;
    std::array<double, 4> components{}; // as many as the space uses
};

// A number in PDF syntax: the classic locale whatever the process's locale, at most four
// decimals, no exponent, no trailing zeros, no "-0" ("12", "0.5", "-3.25"). A value that is not
// finite (a caller's bug) is written as 0, so that the output stays valid PDF.
std::string pdfNumber(double value);

// Which colour a colour operator sets: the one areas are filled with or the one lines are
// stroked with.
enum class Paint { Fill, Stroke };

// The operator that sets the colour: "0.5 g", "1 0 0 RG", "0 0 0 1 k". Components are clamped to
// 0..1 (one that is not finite counts as 0). "" for Colour::Space::None.
std::string colourOperator(const Colour& colour, Paint paint);

} // namespace engine
