#pragma once

// Numbers, colours, strings and names as PDF syntax, for content streams and object text alike.
// Plain C++ in its interface: every number the engine writes goes through pdfNumber, and every
// string and name of the objects it writes as text goes through the writers below, which give the
// bytes qpdf gives for the same value (a text string is transcoded by qpdf's own routine).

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
// Appends the same text to out.
void appendPdfNumber(std::string& out, double value);

// Which colour a colour operator sets: the one areas are filled with or the one lines are
// stroked with.
enum class Paint { Fill, Stroke };

// The operator that sets the colour: "0.5 g", "1 0 0 RG", "0 0 0 1 k". Components are clamped to
// 0..1 (one that is not finite counts as 0). "" for Colour::Space::None.
std::string colourOperator(const Colour& colour, Paint paint);

// The bytes of a text string holding utf8, as qpdf's newUnicodeString makes them: PDFDocEncoding
// when every character has a code there, otherwise UTF-16BE after the byte order mark FE FF.
std::string pdfTextString(const std::string& utf8);

// Appends the string of the given bytes in PDF syntax, as qpdf writes it: "<...>" in
// hexadecimal when a byte is a control other than \n, \r, \t, \b and \f (as in every UTF-16
// text string of a character below U+0100) or when more than a fifth of them lie above 126;
// otherwise a literal "(...)" with those five controls, parentheses and backslashes escaped,
// bytes printable in ISO Latin-1 as they are and the others in octal.
void appendPdfString(std::string& out, const std::string& bytes);

// Appends the name (with its leading slash) in PDF syntax: each byte that is not printable ASCII,
// a delimiter, '%' or '#' written as #xx, as qpdf writes it.
void appendPdfName(std::string& out, const std::string& name);

} // namespace engine
