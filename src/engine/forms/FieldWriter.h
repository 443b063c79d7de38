// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one writer of a field we add. Every object of the field is described here once, as PDF
// text, from its FieldState: the merged field and widget dictionary (with its /MK, actions and
// appearance references), a text field's own appearance stream's dictionary, and a shared /MK.
// Every way the field leaves the engine uses that text:
//
// - an incremental update of a document in the clear writes it as it is (FieldTexts, below): qpdf
//   holds an empty dictionary under each widget's number, so that a page's /Annots and a group's
//   /Kids refer to it as to any object, and nothing under an appearance's number;
// - whatever needs qpdf to hold the objects (a whole save, a display copy, an encrypted update,
//   code that reads a widget's keys) has the text parsed into qpdf objects under the same
//   numbers (fieldObject, appearanceDictionary, captionsDictionary), so both give the same objects
//   and, written by the same update writer, the same bytes.
//
// Why text first: a qpdf dictionary per field and per appearance cost a run of 10,000 fields most
// of its time in building, writing and destroying them (a third of a page-number run, perf) and
// about 4 KiB a field.
//
// The text is what qpdf's unparse writes for the same objects (ObjectText.h): keys in qpdf's
// order (by their bytes), strings, names and numbers through PdfSyntax.h.

#include "engine/forms/FieldState.h"
#include "engine/pdf/IncrementalWriter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// A push button's or text field's /MK, "" when it would be empty: "<< /BC [ 1 0 0 ] /R 90 >>".
std::string mkText(const FieldState& state);
// A JavaScript action: "<< /JS (script) /S /JavaScript /Type /Action >>".
std::string javaScriptActionText(const std::string& utf8);
// Appends the merged field and widget dictionary of state: its type, name, place, page (/P) and
// flags, the appearance entries decided by its last flush, /V, /A (a script, or a GoTo action to
// a page), /AA, /H and /Parent.
void appendFieldText(std::string& out, const FieldState& state);
// Appends the dictionary of a form XObject drawing content, its resources the object resources;
// with its /Length (that of content's data) when withLength, as an update writes it.
void appendAppearanceText(std::string& out, const AppearanceStream& content, QPDFObjGen resources,
                          bool withLength = true);

// The same objects as qpdf objects of the document qpdf, parsed from that text: the field's
// dictionary (direct, for replaceObject), an appearance's stream dictionary (direct, without
// /Length, which is set on writing) and the state's /MK (direct).
QPDFObjectHandle fieldObject(QPDF& qpdf, const FieldState& state);
QPDFObjectHandle appearanceDictionary(QPDF& qpdf, const AppearanceStream& content,
                                      QPDFObjGen resources);
QPDFObjectHandle captionsDictionary(QPDF& qpdf, const FieldState& state);

// The objects of one document that are written as text: by number, the field whose widget or own
// appearance each is.
class FieldTexts : public ObjectTexts {
public:
    void addWidget(QPDFObjGen og, std::shared_ptr<FieldState> state);
    void addAppearance(QPDFObjGen og, std::shared_ptr<FieldState> state);
    // The appearance streams' shared resource dictionary.
    void setResources(QPDFObjGen og) { m_resources = og; }
    QPDFObjGen resources() const { return m_resources; }

    bool body(const QPDFObjGen& og, ObjectBody& body) const override;

    struct Entry {
        std::shared_ptr<FieldState> state;
        bool appearance = false; // its own appearance rather than its widget
    };
    const std::map<QPDFObjGen, Entry>& entries() const { return m_entries; }
    void clear()
    {
        m_entries.clear();
        m_dense.clear();
    }

private:
    void add(QPDFObjGen og, Entry entry);

    std::map<QPDFObjGen, Entry> m_entries;
    // The entries by object number from m_denseFirst on, null where none: an update looks up
    // every object it writes, and the fields' numbers follow one another.
    std::vector<const Entry*> m_dense;
    int m_denseFirst = 0;
    QPDFObjGen m_resources;
};

} // namespace engine
