// SPDX-License-Identifier: Apache-2.0
#pragma once

// Messages carry texts from outside: file names, link texts, option values. Printed raw on a
// terminal, a control character in one of them (ESC above all) would be taken as a command by
// the terminal: it could move the cursor, recolour or hide the rest of the message, or rewrite
// the title. Whatever shows a message on a terminal passes it through printable() first.

#include <string>
#include <string_view>

namespace batch {

// text with every control character written as an escape: "\n", "\r" and "\t" for those three,
// "\x1b" for the other C0 controls and DEL, "\u009b" for the C1 controls (U+0080 to U+009F, which
// some terminals obey too), and "\xff" for each byte that is not part of valid UTF-8. Everything
// else, letters of any script included, is kept; so is the backslash, so that an ordinary path
// reads as it is.
std::string printable(std::string_view text);

// Whether text is valid UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace batch
