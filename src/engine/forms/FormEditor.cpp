#include "engine/forms/FormEditor.h"

#include "engine/forms/FieldRules.h"
#include "engine/pdf/EngineError.h"
#include "engine/pdf/PdfSyntax.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr int kMaxFieldDepth = 32;

std::vector<std::string> splitName(const std::string& name)
{
    if (name.empty()) {
        throw EngineError("a field needs a name");
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        std::string part =
            name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) {
            throw EngineError({"the field name {field} is not valid",
                               {},
                               name,
                               {},
                               "each part between dots must hold a character"});
        }
        parts.push_back(part);
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::string joinName(const std::vector<std::string>& parts, std::size_t count)
{
    std::string name;
    for (std::size_t i = 0; i < count; ++i) {
        name += (i ? "." : "") + parts[i];
    }
    return name;
}

// The last part of a dotted name: the field's /T.
std::string partialName(const std::string& fullName)
{
    const std::size_t dot = fullName.rfind('.');
    return dot == std::string::npos ? fullName : fullName.substr(dot + 1);
}

// The text colour in /DA; text always has one (black when none was given).
std::string textColourOperator(const Colour& colour)
{
    const std::string op = colourOperator(colour, Paint::Fill);
    return op.empty() ? "0 g" : op;
}

// A real number as PDF writes it, at most four decimals. Formatted by pdfNumber: qpdf's own
// newReal(double) goes through a string stream, which costs more than the rest of a field.
QPDFObjectHandle real(double value)
{
    return QPDFObjectHandle::newReal(pdfNumber(value));
}

QPDFObjectHandle colourArray(const Colour& colour)
{
    int count = colour.space == Colour::Space::Gray  ? 1
                : colour.space == Colour::Space::Rgb ? 3
                                                     : 4;
    auto array = QPDFObjectHandle::newArray();
    for (int i = 0; i < count; ++i) {
        array.appendItem(real(colour.components[static_cast<std::size_t>(i)]));
    }
    return array;
}

// The state's /MK as a direct dictionary: the rotation, the border colour, the captions.
QPDFObjectHandle mkDictionary(const FieldState& state)
{
    auto mk = QPDFObjectHandle::newDictionary();
    if (state.geometry.rotation != 0) {
        mk.replaceKey("/R", QPDFObjectHandle::newInteger(state.geometry.rotation));
    }
    if (state.borderColour.space != Colour::Space::None) {
        mk.replaceKey("/BC", colourArray(state.borderColour));
    }
    static const char* const captionKeys[3] = {"/CA", "/AC", "/RC"};
    for (std::size_t face = 0; face < 3; ++face) {
        if (state.captions[face]) {
            mk.replaceKey(captionKeys[face],
                          QPDFObjectHandle::newUnicodeString(state.captions[face]->utf8));
        }
    }
    return mk;
}

QPDFObjectHandle javaScriptAction(const std::string& script)
{
    auto action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
    action.replaceKey("/S", QPDFObjectHandle::newName("/JavaScript"));
    action.replaceKey("/JS", QPDFObjectHandle::newUnicodeString(script));
    return action;
}

QPDFObjectHandle numberArray(const double* values, std::size_t count)
{
    auto array = QPDFObjectHandle::newArray();
    for (std::size_t i = 0; i < count; ++i) {
        array.appendItem(real(values[i]));
    }
    return array;
}

// The value of key in dict, or null when dict has none.
QPDFObjectHandle presentKey(QPDFObjectHandle dict, const std::string& key)
{
    return dict.hasKey(key) ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

// A font we can draw WinAnsi text with: Type 1 Helvetica with WinAnsiEncoding.
bool isOurHelvetica(QPDFObjectHandle font)
{
    return font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type1") &&
           font.getKey("/BaseFont").isNameAndEquals("/Helvetica") &&
           font.getKey("/Encoding").isNameAndEquals("/WinAnsiEncoding");
}

} // namespace

FormEditor::FormEditor(HeldDocument& document)
    : m_document(document), m_qpdf(document.qpdf()), m_captionFonts(document.objects()),
      m_embedValues(document.rules().pdfa.has_value()), m_direct(!m_qpdf.isEncrypted())
{
}

std::shared_ptr<const Caption> FormEditor::caption(const std::string& utf8)
{
    return m_captionFonts.caption(utf8);
}

double FormEditor::fieldWidthFor(const std::string& type, const std::string& text, double fontSize)
{
    if (embedsFonts(type)) {
        return m_captionFonts.embeddedWidth(text, fontSize);
    }
    if (type == "text") {
        // A value is WinAnsi text in Helvetica, as SetValue draws it; toWinAnsi refuses what
        // SetValue would refuse, before the run adds anything.
        return helveticaWidth(toWinAnsi(text)) * fontSize / 1000 + kTextPadding;
    }
    return m_captionFonts.fieldWidth(text, fontSize);
}

std::shared_ptr<const Caption> FormEditor::embeddedValue(const std::string& utf8)
{
    if (!m_embedValues || utf8.empty()) {
        return nullptr;
    }
    return m_captionFonts.embeddedText(utf8);
}

std::optional<std::string> FormEditor::lockRefusal(const std::string& name) const
{
    // Each dotted prefix in turn, the group before its kids, as addField meets them. An empty
    // part makes the name invalid, which addField says itself.
    for (std::size_t dot = name.find('.'); dot != std::string::npos;
         dot = name.find('.', dot + 1)) {
        if (auto refusal = m_document.replaceRefusal(name.substr(0, dot))) {
            return refusal;
        }
    }
    return m_document.replaceRefusal(name);
}

QPDFObjectHandle FormEditor::constant(const std::string& pdfText)
{
    // One direct object per distinct value, put into every dictionary that holds that value:
    // qpdf shares it instead of allocating ten thousand equal names, numbers and boxes, which
    // costs time to build and destroy and most of a run's memory. Nothing changes these objects
    // in place; a changed entry gets another constant.
    auto found = m_constants.find(pdfText);
    if (found == m_constants.end()) {
        found = m_constants.emplace(pdfText, QPDFObjectHandle::parse(pdfText)).first;
    }
    return found->second;
}

QPDFObjectHandle FormEditor::constantString(const std::string& text)
{
    auto found = m_constantStrings.find(text);
    if (found == m_constantStrings.end()) {
        found = m_constantStrings.emplace(text, QPDFObjectHandle::newString(text)).first;
    }
    return found->second;
}

QPDFObjectHandle FormEditor::constantNumbers(const double* values, std::size_t count)
{
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i ? " " : "") + pdfNumber(values[i]);
    }
    return constant(text + "]");
}

