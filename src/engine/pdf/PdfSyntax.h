// SPDX-License-Identifier: Apache-2.0
#pragma once

// Numbers, colours, strings and names as PDF syntax, for content streams and object text alike:
// the engine's one writer of PDF syntax. Plain C++ in its interface: every number the engine
// writes goes through pdfNumber, and every string and name it writes (in objects, appearances and
// fonts) through the writers below, which give the bytes qpdf gives for the same value (a text
// string is transcoded by qpdf's own routine). tst_objecttext compares them with qpdf's unparse.

#include <array>
#include <string>
#include <string_view>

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
// hexadecimal when more than a fifth of the bytes are neither printable ASCII nor one of the
// controls \n, \r, \t, \b and \f (so every UTF-16 text string of characters below U+0100);
// otherwise a literal "(...)" with those five controls, parentheses and backslashes escaped,
// bytes printable in ISO Latin-1 as they are and the others (controls, DEL, 0x80 to 0x9F) in
// octal.
void appendPdfString(std::string& out, const std::string& bytes);

// Whether a name holds byte as it is: printable ASCII other than the delimiters ()<>[]{}/, '%'
// and '#'. A name writes every other byte as #xx.
bool isRegularNameByte(unsigned char byte);

// Appends the name (with its leading slash) in PDF syntax: each byte that isRegularNameByte does
// not accept written as #xx in lower-case hex, as qpdf writes it (a NUL byte, which stands for a
// '#' that began no escape, as '#').
void appendPdfName(std::string& out, std::string_view name);

// The bytes of text that a name holds as they are, the others left out: for a font's PostScript
// name, which a /BaseFont must give without escapes.
std::string regularNameBytes(std::string_view text);

} // namespace engine
