// SPDX-License-Identifier: Apache-2.0
#pragma once

// The fonts our appearances draw with, as resources: Helvetica in /AcroForm /DR (under /Helv, or
// the first free name after it), each embedded caption font under a name of its own in /DR, and
// the one resource dictionary every appearance we write shares.

#include "engine/document/HeldDocument.h"
#include "engine/text/CaptionFonts.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace engine {

class FieldTree;

class FontResources {
public:
    // document must outlive this object. On a document that claims PDF/A (embedOnly), Helvetica
    // is listed in the appearances' resources only once one draws in it (useHelvetica), so that
    // page numbers' appearances name embedded fonts alone.
    FontResources(HeldDocument& document, bool embedOnly);
    // Whether Helvetica waits for useHelvetica to be listed, as embedOnly says: also while every
    // text is drawn in a family the user chose. Decides the appearances' resources when they are
    // made; once made, they keep what they list.
    void setEmbedOnly(bool embedOnly) { m_embedOnly = embedOnly; }

    // Finds or adds Helvetica in the form's /DR, and the form's /DA; once. tree must be
    // prepared.
    void prepare(FieldTree& tree);
    // Makes the Helvetica font for text drawn into pages, without touching the form: no /DR,
    // no /AcroForm. A later prepare() puts it (and every face drawn so far) into /DR.
    void prepareWithoutForm();

    // The resource name of the Helvetica font in /AcroForm /DR.
    const std::string& helveticaName() const { return m_fontName; }
    // The resource name /DA gives for a caption: the font that draws most of it (Helvetica for
    // a WinAnsi caption), registering the faces of its runs in /DR and in the appearances'
    // resources on their first use.
    const std::string& fontFor(const Caption& caption);
    // The caption's runs as an appearance draws them, each naming its face's resource; its faces
    // registered as fontFor does.
    ShapedText drawn(const Caption& caption);
    // Puts Helvetica into the appearances' resources: there from the start, except on a document
    // that claims PDF/A, whose appearances name it only when they draw text in it.
    void useHelvetica();
    // The resource dictionary every appearance we write names, made on first use.
    QPDFObjectHandle appearanceResources();

    CaptionFonts& captionFonts() { return m_captionFonts; }

private:
    HeldDocument& m_document;
    CaptionFonts m_captionFonts;
    bool m_embedOnly = false;
    QPDFObjectHandle m_font;
    QPDFObjectHandle m_drFonts;      // /AcroForm /DR /Font
    QPDFObjectHandle m_drFontsOwner; // the indirect object holding it
    QPDFObjectHandle m_appearanceResources;
    std::string m_fontName = "Helv";
    bool m_helveticaListed = false;
};

} // namespace engine