QPDFObjectHandle FormEditor::editableArray(QPDFObjectHandle owner, QPDFObjectHandle dict,
                                           const std::string& key)
{
    // The caller changes what this returns: an array object of its own is recorded as changed,
    // a direct one (or a new one) changes the indirect object that holds dict. Looked up only
    // when present: qpdf describes the null it gives for a missing key in a string of its own,
    // which cost more than the rest of adding a page's first field.
    QPDFObjectHandle array;
    if (dict.hasKey(key)) {
        array = dict.getKey(key);
    }
    if (!array.isInitialized() || !array.isArray()) {
        m_document.changed(owner);
        array = QPDFObjectHandle::newArray();
        dict.replaceKey(key, array);
    }
    m_document.changed(array.isIndirect() ? array : owner);
    return array;
}

QPDFObjectHandle FormEditor::editableDictionary(QPDFObjectHandle owner, QPDFObjectHandle dict,
                                                const std::string& key)
{
    auto value = presentKey(dict, key);
    if (!value.isDictionary()) {
        m_document.changed(owner);
        value = QPDFObjectHandle::newDictionary();
        dict.replaceKey(key, value);
    }
    m_document.changed(value.isIndirect() ? value : owner);
    return value;
}

QPDFObjectHandle FormEditor::kidsOf(QPDFObjectHandle parent)
{
    // A parent's /Kids is an array object of its own: a reader that fetches the parent once per
    // kid then parses a short dictionary each time, and the array once. An inline /Kids is moved
    // into one.
    auto kids = parent.getKey("/Kids");
    if (kids.isArray() && kids.isIndirect()) {
        m_document.changed(kids);
        return kids;
    }
    m_document.changed(parent);
    auto array =
        m_document.objects().newObject(kids.isArray() ? kids.shallowCopy() : QPDFObjectHandle::newArray());
    parent.replaceKey("/Kids", array);
    return array;
}

