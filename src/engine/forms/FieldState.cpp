// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/FieldState.h"

#include <algorithm>
#include <cmath>

namespace engine {

std::optional<std::string> placeField(FieldState& state, double x1, double y1, double x2,
                                      double y2)
{
    // The corners, from the smaller to the larger value on each axis, as displayed; then into
    // the page's own space through the visible box's origin, the rotation and the user unit.
    const auto& g = state.geometry;
    double left = std::min(x1, x2), right = std::max(x1, x2);
    double bottom = std::min(y1, y2), top = std::max(y1, y2);
    auto [ax, ay] = g.toPageSpace(left, bottom);
    auto [bx, by] = g.toPageSpace(right, top);
    const std::array<double, 4> rect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx),
                                     std::max(ay, by)};
    // A coordinate beyond the 32-bit range is written without a fraction and read back as an
    // integer that overflows, which damages the file; readers limit integers to 32 bits anyway.
    for (double v : rect) {
        if (std::fabs(v) > 2147483647.0) {
            return "its corners lie beyond 2,147,483,647 points from the page's origin";
        }
    }
    state.width = (right - left) / g.userUnit;
    state.height = (top - bottom) / g.userUnit;
    state.rect = rect;
    return std::nullopt;
}

} // namespace engine
