// SPDX-License-Identifier: Apache-2.0
#pragma once

// Text drawn into a page instead of a field: the appearance a text field would have, as a form
// XObject drawn at the field's place by a short content stream appended to the page's contents.
// Nothing of the interactive form is touched. The page's own content is wrapped in q ... Q first,
// so that whatever it leaves of the graphics state (a transformation, a clip, a colour) does not
// move or hide the text; the text is drawn last, so that text extraction finds it at the end of
// the page. Each stamp is a new drawing: stamping a page again draws again, there is no field to
// replace.

#include "engine/document/HeldDocument.h"
#include "engine/forms/FieldState.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>

namespace engine {

class Stamper {
public:
    // document must outlive the stamper.
    explicit Stamper(HeldDocument& document);

    // Draws content (an appearance for state's displayed size and page rotation, its fonts in
    // the resources object) into state's page at state's rectangle: the first time as a new form
    // XObject and a new content stream at the end of the page, later times by rewriting that
    // XObject in place.
    void draw(const FieldState& state, const AppearanceStream& content, QPDFObjGen resources);

private:
    QPDFObjectHandle begin();

    HeldDocument& m_document;
    QPDFObjectHandle m_begin;                     // "q", shared by every page wrapped
    std::set<int> m_wrapped;                      // pages whose own content is wrapped
    std::map<const FieldState*, QPDFObjGen> m_drawings; // each stamp's form XObject
};

} // namespace engine