void FormEditor::prepare()
{
    if (m_prepared) {
        return;
    }
    auto root = m_qpdf.getRoot();
    m_acroForm = root.getKey("/AcroForm");
    if (!m_acroForm.isDictionary()) {
        m_document.changed(root);
        m_acroForm = m_document.objects().newObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/AcroForm", m_acroForm);
    }
    m_acroFormOwner = m_acroForm.isIndirect() ? m_acroForm : root;
    m_document.changed(m_acroFormOwner);
    auto fields = editableArray(m_acroFormOwner, m_acroForm, "/Fields");

    // Helvetica in /DR under /Helv, or under the first free name after it when the form already
    // uses /Helv for another font.
    auto dr = editableDictionary(m_acroFormOwner, m_acroForm, "/DR");
    auto fonts = editableDictionary(dr.isIndirect() ? dr : m_acroFormOwner, dr, "/Font");
    m_drFonts = fonts;
    m_drFontsOwner = fonts.isIndirect() ? fonts : dr.isIndirect() ? dr : m_acroFormOwner;
    for (int n = 0;; ++n) {
        std::string name = n == 0 ? "Helv" : "Helv" + std::to_string(n);
        auto existing = fonts.getKey("/" + name);
        if (existing.isNull()) {
            m_font = m_document.objects().newObject(
                QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                        "/Encoding /WinAnsiEncoding >>"));
            fonts.replaceKey("/" + name, m_font);
            m_fontName = name;
            break;
        }
        if (isOurHelvetica(existing)) {
            m_font = existing;
            m_fontName = name;
            break;
        }
    }
    if (!m_acroForm.getKey("/DA").isString()) {
        m_acroForm.replaceKey("/DA", QPDFObjectHandle::newString("/" + m_fontName + " 0 Tf 0 g"));
    }

    std::set<QPDFObjGen> seen;
    indexFields(fields, "", seen, 0);
    m_prepared = true;
}

void FormEditor::indexFields(QPDFObjectHandle kids, const std::string& prefix,
                             std::set<QPDFObjGen>& seen, int depth)
{
    if (!kids.isArray() || depth > kMaxFieldDepth) {
        return;
    }
    for (auto& kid : kids.aitems()) {
        if (!kid.isDictionary()) {
            continue;
        }
        if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second) {
            continue; // a loop in a damaged field tree
        }
        auto grandKids = kid.getKey("/Kids");
        if (!kid.getKey("/T").isString()) {
            // A node without a name: a widget, or an unnamed level whose kids take our prefix.
            indexFields(grandKids, prefix, seen, depth + 1);
            continue;
        }
        std::string part = kid.getKey("/T").getUTF8Value();
        std::string name = prefix.empty() ? part : prefix + "." + part;
        bool terminal = true;
        if (grandKids.isArray()) {
            for (auto& grandKid : grandKids.aitems()) {
                if (grandKid.isDictionary() && grandKid.getKey("/T").isString()) {
                    terminal = false;
                    break;
                }
            }
        }
        m_nodes[name] = Node{kid, terminal};
        if (!terminal) {
            indexFields(grandKids, name, seen, depth + 1);
        }
    }
}

QPDFObjectHandle FormEditor::parentFor(const std::vector<std::string>& parts)
{
    QPDFObjectHandle parent; // null: the field goes straight into /Fields
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string name = joinName(parts, i);
        auto found = m_nodes.find(name);
        if (found != m_nodes.end()) {
            if (!found->second.dict.isIndirect()) {
                // Only an object can be a kid's /Parent.
                throw EngineError({"cannot add a field to the group {field}",
                                   m_document.fileName(),
                                   name,
                                   {},
                                   "the document holds it in a way that cannot be changed"});
            }
            parent = found->second.dict;
            continue;
        }
        auto node = m_document.objects().newObject(QPDFObjectHandle::newDictionary());
        node.replaceKey("/T", QPDFObjectHandle::newUnicodeString(parts[i - 1]));
        // No /FT on a group: each kid carries its own. poppler pairs every button kid of a
        // group whose type is a button with every other one (radio siblings), which costs time
        // quadratic in the kids (2.7 s to open 10,000 buttons, 25 s for 30,000); a group of no
        // type is walked once.
        node.replaceKey("/Kids", m_document.objects().newObject(QPDFObjectHandle::newArray()));
        if (parent.isInitialized() && !parent.isNull()) {
            node.replaceKey("/Parent", parent);
            kidsOf(parent).appendItem(node);
        } else {
            editableArray(m_acroFormOwner, m_acroForm, "/Fields").appendItem(node);
        }
        m_nodes[name] = Node{node, false};
        parent = node;
    }
    return parent;
}

