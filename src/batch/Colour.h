// SPDX-License-Identifier: Apache-2.0
#pragma once

// Colours as a user names them: "#RRGGBB" or a CSS/SVG colour name ("navy", "darkred").

#include <array>
#include <optional>
#include <string_view>

namespace batch {

// Red, green and blue, each from 0 to 1.
using RgbColour = std::array<float, 3>;

// The colour text names: "#" and six hexadecimal digits, or one of the 147 CSS/SVG colour names,
// without regard to ASCII case; nullopt for anything else.
std::optional<RgbColour> colourNamed(std::string_view text);

} // namespace batch
