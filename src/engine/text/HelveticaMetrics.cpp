#include "engine/text/Appearance.h"

#include <array>
#include <cstdint>

namespace engine {

namespace {

// Advance widths of Helvetica from Adobe's AFM for the standard 14 fonts, in thousandths of the
// font size, indexed by WinAnsi code minus 32. The codes that WinAnsi leaves undefined (127,
// 129, 141, 143, 144, 157) have no glyph and count as 0; so do the control codes below 32, which
// toWinAnsi never produces. 160 is the no-break space and 173 the soft hyphen, drawn as space and
// hyphen. The Euro (128), missing from the 1999 AFM, takes the 556 that viewers use for it.
// clang-format off
constexpr std::array<std::uint16_t, 224> kWidths{
    278, 278, 355, 556, 556, 889, 667, 191, // 32-39
    333, 333, 389, 584, 278, 333, 278, 278, // 40-47
    556, 556, 556, 556, 556, 556, 556, 556, // 48-55
    556, 556, 278, 278, 584, 584, 584, 556, // 56-63
    1015, 667, 667, 722, 722, 667, 611, 778, // 64-71
    722, 278, 500, 667, 556, 833, 722, 778, // 72-79
    667, 778, 722, 667, 611, 722, 667, 944, // 80-87
    667, 667, 611, 278, 278, 278, 469, 556, // 88-95
    333, 556, 556, 500, 556, 556, 278, 556, // 96-103
    556, 222, 222, 500, 222, 833, 556, 556, // 104-111
    556, 556, 333, 500, 278, 556, 500, 722, // 112-119
    500, 500, 500, 334, 260, 334, 584, 0, // 120-127
    556, 0, 222, 556, 333, 1000, 556, 556, // 128-135
    333, 1000, 667, 333, 1000, 0, 611, 0, // 136-143
    0, 222, 222, 333, 333, 350, 556, 1000, // 144-151
    333, 1000, 500, 333, 944, 0, 500, 667, // 152-159
    278, 333, 556, 556, 556, 556, 260, 556, // 160-167
    333, 737, 370, 556, 584, 333, 737, 333, // 168-175
    400, 584, 333, 333, 333, 556, 537, 278, // 176-183
    333, 333, 365, 556, 834, 834, 834, 611, // 184-191
    667, 667, 667, 667, 667, 667, 1000, 722, // 192-199
    667, 667, 667, 667, 278, 278, 278, 278, // 200-207
    722, 722, 778, 778, 778, 778, 778, 584, // 208-215
    778, 722, 722, 722, 722, 667, 667, 611, // 216-223
    556, 556, 556, 556, 556, 556, 889, 500, // 224-231
    556, 556, 556, 556, 278, 278, 278, 278, // 232-239
    556, 556, 556, 556, 556, 556, 556, 584, // 240-247
    611, 556, 556, 556, 556, 500, 556, 500, // 248-255
};
// clang-format on

} // namespace

double helveticaWidth(std::string_view winAnsi)
{
    double total = 0;
    for (const char c : winAnsi) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 32) {
            total += kWidths[code - 32];
        }
    }
    return total;
}

} // namespace engine