int FormEditor::pageOfWidget(QPDFObjectHandle widget)
{
    int index = m_document.pageIndex(widget.getKey("/P"));
    if (index >= 0 || !widget.isIndirect()) {
        return index;
    }
    // An old widget without a usable /P: find its page from every page's /Annots, once for the
    // whole document, and only for replacing a field that was there before we came.
    if (!m_annotationPagesBuilt) {
        m_annotationPagesBuilt = true;
        int count = m_document.pageCount();
        for (int i = 0; i < count; ++i) {
            auto annots = m_document.page(i).getKey("/Annots");
            if (annots.isArray()) {
                for (auto& annot : annots.aitems()) {
                    if (annot.isIndirect()) {
                        m_annotationPages.emplace(annot.getObjGen(), i);
                    }
                }
            }
        }
    }
    auto found = m_annotationPages.find(widget.getObjGen());
    return found == m_annotationPages.end() ? -1 : found->second;
}

void FormEditor::removeWidgetFromPage(QPDFObjectHandle widget, int pageIndex)
{
    if (pageIndex < 0 || !widget.isIndirect()) {
        return;
    }
    auto page = m_document.page(pageIndex);
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) {
        return;
    }
    m_document.changed(annots.isIndirect() ? annots : page);
    for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
        auto item = annots.getArrayItem(i);
        if (item.isIndirect() && item.getObjGen() == widget.getObjGen()) {
            annots.eraseItem(i);
        }
    }
}

EngineError::Parts addingField(const std::string& name, const std::string& file, long page)
{
    return {"cannot add the field {field} to {file}", file, name, page};
}

void FormEditor::refuse(const std::string& name, long page, const std::string& reason) const
{
    throw EngineError(addingField(name, m_document.fileName(), page), reason);
}

std::shared_ptr<FieldState> FormEditor::addField(const std::string& name, const std::string& type,
                                                 long page, double x1, double y1, double x2,
                                                 double y2)
{
    const std::vector<std::string> parts = checkArguments(name, type, page, {x1, y1, x2, y2});
    prepare();
    const Node* existing = checkNameIsFree(name, parts, page);
    // The user's own field of another kind under this name is never replaced; ours are.
    if (auto refusal =
            foreignFieldRefusal(m_document.fileName(), name, type,
                                existing && !added(name) ? existing->dict : QPDFObjectHandle())) {
        throw EngineError(*refusal);
    }
    // A field that a signature locks is neither replaced nor given new kids.
    if (auto refusal = lockRefusal(name)) {
        throw EngineError(*refusal);
    }
    auto state = newFieldState(name, type, static_cast<int>(page));
    placeField(*state, x1, y1, x2, y2);
    // Written as text, the widget is an empty dictionary in qpdf until materialize().
    state->direct = m_direct;
    QPDFObjectHandle widget = m_direct ? QPDFObjectHandle::newDictionary() : newWidget(*state);
    state->widget = existing ? replaceField(existing->dict, widget, *state)
                             : insertField(parts, widget, *state);
    if (state->direct) {
        m_texts.addWidget(state->widget.getObjGen(), state);
    }
    m_nodes[name] = Node{state->widget, true};
    m_ours[name] = state;
    update(*state);
    return state;
}

std::vector<std::string> FormEditor::checkArguments(const std::string& name,
                                                    const std::string& type, long page,
                                                    const std::array<double, 4>& corners)
{
    m_document.requireFormChanges();
    if (type != "text" && type != "button") {
        refuse(name, page, "the type must be \"text\" or \"button\", not \"" + type + "\"");
    }
    auto parts = splitName(name);
    m_document.checkPageIndex(page);
    for (double v : corners) {
        if (!std::isfinite(v)) {
            refuse(name, page, "its corners must be finite numbers");
        }
    }
    return parts;
}

