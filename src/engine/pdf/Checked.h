// SPDX-License-Identifier: Apache-2.0
#pragma once

// Conversions between integer types for values that come from a file or grow with it: offsets,
// lengths, counts and object numbers. A value the target type cannot hold throws instead of
// wrapping around into a wrong offset or object number. Where a value provably fits, the code
// uses static_cast, with a comment where that is not plain.

#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace engine {

// value as a To. Throws std::range_error naming what ("the update's /Size 2147483648 is out of
// range (-2147483648 to 2147483647)") when To cannot hold it; the callers' contexts turn it into
// an EngineError ("cannot save report.pdf: ...").
template <typename To, typename From> To checkedCast(From value, std::string_view what)
{
    static_assert(std::is_integral_v<To> && std::is_integral_v<From> && !std::is_same_v<To, bool> &&
                  !std::is_same_v<From, bool>);
    if (!std::in_range<To>(value)) {
        throw std::range_error(std::string(what) + " " + std::to_string(value) +
                               " is out of range (" +
                               std::to_string(std::numeric_limits<To>::min()) + " to " +
                               std::to_string(std::numeric_limits<To>::max()) + ")");
    }
    return static_cast<To>(value);
}

} // namespace engine
