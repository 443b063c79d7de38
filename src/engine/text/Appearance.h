// SPDX-License-Identifier: Apache-2.0
#pragma once

// Appearance streams for the fields the engine adds, built by our own code: text in Helvetica,
// aligned, vertically centred, clipped to the field, upright as the page is displayed. Plain
// C++, no qpdf: the engine wraps the result into a form XObject.
//
// Rotation. A page's /Rotate turns it clockwise for display. The stream is drawn in the displayed
// orientation: its /BBox is [0 0 width height] with width and height as the user sees the field,
// and its /Matrix turns that box into the page's own space, where the widget's /Rect lies. A
// viewer transforms the /BBox by the /Matrix, takes the bounding box of the result and maps it
// onto /Rect by scaling and translation only, so the matrices are chosen to give a box of exactly
// the /Rect's size (height x width for 90 and 270) with its lower-left corner at the origin:
//   /Rotate   0: [ 1  0  0  1  0 0]    text runs along page +x
//   /Rotate  90: [ 0  1 -1  0  h 0]    text runs along page +y, shown left to right
//   /Rotate 180: [-1  0  0 -1  w h]    text runs along page -x
//   /Rotate 270: [ 0 -1  1  0  0 w]    text runs along page -y
// (w and h being the displayed width and height). The widget's /MK /R must carry the same
// rotation, so that a viewer that rebuilds the appearance itself turns its text the same way.

#include "engine/pdf/PdfSyntax.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Converts UTF-8 text to PDF's WinAnsiEncoding. Throws automation::Error naming the first
// character that WinAnsi cannot encode (or saying that the text is not valid UTF-8: overlong
// forms, surrogates, truncated sequences and code points above U+10FFFF are refused). ASCII 32 to
// 126 and U+00A0 to U+00FF keep their values, the typographic characters of 0x80 to 0x9F (euro
// sign, curly quotes, dashes, ...) take WinAnsi's codes. Tab, line feed and carriage return become
// spaces, since the fields hold one line; every other control character is refused.
std::string toWinAnsi(std::string_view utf8);

// The width of WinAnsi-encoded text in Helvetica, in thousandths of the font size, from Adobe's
// AFM metrics, without kerning. Codes without a glyph (controls, WinAnsi's undefined codes)
// count as 0.
double helveticaWidth(std::string_view winAnsi);

// Helvetica's ascent and descent, in thousandths of the font size, as its AFM gives them.
inline constexpr double kHelveticaAscent = 718;
inline constexpr double kHelveticaDescent = -207;

// How far the ink of a text reaches above its baseline (top) and below it (bottom, negative), in
// thousandths of the font size; both 0 for text that draws nothing.
struct InkExtent {
    double top = 0;
    double bottom = 0;
};

// The ink of WinAnsi-encoded text in Helvetica, from its glyphs' boxes.
InkExtent helveticaInk(std::string_view winAnsi);

struct ShapedCaption;

// A caption shaped in embedded fonts (CaptionFont, EmbeddedFont), drawn in place of the WinAnsi
// text: its runs side by side, each shown by showTextOperators in its own font, centred by their
// shaped width, the fonts' ascent-to-descent extent centred vertically.
struct ShapedText {
    struct Run {
        const ShapedCaption* caption = nullptr; // must outlive buildAppearance
        std::string fontName;                   // its font's resource name
    };
    std::vector<Run> runs; // in drawing order, left to right
    double ascent = 0;     // thousandths of the font size: the highest of the runs' faces
    double descent = 0;    // negative below the baseline: the lowest of the runs' faces
};

// The padding an appearance keeps between a field's sides and its text, in points: a field
// needs the text's width plus kTextPadding to show it unclipped.
inline constexpr double kTextPadding = 4;

// The height a field needs so that text whose ink reaches ink, in a font of ascent and descent
// (thousandths of the size), drawn at fontSize by buildAppearance, keeps all of its ink inside
// the appearance's clip: the baseline centres the font's ascent-to-descent extent vertically, so
// the field needs twice the ink's larger reach from that centre, plus the clip's inset and margin
// (points) on either side. The same text and size always give the same height.
double fieldHeightFor(double ascent, double descent, const InkExtent& ink, double fontSize,
                      double margin);

// The margins kept between the ink and the clip: renderers hint outlines and round the clip to
// whole pixels, so ink that ends exactly at the clip may lose a row of pixels. Helvetica's is as
// large as lets the designed 14 points still hold a 12-point Latin caption with round capitals
// ("TOC"), and an embedded font's as lets them hold a 10-point page number in DejaVu Sans.
inline constexpr double kHelveticaInkMargin = 0.15;
inline constexpr double kEmbeddedInkMargin = 0.45;

struct AppearanceRequest {
    double width = 0;  // the field's width as displayed, in points (after the page's rotation)
    double height = 0; // the field's height as displayed, in points
    int rotation = 0;  // the page's /Rotate, normalised to 0, 90, 180 or 270
    std::string text;  // WinAnsi-encoded; a button's caption or a text field's value
    // When set, the caption drawn instead of text, in the fonts its runs name.
    std::optional<ShapedText> shaped;
    double fontSize = 10;
    int quadding = 0; // 0 left, 1 centred, 2 right; a button's caption is always centred
    std::string fontName = "Helv"; // the font's resource name in the stream's /Resources
    Colour textColour{Colour::Space::Gray, {0, 0, 0, 0}};
    Colour borderColour;     // None: no border drawn
    Colour backgroundColour; // None: no background drawn
    bool button = false;     // a push button: caption centred whatever quadding says, no /Tx
};

struct AppearanceStream {
    std::string content;          // the content stream, numbers in the classic locale
    std::array<double, 4> bbox{}; // [0 0 width height] in the displayed orientation
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0}; // maps the bbox onto the unrotated page

    // Equal streams may be shared by several widgets (the buttons of one run).
    bool operator==(const AppearanceStream&) const = default;
};

// Builds the normal appearance of one field. The widget's /Rect is in the page's own space; the
// stream's /BBox is in the displayed orientation and its /Matrix turns it by the page's rotation,
// so that text reads upright as displayed (the widget's /MK /R carries the same rotation).
//
// The content draws the background (re f) and a 1 pt border inside the box (re S) when their
// colours are not None, then the text clipped to the box inset by 1 pt: in a text field inside
// "/Tx BMC ... EMC", starting 2 pt from the left edge, ending 2 pt before the right edge or
// centred as quadding says; a button's caption always centred. The baseline centres Helvetica's
// ascent-to-descent extent vertically (a shaped caption: its own font's). The text goes in as an
// escaped literal string, so any bytes are safe. A fontSize of 0 (or less) is PDF's auto size: the
// largest size up to 12 at which the text fits inside the padding. A rotation that is no multiple
// of 90 counts as 0, as viewers treat such a /Rotate. Throws nothing for any input.
AppearanceStream buildAppearance(const AppearanceRequest& request);

} // namespace engine