const FormEditor::Node* FormEditor::checkNameIsFree(const std::string& name,
                                                    const std::vector<std::string>& parts,
                                                    long page)
{
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto found = m_nodes.find(joinName(parts, i));
        if (found != m_nodes.end() && found->second.terminal) {
            refuse(name, page, "\"" + found->first + "\" is a field, not a group of fields");
        }
    }
    auto existing = m_nodes.find(name);
    if (existing == m_nodes.end()) {
        return nullptr;
    }
    if (!existing->second.terminal) {
        refuse(name, page, "a group of fields already has that name");
    }
    if (!existing->second.dict.isIndirect()) {
        throw EngineError({"cannot replace the field {field}", m_document.fileName(), name, page,
                           "the document holds it in a way that cannot be changed"});
    }
    return &existing->second;
}

std::shared_ptr<FieldState> FormEditor::newFieldState(const std::string& name,
                                                      const std::string& type, int pageIndex)
{
    auto state = std::make_shared<FieldState>();
    state->fullName = name;
    state->button = type == "button";
    state->pageIndex = pageIndex;
    state->geometry = m_document.geometry(pageIndex);
    state->quadding = state->button ? 1 : 0;
    state->fontSize = state->button ? 12 : 10;
    return state;
}

void FormEditor::placeField(FieldState& state, double x1, double y1, double x2, double y2) const
{
    // The corners, from the smaller to the larger value on each axis, as displayed; then into
    // the page's own space through the visible box's origin, the rotation and the user unit.
    const auto& g = state.geometry;
    double left = std::min(x1, x2), right = std::max(x1, x2);
    double bottom = std::min(y1, y2), top = std::max(y1, y2);
    auto [ax, ay] = g.toPageSpace(left, bottom);
    auto [bx, by] = g.toPageSpace(right, top);
    const std::array<double, 4> rect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx),
                                     std::max(ay, by)};
    // A coordinate beyond the 32-bit range is written without a fraction and read back as an
    // integer that overflows, which damages the file; readers limit integers to 32 bits anyway.
    for (double v : rect) {
        if (std::fabs(v) > 2147483647.0) {
            refuse(state.fullName, state.pageIndex,
                   "its corners lie beyond 2,147,483,647 points from the page's origin");
        }
    }
    state.width = (right - left) / g.userUnit;
    state.height = (top - bottom) / g.userUnit;
    state.rect = rect;
}

QPDFObjectHandle FormEditor::newWidget(const FieldState& state)
{
    auto widget = QPDFObjectHandle::newDictionary();
    widget.replaceKey("/Type", constant("/Annot"));
    widget.replaceKey("/Subtype", constant("/Widget"));
    widget.replaceKey("/FT", constant(state.button ? "/Btn" : "/Tx"));
    widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(partialName(state.fullName)));
    widget.replaceKey("/Rect", numberArray(state.rect.data(), state.rect.size()));
    widget.replaceKey("/F", constant("4")); // print
    return widget;
}

QPDFObjectHandle FormEditor::replaceField(QPDFObjectHandle old, QPDFObjectHandle widget,
                                          FieldState& state)
{
    // Replace in place: the new dictionary takes the old object's number, so the entry in its
    // parent's /Kids (or /Fields) and in its page's /Annots now reach the new field without
    // searching either array. Widgets of the old field that were separate dictionaries are
    // taken off their pages.
    auto ours = m_ours.find(state.fullName);
    if (ours != m_ours.end()) {
        ours->second->replaced = true;
    }
    // A field of ours written as text is a merged widget whose entries are in its state: qpdf
    // holds only an empty dictionary for it.
    const FieldState* oldText =
        ours != m_ours.end() && ours->second->direct ? ours->second.get() : nullptr;
    bool merged = oldText || old.getKey("/Subtype").isNameAndEquals("/Widget") ||
                  (!old.hasKey("/Kids") && old.hasKey("/Rect"));
    int oldPage =
        merged ? (ours != m_ours.end() ? ours->second->pageIndex : pageOfWidget(old)) : -1;
    auto oldKids = oldText ? QPDFObjectHandle::newNull() : old.getKey("/Kids");
    if (oldKids.isArray()) {
        for (auto& kid : oldKids.aitems()) {
            if (kid.isDictionary() && !kid.getKey("/T").isString()) {
                removeWidgetFromPage(kid, pageOfWidget(kid));
            }
        }
    }
    QPDFObjectHandle parent = oldText ? oldText->parent : old.getKey("/Parent");
    if (parent.isInitialized() && !parent.isNull()) {
        if (state.direct) {
            state.parent = parent;
        } else {
            widget.replaceKey("/Parent", parent);
        }
    }
    QPDFObjGen og = old.getObjGen();
    m_document.changed(old);
    m_qpdf.replaceObject(og, widget);
    widget = m_qpdf.getObject(og);
    if (!merged || oldPage != state.pageIndex) {
        removeWidgetFromPage(widget, oldPage);
        auto pageDict = m_document.page(state.pageIndex);
        ownAnnotsArray(m_document, m_annotsSharing, pageDict);
        editableArray(pageDict, pageDict, "/Annots").appendItem(widget);
    }
    return widget;
}

