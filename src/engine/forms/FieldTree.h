// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where fields are in one document's interactive form: /AcroForm and its /Fields, the index of
// every field by its full name, the groups a dotted name goes under, and each page's /Annots.
// All decisions on the tree's shape live here, so that they can change in one place.
//
// The tree, chosen for the time viewers take to open a document with one field per page
// (poppler parses a parent again for each of its kids): a parent field per dotted prefix whose
// /Kids is an array object of its own, so that the parent stays a short dictionary; one merged
// field and widget dictionary per field, with its own /FT and a /P naming its page (written by
// FieldWriter: pdf.js otherwise searches every page's /Annots for each field, poppler with it
// searches its page list for each widget, and /P costs far less of the two).
// bench/STRUCTURE.md has the measurements.
//
// Cost: nothing here scans the whole document per field. The name index is built once from
// /AcroForm /Fields on first use; pages are found by index; a parent is added to /Fields once;
// a replaced field is swapped in place (its object number keeps its place in /Kids and /Annots).
// No QPDFAcroFormDocumentHelper is used, because constructing one scans every field and page.
//
// Every object of the file that is changed is reported to the document (HeldDocument::changed)
// before it changes, so that an incremental save writes it again.

#include "engine/document/HeldDocument.h"
#include "engine/forms/FieldRules.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

struct FieldState;

class FieldTree {
public:
    struct Node {
        QPDFObjectHandle dict;
        bool terminal = false;
        // The dictionary whose /Kids holds it, as the tree was read from the top; null under
        // /Fields. A damaged kid may lack the /Parent that says so.
        QPDFObjectHandle holder;
    };

    // document must outlive the tree.
    explicit FieldTree(HeldDocument& document);

    // Makes sure the document has an /AcroForm with /Fields, and indexes its fields; once.
    void prepare();
    // /AcroForm, and the indirect object that holds its entries (itself or the catalog).
    QPDFObjectHandle acroForm() const { return m_acroForm; }
    QPDFObjectHandle acroFormOwner() const { return m_acroFormOwner; }

    // The field or group of that full name, or null.
    const Node* find(const std::string& fullName) const;
    // Records the field of that name (a terminal field) in the index.
    void indexField(const std::string& fullName, QPDFObjectHandle dict);

    // Puts the empty placeholder widget in the place of the field old: the placeholder takes
    // old's object number (so that every /Kids and /Annots entry reaching old now reaches it),
    // and is listed in the /Annots of state's page unless old was a merged widget on that page.
    // The state takes old's parent: its /Parent, or the group whose /Kids holds it when it has
    // none. oldOurs is old's state when old is a field we added; its widget is then known from
    // it. Returns the object that now holds the field.
    QPDFObjectHandle replaceField(const Node& old, QPDFObjectHandle placeholder, FieldState& state,
                                  const FieldState* oldOurs);
    // Adds the placeholder widget as a new object under the groups of parts (made when missing)
    // and in the /Annots of state's page; the state takes the group as its /Parent. Returns the
    // new object.
    QPDFObjectHandle insertField(const std::vector<std::string>& parts,
                                 QPDFObjectHandle placeholder, FieldState& state);

    // The array under key of dict, made when missing, recorded as changed: owner is the indirect
    // object that holds dict.
    QPDFObjectHandle editableArray(QPDFObjectHandle owner, QPDFObjectHandle dict,
                                   const std::string& key);
    // The same for a dictionary.
    QPDFObjectHandle editableDictionary(QPDFObjectHandle owner, QPDFObjectHandle dict,
                                        const std::string& key);

private:
    void indexFields(QPDFObjectHandle kids, const std::string& prefix, std::set<QPDFObjGen>& seen,
                     int depth, QPDFObjectHandle holder);
    QPDFObjectHandle parentFor(const std::vector<std::string>& parts);
    QPDFObjectHandle kidsOf(QPDFObjectHandle parent);
    void removeWidgetFromPage(QPDFObjectHandle widget, int pageIndex);
    int pageOfWidget(QPDFObjectHandle widget);

    HeldDocument& m_document;
    bool m_prepared = false;
    QPDFObjectHandle m_acroForm;
    QPDFObjectHandle m_acroFormOwner;
    // Full name -> field or group. Hashed: a run looks up every new field's name and each of its
    // groups, and compared 10,000 names as strings in a tree.
    std::unordered_map<std::string, Node> m_nodes;
    bool m_annotationPagesBuilt = false;
    std::map<QPDFObjGen, int> m_annotationPages; // for old widgets without /P, built once
    AnnotsSharing m_annotsSharing;               // /Annots arrays that pages share
};

// The parts of a dotted field name; throws EngineError when it is empty or a part is.
std::vector<std::string> splitFieldName(const std::string& name);
// The first count parts joined by dots.
std::string joinFieldName(const std::vector<std::string>& parts, std::size_t count);

} // namespace engine
