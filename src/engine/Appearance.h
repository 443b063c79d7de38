#pragma once

// Appearance streams for the fields the engine adds, built by our own code: text in Helvetica,
// aligned, vertically centred, clipped to the field, upright as the page is displayed. Plain
// C++, no qpdf: the engine wraps the result into a form XObject.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A colour as the forms interface sets it: no colour (transparent), gray, RGB or CMYK.
struct Colour {
    enum class Space { None, Gray, Rgb, Cmyk };
    Space space = Space::None;
    std::array<double, 4> components{}; // as many as the space uses
};

// Converts UTF-8 text to PDF's WinAnsiEncoding. Throws automation::Error naming the first
// character that WinAnsi cannot encode (or saying that the text is not valid UTF-8).
std::string toWinAnsi(std::string_view utf8);

// The width of WinAnsi-encoded text in Helvetica, in thousandths of the font size.
double helveticaWidth(std::string_view winAnsi);

struct AppearanceRequest {
    double width = 0;  // the field's width as displayed, in points (after the page's rotation)
    double height = 0; // the field's height as displayed, in points
    int rotation = 0;  // the page's /Rotate, normalised to 0, 90, 180 or 270
    std::string text;  // WinAnsi-encoded; a button's caption or a text field's value
    double fontSize = 10;
    int quadding = 0;            // 0 left, 1 centred, 2 right; a button's caption is always centred
    std::string fontName = "Helv"; // the font's resource name in the stream's /Resources
    Colour textColour{Colour::Space::Gray, {0, 0, 0, 0}};
    Colour borderColour;     // None: no border drawn
    Colour backgroundColour; // None: no background drawn
};

struct AppearanceStream {
    std::string content;          // the content stream, numbers in the classic locale
    std::array<double, 4> bbox{}; // [0 0 width height] in the displayed orientation
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0}; // maps the bbox onto the unrotated page
};

// Builds the normal appearance of one field. The widget's /Rect is in the page's own space; the
// stream's /BBox is in the displayed orientation and its /Matrix turns it by the page's rotation,
// so that text reads upright as displayed (the widget's /MK /R carries the same rotation).
AppearanceStream buildAppearance(const AppearanceRequest& request);

} // namespace engine