QPDFObjectHandle FormEditor::insertField(const std::vector<std::string>& parts,
                                         QPDFObjectHandle widget, FieldState& state)
{
    auto pageDict = m_document.page(state.pageIndex);
    auto parent = parentFor(parts);
    widget = m_document.objects().newObject(widget);
    if (parent.isInitialized() && !parent.isNull()) {
        if (state.direct) {
            state.parent = parent;
        } else {
            widget.replaceKey("/Parent", parent);
        }
        kidsOf(parent).appendItem(widget);
    } else {
        editableArray(m_acroFormOwner, m_acroForm, "/Fields").appendItem(widget);
    }
    ownAnnotsArray(m_document, m_annotsSharing, pageDict);
    editableArray(pageDict, pageDict, "/Annots").appendItem(widget);
    return widget;
}

void FormEditor::update(FieldState& state)
{
    if (state.pending) {
        return;
    }
    auto found = m_ours.find(state.fullName);
    if (found != m_ours.end() && found->second.get() == &state) {
        state.pending = true;
        m_pending.push_back(found->second);
    }
}

void FormEditor::flush()
{
    // Cleared only once all are written, so that a failure leaves the rest for the next try.
    for (auto& state : m_pending) {
        // A replaced field's widget object now holds the field that replaced it.
        if (!state->replaced) {
            write(state);
        }
        state->pending = false;
    }
    m_pending.clear();
    // Once every caption written is in its font, each font changed is written once.
    m_captionFonts.finish();
}

void FormEditor::materialize()
{
    flush();
    if (!m_direct) {
        return;
    }
    // The same numbers keep holding the fields, so that every /Annots and /Kids entry still
    // reaches them. A replaced field's widget number holds the field that replaced it; its own
    // appearance stays an object of its own, as it is when written as text. The appearances come
    // first: a widget's /AP refers to them. Each field's text stays whole until every object is
    // made, so that a failure half way leaves the fields as they were written before.
    for (const auto& [og, entry] : m_texts.entries()) {
        if (entry.appearance) {
            FieldState& state = *entry.state;
            m_document.objects().holdStream(og, appearanceDict(state.ownContent), state.ownContent.content);
        }
    }
    for (const auto& [og, entry] : m_texts.entries()) {
        if (!entry.appearance) {
            FieldState& state = *entry.state;
            auto widget = newWidget(state);
            if (state.parent.isInitialized()) {
                widget.replaceKey("/Parent", state.parent);
            }
            writeEntries(widget, state);
            m_qpdf.replaceObject(og, widget);
            state.widget = m_qpdf.getObject(og);
        }
    }
    for (const auto& [og, entry] : m_texts.entries()) {
        entry.state->direct = false;
        if (entry.appearance) {
            entry.state->ownContent = AppearanceStream();
        }
    }
    m_texts.clear();
    m_direct = false;
}

