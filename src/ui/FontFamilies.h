// SPDX-License-Identifier: Apache-2.0
#pragma once

// The font families the Options dialog offers, straight from fontconfig: the window knows no
// engine, and the engine checks the family again when a run sets it.

#include <QStringList>

namespace ui {

// The installed families with a face that an embedded font can carry (TrueType outlines, not a
// variable font, as the engine embeds them), as fontconfig names them: each font's first family
// name and its other English ones ("DejaVu Sans Condensed"), each once, sorted without regard to
// case. Empty when fontconfig cannot list the fonts.
QStringList embeddableFontFamilies();

} // namespace ui
