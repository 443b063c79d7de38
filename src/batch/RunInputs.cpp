// SPDX-License-Identifier: Apache-2.0
#include "batch/RunInputs.h"

#include <algorithm>

namespace batch {

namespace {

// Turns typed names into list choices: each lookup scans its table from the top and returns the
// first row whose text matches, as the row's index with its item data, or nullopt when none does.
bool sameText(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes must match first, since std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<ListChoice> directionChoice(const std::array<DirectionRow, 3>& rows,
                                          std::string_view name)
{
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (sameText(rows[row].text, name)) {
            // The code comes from the table, not the position: "bottom" in kYDirections gives row
            // 1, code 0.
            return ListChoice{static_cast<int>(row), rows[row].code};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ListChoice> unitChoice(std::string_view name)
{
    for (std::size_t row = 0; row < kUnitNames.size(); ++row) {
        if (sameText(kUnitNames[row], name)) {
            return ListChoice{static_cast<int>(row), static_cast<std::int32_t>(row + 1)};
        }
    }
    return std::nullopt;
}

std::optional<ListChoice> xDirectionChoice(std::string_view name)
{
    return directionChoice(kXDirections, name);
}

std::optional<ListChoice> yDirectionChoice(std::string_view name)
{
    return directionChoice(kYDirections, name);
}

} // namespace batch