void FormEditor::write(const std::shared_ptr<FieldState>& field)
{
    FieldState& state = *field;
    // /DA names the font of the normal caption, so that a viewer that draws the caption itself
    // picks a font that has its glyphs.
    const Caption* drawn = state.button ? state.captions[0].get() : state.embeddedValue.get();
    const std::string& daFont = drawn ? fontFor(*drawn) : m_fontName;
    state.da = "/" + daFont + " " + pdfNumber(state.fontSize) + " Tf " +
               textColourOperator(state.textColour);
    const bool captioned = std::any_of(state.captions.begin(), state.captions.end(),
                                       [](const auto& caption) { return caption != nullptr; });
    state.sharedCaptions = captioned ? sharedDictionary(state) : QPDFObjectHandle();

    AppearanceRequest request;
    request.width = state.width;
    request.height = state.height;
    request.rotation = state.geometry.rotation;
    request.fontSize = state.fontSize;
    request.quadding = state.button ? 1 : state.quadding; // a caption is always centred
    request.button = state.button;
    request.fontName = m_fontName;
    request.textColour = state.textColour;
    request.borderColour = state.borderColour;

    state.appearances = {};
    if (!state.button) {
        if (const Caption* value = state.embeddedValue.get()) {
            request.fontName = fontFor(*value);
            request.shaped = ShapedText{&*value->shaped, value->face->font.ascent(),
                                        value->face->font.descent()};
        } else if (!state.valueWinAnsi.empty()) {
            request.text = state.valueWinAnsi;
            useHelvetica();
        }
        // A text field's appearance is its own: it is rewritten in place on every change.
        AppearanceStream content = buildAppearance(request);
        if (state.direct) {
            // Numbered as a stream made here would be: after the resources it names.
            m_texts.setResources(appearanceResources().getObjGen());
            if (state.ownAppearance.getObj() == 0) {
                state.ownAppearance = m_document.objects().reserve();
                m_texts.addAppearance(state.ownAppearance, field);
            }
            state.ownContent = std::move(content);
        } else if (state.ownAppearance.getObj() == 0) {
            state.ownAppearance =
                m_document.objects().newStream(appearanceDict(content), content.content).getObjGen();
        } else {
            m_document.objects().rewriteStream(m_qpdf.getObject(state.ownAppearance), appearanceDict(content),
                                     content.content);
        }
        state.appearances[0] = state.ownAppearance;
    } else {
        for (std::size_t face = 0; face < 3; ++face) {
            const Caption* caption = state.captions[face].get();
            if (face != 0 && caption == nullptr) {
                continue;
            }
            request.fontName = m_fontName;
            request.text.clear();
            request.shaped.reset();
            if (caption && caption->face) {
                request.fontName = fontFor(*caption);
                request.shaped = ShapedText{&*caption->shaped, caption->face->font.ascent(),
                                            caption->face->font.descent()};
            } else if (caption) {
                request.text = caption->winAnsi;
                useHelvetica();
            }
            state.appearances[face] = buttonAppearance(request, caption);
        }
    }
    if (!state.direct) {
        writeEntries(state.widget, state);
    }
}

void FormEditor::writeEntries(QPDFObjectHandle widget, const FieldState& state)
{
    widget.replaceKey("/Ff",
                      constant(std::to_string(state.flags | (state.button ? PushButton : 0))));
    widget.replaceKey("/DA", constantString(state.da));
    widget.replaceKey("/Q", constant(std::to_string(state.quadding)));
    // An empty /MK says nothing: left out, one dictionary less per field.
    auto mk = state.sharedCaptions.isInitialized() ? state.sharedCaptions : mkDictionary(state);
    if (mk.getKeys().empty()) {
        widget.removeKey("/MK");
    } else {
        widget.replaceKey("/MK", mk);
    }
    auto ap = QPDFObjectHandle::newDictionary();
    static const char* const faceKeys[3] = {"/N", "/D", "/R"};
    for (std::size_t face = 0; face < 3; ++face) {
        if (state.appearances[face].getObj() != 0) {
            ap.replaceKey(faceKeys[face], m_qpdf.getObject(state.appearances[face]));
        }
    }
    widget.replaceKey("/AP", ap);
    if (state.hasValue) {
        widget.replaceKey("/V", QPDFObjectHandle::newUnicodeString(state.valueUtf8));
    }
    if (state.upScript) {
        widget.replaceKey("/A", javaScriptAction(*state.upScript));
    }
    if (!state.additionalScripts.empty()) {
        auto aa = QPDFObjectHandle::newDictionary();
        for (const auto& [key, script] : state.additionalScripts) {
            aa.replaceKey(key, javaScriptAction(script));
        }
        widget.replaceKey("/AA", aa);
    }
    if (!state.highlight.empty()) {
        widget.replaceKey("/H", QPDFObjectHandle::newName(state.highlight));
    }
}

