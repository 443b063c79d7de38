#pragma once

// The fields FormEditor adds, written by an incremental save as PDF text straight from their
// FieldState, without qpdf dictionaries: the merged field and widget dictionary, and a text
// field's own appearance stream. qpdf holds an empty dictionary under each widget's number, so
// that a page's /Annots and a group's /Kids refer to it as to any object; an appearance only
// takes a number, under which qpdf holds nothing until FormEditor::materialize.
//
// Why: a qpdf dictionary per field and per appearance cost a run of 10,000 fields most of its
// time in building, writing and destroying them (a third of a page-number run, perf) and about
// 4 KiB a field. What needs qpdf to hold the real objects (a whole save, a display copy, an
// encrypted update, code that reads a widget's keys) first has FormEditor::materialize build them
// as qpdf dictionaries, which give the same objects.
//
// The text is what qpdf's unparse writes for those dictionaries (ObjectText.h), keys in the same
// order, so that both ways give the same bytes.

#include "engine/pdf/IncrementalWriter.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <string>

namespace engine {

struct AppearanceStream;
struct FieldState;

// A push button's or text field's /MK, "" when it would be empty: "<< /BC [ 1 0 0 ] /R 90 >>".
std::string mkText(const FieldState& state);
// A JavaScript action: "<< /JS (script) /S /JavaScript /Type /Action >>".
std::string javaScriptActionText(const std::string& utf8);

// Appends the merged field and widget dictionary of state, with every entry FormEditor writes
// into it: the one it built at addField, the appearance entries decided by its last flush, /V,
// /A, /AA and /H.
void appendWidgetText(std::string& out, const FieldState& state);
// Appends the dictionary of a form XObject holding content (its /Length that of content's data),
// its resources the object resources.
void appendAppearanceText(std::string& out, const AppearanceStream& content, QPDFObjGen resources);

// The objects of one document that are written as text: by number, the field whose widget or own
// appearance each is.
class FieldTexts : public ObjectTexts {
public:
    void addWidget(QPDFObjGen og, std::shared_ptr<FieldState> state);
    void addAppearance(QPDFObjGen og, std::shared_ptr<FieldState> state);
    // The appearance streams' shared resource dictionary.
    void setResources(QPDFObjGen og) { m_resources = og; }

    bool body(const QPDFObjGen& og, ObjectBody& body) const override;

    struct Entry {
        std::shared_ptr<FieldState> state;
        bool appearance = false; // its own appearance rather than its widget
    };
    const std::map<QPDFObjGen, Entry>& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    std::map<QPDFObjGen, Entry> m_entries;
    QPDFObjGen m_resources;
};

} // namespace engine
