// SPDX-License-Identifier: Apache-2.0
#pragma once

// Two rules of adding a field, kept apart from the field tree so that whatever builds the tree
// asks them the same way:
//   - a field name of ours that holds a field of another kind (a checkbox, a choice field, ...)
//     holds the user's data, which a run must not replace;
//   - a widget goes into its page's own /Annots: pages may share one array object (that is
//     legal), and a widget appended to a shared array shows on every page that lists it.

#include "engine/document/HeldDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <optional>
#include <string>

namespace engine {

// What a field dictionary is, as messages name it: "a text field", "a push button", "a
// checkbox", "a radio button", "a combo box", "a list box", "a signature field", or "a field
// of type /X"; "" when it has no /FT, on itself or on a parent (no field of any kind). Reads
// /FT and /Ff where a parent gives them.
std::string fieldKind(QPDFObjectHandle field);

// Why a field of type ("text" or "button") named name must not take the place of existing, the
// field file holds under that name: existing is of another kind than the one AddField makes for
// type (a text field, a push button), so it is the user's data. "report.pdf already has a
// checkbox named Page.0; nothing was changed". nullopt when existing is of that kind or of no
// kind at all (an empty dictionary: a field of ours written as text), or not initialised.
std::optional<std::string> foreignFieldRefusal(const std::string& file, const std::string& name,
                                               const std::string& type, QPDFObjectHandle existing);

// The named fields of the document's /AcroForm /Fields that have no named kids, by full name,
// as FormEditor names them: a kid without /T is a widget, or a level whose kids take its
// parent's name; the later of two fields of one name wins; a loop or a tree deeper than 32
// levels is cut short. Reads only.
std::map<std::string, QPDFObjectHandle> terminalFieldsByName(QPDF& qpdf);

// Which /Annots array objects more than one page lists, read from every page once, on first
// use.
class AnnotsSharing {
public:
    // Whether annots, a page's /Annots, is an array object that another page lists too.
    bool shared(HeldDocument& document, QPDFObjectHandle annots);
    // One page that listed annots has an array of its own now.
    void left(QPDFObjectHandle annots);

private:
    bool m_read = false;
    std::map<QPDFObjGen, int> m_pages; // array object -> how many pages list it
};

// Gives page (a page dictionary of document) an /Annots array of its own when the one it has
// is shared with other pages: a new array object holding the same annotations, which the page
// now refers to (the page recorded as changed through HeldDocument::changed, so that an
// incremental save writes it), while the other pages keep the shared one. Does nothing when
// the page's /Annots is its own or is no array object. After it, a widget appended to the
// page's /Annots shows on that page only.
void ownAnnotsArray(HeldDocument& document, AnnotsSharing& sharing, QPDFObjectHandle page);

} // namespace engine