QPDFObjectHandle FormEditor::appearanceDict(const AppearanceStream& content)
{
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", constant("/XObject"));
    dict.replaceKey("/Subtype", constant("/Form"));
    dict.replaceKey("/BBox", constantNumbers(content.bbox.data(), content.bbox.size()));
    dict.replaceKey("/Matrix", constantNumbers(content.matrix.data(), content.matrix.size()));
    dict.replaceKey("/Resources", appearanceResources());
    return dict;
}

QPDFObjectHandle FormEditor::appearanceResources()
{
    if (!m_appearanceResources.isInitialized()) {
        // One resource dictionary for every appearance we write: Helvetica and the embedded
        // fonts, each under its name in /DR. A document that claims PDF/A lists Helvetica only
        // once an appearance draws in it (useHelvetica), so that its page numbers' appearances
        // name embedded fonts alone.
        auto fonts = QPDFObjectHandle::newDictionary();
        if (!m_embedValues) {
            fonts.replaceKey("/" + m_fontName, m_font);
        }
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        m_appearanceResources = m_document.objects().newObject(resources);
    }
    return m_appearanceResources;
}

void FormEditor::useHelvetica()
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

const std::string& FormEditor::fontFor(const Caption& caption)
{
    if (caption.face == nullptr) {
        return m_fontName;
    }
    if (CaptionFace* face = m_captionFonts.show(caption)) {
        // A name of its own in /DR, after the face's PostScript name: the first that neither /DR
        // nor our resources use for another font.
        auto fonts = appearanceResources().getKey("/Font");
        const std::string base = face->font.postScriptName();
        for (int n = 0;; ++n) {
            const std::string name = "/" + base + (n == 0 ? "" : std::to_string(n));
            if (m_drFonts.getKey(name).isNull() && fonts.getKey(name).isNull()) {
                m_document.changed(m_drFontsOwner);
                m_drFonts.replaceKey(name, face->type0);
                fonts.replaceKey(name, face->type0);
                face->resourceName = name.substr(1);
                break;
            }
        }
    }
    return caption.face->resourceName;
}

QPDFObjectHandle FormEditor::sharedDictionary(const FieldState& state)
{
    // Found by the text it is written as, so that a field that finds it builds no dictionary.
    const std::string key = mkText(state);
    auto found = m_sharedDictionaries.find(key);
    if (found == m_sharedDictionaries.end()) {
        found = m_sharedDictionaries.emplace(key, m_document.objects().newObject(mkDictionary(state))).first;
    }
    return found->second;
}

QPDFObjGen FormEditor::buttonAppearance(const AppearanceRequest& request, const Caption* caption)
{
    // The caption stands for the text or glyphs drawn: one Caption per distinct text.
    const auto& text = request.textColour;
    const auto& border = request.borderColour;
    FaceInputs inputs{caption,           request.width,   request.height,  request.rotation,
                      request.fontSize,  text.space,      text.components, border.space,
                      border.components, request.fontName};
    auto found = m_buttonFaces.find(inputs);
    if (found == m_buttonFaces.end()) {
        found = m_buttonFaces
                    .emplace(std::move(inputs),
                             appearanceStream(buildAppearance(request), true).getObjGen())
                    .first;
    }
    return found->second;
}

QPDFObjectHandle FormEditor::appearanceStream(const AppearanceStream& content, bool shared)
{
    std::string key;
    if (shared) {
        key = content.content;
        for (double v : content.bbox) {
            key += " " + pdfNumber(v);
        }
        for (double v : content.matrix) {
            key += " " + pdfNumber(v);
        }
        if (auto found = m_sharedAppearances.find(key); found != m_sharedAppearances.end()) {
            return found->second;
        }
    }
    auto stream = m_document.objects().newStream(appearanceDict(content), content.content);
    if (shared) {
        m_sharedAppearances.emplace(key, stream);
    }
    return stream;
}

} // namespace engine
