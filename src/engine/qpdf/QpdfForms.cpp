// SPDX-License-Identifier: Apache-2.0
#include "engine/qpdf/QpdfForms.h"

#include "engine/text/Appearance.h"
#include "engine/pdf/EngineError.h"
#include "engine/forms/FieldRules.h"
#include "engine/forms/FormEditor.h"
#include "engine/pdf/Guard.h"
#include "engine/document/DocumentRules.h"
#include "engine/qpdf/EditedDocument.h"
#include "engine/qpdf/QpdfViewer.h"

#include <cmath>
#include <map>

namespace engine {

namespace {

// Carries out form operations by changing the FieldState that FormEditor keeps for a field.
// GetFields takes the document of the view opened last, and AddField returns a QpdfFormField that
// shares that document and the new field's state. A setter gets the state through field(), which
// checks that the field and the document can still be changed, then validates its arguments,
// assigns, and ends with commit(), which passes the state to FormEditor::update. Arguments are
// validated before the assignment, so a refused one leaves the state as it was.
Colour parseColour(const EngineError::Parts& what, const std::string& space, float c1, float c2,
                   float c3, float c4)
{
    // The number is how many of the four components are read. For "RGB" with 0.2, 0.4, 0.6 and 5
    // the loop stops after three, so the 5 is neither checked nor stored; for "T" none are looked
    // at.
    static const std::map<std::string, std::pair<Colour::Space, int>> spaces = {
        {"T", {Colour::Space::None, 0}},
        {"G", {Colour::Space::Gray, 1}},
        {"RGB", {Colour::Space::Rgb, 3}},
        {"CMYK", {Colour::Space::Cmyk, 4}},
    };
    auto found = spaces.find(space);
    if (found == spaces.end()) {
        throw EngineError(what, "the colour space \"" + space +
                                    "\" is not one of \"T\", \"G\", \"RGB\", \"CMYK\"");
    }
    Colour colour;
    colour.space = found->second.first;
    const float given[4] = {c1, c2, c3, c4};
    for (int i = 0; i < found->second.second; ++i) {
        // NaN needs the isfinite test, because both comparisons are false for it. The bounds 0 and
        // 1 themselves are accepted.
        if (!std::isfinite(given[i]) || given[i] < 0 || given[i] > 1) {
            throw EngineError(what, "colour components must lie between 0 and 1");
        }
        colour.components[static_cast<std::size_t>(i)] = given[i];
    }
    return colour;
}

// Rewords a failed conversion as a failure of the field described by what, keeping the converter's
// message as the reason.
std::string winAnsi(const EngineError::Parts& what, const std::string& text)
{
    try {
        return toWinAnsi(text);
    } catch (const automation::Error& e) {
        throw EngineError(what, e.what());
    }
}

} // namespace

// QpdfForms

QpdfForms::QpdfForms(std::shared_ptr<ViewerApplication> application)
    : m_application(std::move(application))
{
}

// The view is looked up at the time of the call. The returned object keeps that document, so a
// view opened afterwards does not redirect it; GetFields has to be called again for the newer
// document.
std::shared_ptr<automation::Fields> QpdfForms::GetFields()
{
    auto view = m_application->lastView();
    if (!view) {
        throw EngineError({"no document is open in a view",
                           {},
                           {},
                           {},
                           "the fields belong to the document of the view opened last"});
    }
    return std::make_shared<QpdfFields>(view->lease->document());
}

// QpdfFields

QpdfFields::QpdfFields(std::shared_ptr<EditedDocument> document) : m_document(std::move(document)) {}

// The context is built before anything can fail, so that the check for an open document is
// reported under it too. On success the returned object and the editor work on one shared state,
// which is how an earlier object for the same name learns that it was replaced.
std::shared_ptr<automation::Field> QpdfFields::AddField(const std::string& name,
                                                        const std::string& type, short page,
                                                        float x1, float y1, float x2, float y2)
{
    const EngineError::Parts context = addingField(name, m_document->fileName(), page);
    std::shared_ptr<FieldState> state;
    try {
        m_document->requireOpen();
        state = guarded(context, [&] {
            return m_document->forms().addField(name, type, page, x1, y1, x2, y2);
        });
    } catch (const EngineError& e) {
        // Every message names the field and the file: a failure told otherwise (the document
        // is closed, the page is out of range) becomes the reason.
        if (e.isIn(context)) {
            // Already worded with this context; wrapping it again would nest the same message
            // inside itself.
            throw;
        }
        throw EngineError(context, e.what());
    } catch (const automation::Error& e) {
        // An error that is not an EngineError carries no parts to compare, so it is wrapped
        // unconditionally.
        throw EngineError(context, e.what());
    }
    return std::make_shared<QpdfFormField>(m_document, state);
}

void QpdfFields::SetTextFont(const std::string& family)
{
    m_document->requireOpen();
    // The reason alone is the message: the run shows it before any field is added.
    guarded({"cannot choose the font of the fields of {file}", m_document->fileName()},
            [&] { m_document->forms().setTextFont(family); });
}

// Measuring goes through forms(), which creates the FormEditor if there is none yet. From then on
// EditedDocument::showsAsRead() answers false, even when no field is added.
double QpdfFields::FieldWidthFor(const std::string& type, const std::string& text, int fontSize)
{
    m_document->requireOpen();
    // The reason alone is the message: the run shows it before any field is added.
    return guarded({"cannot measure a text for a field of {file}", m_document->fileName()},
                   [&] { return m_document->forms().fieldWidthFor(type, text, fontSize); });
}

double QpdfFields::FieldHeightFor(const std::string& type, const std::string& text, int fontSize)
{
    m_document->requireOpen();
    return guarded({"cannot measure a text for a field of {file}", m_document->fileName()},
                   [&] { return m_document->forms().fieldHeightFor(type, text, fontSize); });
}

// A refusal is returned as text, so a caller can ask about a name before adding anything. A closed
// document still throws.
std::optional<std::string> QpdfFields::AddFieldRefusal(const std::string& name)
{
    m_document->requireOpen();
    return m_document->forms().lockRefusal(name);
}

// Tells whether a field already in the document stands in the way of adding one with this name and
// type. An empty result means that no such obstacle was found.
std::optional<std::string> QpdfFields::AddFieldTypeRefusal(const std::string& name,
                                                           const std::string& type)
{
    m_document->requireOpen();
    return guarded({"cannot read the fields of {file}", m_document->fileName()}, [&] {
        // Asked before the map, which is filled once and then kept for the life of this object:
        // fields added through the editor are recognised here, whatever the map holds.
        if (m_document->forms().added(name)) {
            // The type is spelled out because both returns of the lambda must deduce the same one;
            // a bare std::nullopt would not match the optional string below.
            return std::optional<std::string>(); // ours, from an earlier run
        }
        // Read once for the names of a run: it asks for every page's name.
        if (!m_existing) {
            m_existing = terminalFieldsByName(m_document->qpdf());
        }
        auto found = m_existing->find(name);
        return found == m_existing->end()
                   ? std::nullopt
                   : foreignFieldRefusal(m_document->fileName(), name, type, found->second);
    });
}

// QpdfFormField

QpdfFormField::QpdfFormField(std::shared_ptr<EditedDocument> document,
                             std::shared_ptr<FieldState> state)
    : m_document(std::move(document)), m_state(std::move(state))
{
}

// Every setter starts here, before it reads or changes the state. The replaced check comes first,
// so a field that was replaced in a document since closed reports the replacement. The kind of
// change asked for depends on the state: a stamp counts as page content, everything else as a form
// field. The reference stays valid as long as this object holds m_state.
FieldState& QpdfFormField::field(const char* operation)
{
    if (m_state->replaced) {
        throw EngineError({std::string(operation) + " of the field {field}", m_document->fileName(),
                           m_state->fullName, m_state->pageIndex,
                           "a later AddField of the same name replaced it"});
    }
    m_document->requireOpen();
    m_document->requireFormChanges(m_state->stamp ? ChangeKind::PageContent : ChangeKind::Fields);
    return *m_state;
}

// Called last in a setter, once the state is complete, since update() receives the state as it
// then is. The operation name only words a failure, as in "SetValue of the field {field} in
// {file}".
void QpdfFormField::commit(const char* operation)
{
    guarded({std::string(operation) + " of the field {field} in {file}", m_document->fileName(),
             m_state->fullName, m_state->pageIndex},
            [&] { m_document->forms().update(*m_state); });
}

EngineError::Parts QpdfFormField::about(const std::string& action) const
{
    return {action, m_document->fileName(), m_state->fullName, m_state->pageIndex};
}

void QpdfFormField::setFlag(const char* operation, int flag, int value)
{
    auto& state = field(operation);
    // Other flags are kept. With flags 3 and flag 2, a value of 0 gives 3 & ~2 = 1, and any
    // nonzero value, negative ones included, leaves 3.
    state.flags = value != 0 ? (state.flags | flag) : (state.flags & ~flag);
    commit(operation);
}

// Works out how the value will be drawn into locals first and assigns the four members together at
// the end, so a value that cannot be drawn leaves the previous one whole.
void QpdfFormField::SetValue(const std::string& value)
{
    auto& state = field("SetValue");
    const auto what = about("cannot set the value of the field {field}");
    if (state.button) {
        throw EngineError(what, "a push button has no value (its text is its caption)");
    }
    std::shared_ptr<const Caption> embedded;
    try {
        // A null result means that no embedded font is used, and the value must then be encodable
        // in WinAnsi.
        embedded = m_document->forms().embeddedValue(value);
    } catch (const std::exception& e) {
        // No installed font has the value's characters: said as the field's failure.
        throw EngineError(what, e.what());
    }
    // Helvetica draws what no embedded font does: a value WinAnsi encodes.
    std::string drawn = embedded ? std::string() : winAnsi(what, value);
    // Only one of the two drawn forms is in use: the WinAnsi text is empty when there is an
    // embedded layout, and the layout is null otherwise. Both are assigned each time so that
    // nothing of an earlier value remains. An "é" drawn in Helvetica is one byte here and two in
    // valueUtf8.
    state.valueWinAnsi = std::move(drawn);
    state.embeddedValue = std::move(embedded);
    state.valueUtf8 = value;
    // Set for an empty string too, so a value set to empty differs from one never set.
    state.hasValue = true;
    commit("SetValue");
}

void QpdfFormField::SetFieldFlag1(int value)
{
    setFlag("SetFieldFlag1", fieldFlags::ReadOnly, value);
}

void QpdfFormField::SetFieldFlag2(int value)
{
    setFlag("SetFieldFlag2", fieldFlags::Required, value);
}

void QpdfFormField::SetFieldFlag3(int value)
{
    setFlag("SetFieldFlag3", fieldFlags::NoExport, value);
}

void QpdfFormField::SetFieldColour1(const std::string& space, float c1, float c2, float c3,
                                    float c4)
{
    auto& state = field("SetFieldColour1");
    state.borderColour = parseColour(about("cannot set the border colour of the field {field}"),
                                     space, c1, c2, c3, c4);
    commit("SetFieldColour1");
}

void QpdfFormField::SetFieldColour2(const std::string& space, float c1, float c2, float c3,
                                    float c4)
{
    auto& state = field("SetFieldColour2");
    const auto what = about("cannot set the text colour of the field {field}");
    Colour colour = parseColour(what, space, c1, c2, c3, c4);
    // parseColour accepts "T" because a border may have no colour, so text has to refuse it here,
    // before textColour changes.
    if (colour.space == Colour::Space::None) {
        throw EngineError(what, "text cannot be transparent");
    }
    state.textColour = colour;
    commit("SetFieldColour2");
}

void QpdfFormField::SetAlignment(const std::string& alignment)
{
    auto& state = field("SetAlignment");
    static const std::map<std::string, int> quadding = {{"left", 0}, {"center", 1}, {"right", 2}};
    // The match is exact and case-sensitive: "Left" and "centre" are refused.
    auto found = quadding.find(alignment);
    if (found == quadding.end()) {
        throw EngineError(about("cannot align the field {field}"),
                          "\"" + alignment + "\" is not one of \"left\", \"center\", \"right\"");
    }
    state.quadding = found->second;
    commit("SetAlignment");
}

void QpdfFormField::SetScriptAction(const std::string& trigger, const std::string& script)
{
    auto& state = field("SetScriptAction");
    static const std::map<std::string, std::string> additional = {
        {"down", "/D"}, {"enter", "/E"}, {"exit", "/X"}, {"focus", "/Fo"}, {"blur", "/Bl"}};
    const auto what = about("cannot set the script of the field {field}");
    // "up" is not in the map because it is stored in a member of its own. This check also
    // guarantees that the at() below finds its key.
    if (trigger != "up" && !additional.count(trigger)) {
        throw EngineError(what,
                          "the trigger \"" + trigger +
                              "\" is not one of \"up\", \"down\", \"enter\", \"exit\", \"focus\", "
                              "\"blur\"");
    }
    if (trigger == "up") {
        state.upScript = script;
        // The mouse-up action is either a script or a go-to, so setting one clears the other and
        // the last call wins. SetGoToAction does the reverse.
        state.upGoTo.reset();
    } else {
        // A second script for the same trigger replaces the first; scripts of other triggers stay.
        state.additionalScripts[additional.at(trigger)] = script;
    }
    commit("SetScriptAction");
}

void QpdfFormField::SetGoToAction(const std::string& trigger, short pageIndex)
{
    auto& state = field("SetGoToAction");
    const auto what = about("cannot set the action of the field {field}");
    if (trigger != "up") {
        throw EngineError(what, "a go-to action is set for the trigger \"up\" only, not \"" +
                                    trigger + "\"");
    }
    if (!state.button) {
        throw EngineError(what, "only a push button has an action that goes to a page");
    }
    // Checked before page() is called with the index and before the state changes, so a bad index
    // keeps the existing action.
    m_document->checkPageIndex(pageIndex);
    // The target is kept as the page's object identity, not as its index.
    state.upGoTo = m_document->page(pageIndex).getObjGen();
    state.upScript.reset();
    commit("SetGoToAction");
}

void QpdfFormField::SetHighlight(const std::string& mode)
{
    auto& state = field("SetHighlight");
    static const std::map<std::string, std::string> modes = {
        {"none", "/N"}, {"invert", "/I"}, {"push", "/P"}, {"outline", "/O"}};
    const auto what = about("cannot set the highlight of the field {field}");
    auto found = modes.find(mode);
    if (found == modes.end()) {
        throw EngineError(what, "\"" + mode +
                                    "\" is not one of \"none\", \"invert\", \"push\", \"outline\"");
    }
    state.highlight = found->second;
    commit("SetHighlight");
}

void QpdfFormField::SetTextSize(int size)
{
    auto& state = field("SetTextSize");
    // Zero is refused along with negative sizes: in a /DA string it would ask the viewer to choose
    // the size itself.
    if (size < 1) {
        throw EngineError(
            about("cannot set the text size of the field {field} to " + std::to_string(size)),
            "it must be at least 1 point");
    }
    state.fontSize = size;
    commit("SetTextSize");
}

void QpdfFormField::SetButtonCaption(const std::string& face, const std::string& caption)
{
    auto& state = field("SetButtonCaption");
    const auto what = about("cannot set the caption of the field {field}");
    if (!state.button) {
        throw EngineError(what, "it is a text field, not a button");
    }
    // The numbers are positions in state.captions, so they must stay in step with the order in
    // which the editor reads that array.
    static const std::map<std::string, std::size_t> faces = {{"N", 0}, {"D", 1}, {"R", 2}};
    auto found = faces.find(face);
    if (found == faces.end()) {
        throw EngineError(what, "the face \"" + face + "\" is not one of \"N\", \"D\", \"R\"");
    }
    // Refused before the field changes: a caption too long, or one no installed font covers.
    std::shared_ptr<const Caption> shown;
    try {
        shown = guarded(what, [&] { return m_document->forms().caption(caption); });
    } catch (const EngineError& e) {
        // As in AddField, an error already worded for this field goes on unchanged, and any other
        // becomes the reason.
        throw e.isIn(what) ? e : EngineError(what, e.what());
    }
    // Only the named face changes; captions set for the other two stay.
    state.captions[found->second] = std::move(shown);
    commit("SetButtonCaption");
}

} // namespace engine
