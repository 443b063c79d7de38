// SPDX-License-Identifier: Apache-2.0
#include "ui/FontFamilies.h"

#include <fontconfig/fontconfig.h>

#include <QString>

#include <memory>

namespace ui {

namespace {

struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

QString stringOf(FcPattern* font, const char* object, int index)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(font, object, index, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// Whether an embedded CIDFontType2 font can carry the face: glyf outlines ("TrueType"; "CFF" is
// PostScript outlines), a plain face and not a variable font or one of its named instances.
bool embeddable(FcPattern* font)
{
    FcBool variable = FcFalse;
    FcBool scalable = FcFalse;
    int index = 0;
    FcPatternGetBool(font, FC_VARIABLE, 0, &variable);
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return stringOf(font, FC_FONTFORMAT, 0) == QStringLiteral("TrueType") && !variable &&
           scalable && index >= 0 && (index >> 16) == 0;
}

} // namespace

QStringList embeddableFontFamilies()
{
    // A configuration of its own, as the engine reads one, not fontconfig's global one.
    std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
    if (!config) {
        return {};
    }
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FONTFORMAT, FC_VARIABLE, FC_SCALABLE,
                         FC_INDEX, static_cast<char*>(nullptr)));
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontList(config.get(), pattern.get(), objects.get()));
    QStringList families;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (!embeddable(font)) {
            continue;
        }
        for (int n = 0;; ++n) {
            const QString family = stringOf(font, FC_FAMILY, n);
            if (family.isEmpty()) {
                break;
            }
            if (n == 0 || stringOf(font, FC_FAMILYLANG, n) == QStringLiteral("en")) {
                families << family;
            }
        }
    }
    families.sort(Qt::CaseInsensitive);
    families.removeDuplicates();
    return families;
}

} // namespace ui
