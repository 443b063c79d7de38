// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/FontResources.h"

#include "engine/forms/FieldTree.h"

namespace engine {

namespace {

bool isOurHelvetica(QPDFObjectHandle font)
{
    return font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type1") &&
           font.getKey("/BaseFont").isNameAndEquals("/Helvetica") &&
           font.getKey("/Encoding").isNameAndEquals("/WinAnsiEncoding");
}

} // namespace

FontResources::FontResources(HeldDocument& document, bool embedOnly)
    : m_document(document),
      m_captionFonts(document.objects(), document.rules().pdfa && document.rules().pdfa->part == 1),
      m_embedOnly(embedOnly)
{
}

void FontResources::prepareWithoutForm()
{
    if (m_font.isInitialized()) {
        return;
    }
    m_font = m_document.objects().newObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

void FontResources::prepare(FieldTree& tree)
{
    if (m_drFonts.isInitialized()) {
        return;
    }
    QPDFObjectHandle acroForm = tree.acroForm();
    QPDFObjectHandle owner = tree.acroFormOwner();
    // Helvetica in /DR under /Helv, or under the first free name after it when the form already
    // uses /Helv for another font.
    auto dr = tree.editableDictionary(owner, acroForm, "/DR");
    auto fonts = tree.editableDictionary(dr.isIndirect() ? dr : owner, dr, "/Font");
    m_drFonts = fonts;
    m_drFontsOwner = fonts.isIndirect() ? fonts : dr.isIndirect() ? dr : owner;
    // Text drawn into pages may have made the Helvetica font already, without a form: it gets
    // a name in /DR now, which the appearances' resources then list too.
    const bool made = m_font.isInitialized();
    for (int n = 0;; ++n) {
        std::string name = n == 0 ? "Helv" : "Helv" + std::to_string(n);
        auto existing = fonts.getKey("/" + name);
        if (existing.isNull()) {
            if (!made) {
                m_font = m_document.objects().newObject(
                    QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                            "/Encoding /WinAnsiEncoding >>"));
            }
            fonts.replaceKey("/" + name, m_font);
            m_fontName = name;
            break;
        }
        if (!made && isOurHelvetica(existing)) {
            m_font = existing;
            m_fontName = name;
            break;
        }
    }
    if (made && m_appearanceResources.isInitialized()) {
        QPDFObjectHandle listed = m_appearanceResources.getKey("/Font");
        if (m_helveticaListed || !m_embedOnly) {
            listed.replaceKey("/" + m_fontName, m_font);
        }
        // The embedded faces drawn so far go into /DR under the names the appearances use.
        for (const auto& [name, font] : listed.getDictAsMap()) {
            if (fonts.getKey(name).isNull()) {
                fonts.replaceKey(name, font);
            }
        }
    }
    if (!acroForm.getKey("/DA").isString()) {
        acroForm.replaceKey("/DA", QPDFObjectHandle::newString("/" + m_fontName + " 0 Tf 0 g"));
    }
}

QPDFObjectHandle FontResources::appearanceResources()
{
    if (!m_appearanceResources.isInitialized()) {
        // One resource dictionary for every appearance we write: Helvetica and the embedded
        // fonts, each under its name in /DR. A document that claims PDF/A lists Helvetica only
        // once an appearance draws in it (useHelvetica), so that its page numbers' appearances
        // name embedded fonts alone.
        auto fonts = QPDFObjectHandle::newDictionary();
        if (!m_embedOnly) {
            fonts.replaceKey("/" + m_fontName, m_font);
        }
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        m_appearanceResources = m_document.objects().newObject(resources);
    }
    return m_appearanceResources;
}

void FontResources::useHelvetica()
{
    if (m_helveticaListed) {
        return;
    }
    auto fonts = appearanceResources().getKey("/Font");
    if (!fonts.hasKey("/" + m_fontName)) {
        fonts.replaceKey("/" + m_fontName, m_font);
    }
    m_helveticaListed = true;
}

const std::string& FontResources::fontFor(const Caption& caption)
{
    if (!caption.embedded()) {
        return m_fontName;
    }
    for (CaptionFace* face : m_captionFonts.show(caption)) {
        // A name of its own in /DR, after the face's PostScript name: the first that neither /DR
        // nor our resources use for another font.
        auto fonts = appearanceResources().getKey("/Font");
        const std::string base = face->font.postScriptName();
        // Without a form (text drawn into pages) only our resources hold the name.
        const bool inForm = m_drFonts.isInitialized();
        for (int n = 0;; ++n) {
            const std::string name = "/" + base + (n == 0 ? "" : std::to_string(n));
            if ((!inForm || m_drFonts.getKey(name).isNull()) && fonts.getKey(name).isNull()) {
                if (inForm) {
                    m_document.changed(m_drFontsOwner);
                    m_drFonts.replaceKey(name, face->type0);
                }
                fonts.replaceKey(name, face->type0);
                face->resourceName = name.substr(1);
                break;
            }
        }
    }
    return caption.mainFace()->resourceName;
}

ShapedText FontResources::drawn(const Caption& caption)
{
    fontFor(caption);
    return caption.drawn([](const CaptionFace& face) { return face.resourceName; });
}

} // namespace engine
