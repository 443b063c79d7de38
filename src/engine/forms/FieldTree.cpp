// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/FieldTree.h"

#include "engine/forms/FieldState.h"
#include "engine/pdf/EngineError.h"

namespace engine {

namespace {

constexpr int kMaxFieldDepth = 32;

QPDFObjectHandle presentKey(QPDFObjectHandle dict, const std::string& key)
{
    return dict.hasKey(key) ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

} // namespace

std::vector<std::string> splitFieldName(const std::string& name)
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

std::string joinFieldName(const std::vector<std::string>& parts, std::size_t count)
{
    std::string name;
    for (std::size_t i = 0; i < count; ++i) {
        name += (i ? "." : "") + parts[i];
    }
    return name;
}

FieldTree::FieldTree(HeldDocument& document) : m_document(document) {}

void FieldTree::prepare()
{
    if (m_prepared) {
        return;
    }
    auto root = m_document.qpdf().getRoot();
    m_acroForm = root.getKey("/AcroForm");
    if (!m_acroForm.isDictionary()) {
        m_document.changed(root);
        m_acroForm = m_document.objects().newObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/AcroForm", m_acroForm);
    }
    m_acroFormOwner = m_acroForm.isIndirect() ? m_acroForm : root;
    m_document.changed(m_acroFormOwner);
    auto fields = editableArray(m_acroFormOwner, m_acroForm, "/Fields");
    std::set<QPDFObjGen> seen;
    indexFields(fields, "", seen, 0, QPDFObjectHandle());
    m_prepared = true;
}

const FieldTree::Node* FieldTree::find(const std::string& fullName) const
{
    auto found = m_nodes.find(fullName);
    return found == m_nodes.end() ? nullptr : &found->second;
}

void FieldTree::indexField(const std::string& fullName, QPDFObjectHandle dict)
{
    m_nodes[fullName] = Node{dict, true, QPDFObjectHandle()};
}

QPDFObjectHandle FieldTree::editableArray(QPDFObjectHandle owner, QPDFObjectHandle dict,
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

QPDFObjectHandle FieldTree::editableDictionary(QPDFObjectHandle owner, QPDFObjectHandle dict,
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

QPDFObjectHandle FieldTree::kidsOf(QPDFObjectHandle parent)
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

void FieldTree::indexFields(QPDFObjectHandle kids, const std::string& prefix,
                             std::set<QPDFObjGen>& seen, int depth, QPDFObjectHandle holder)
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
            indexFields(grandKids, prefix, seen, depth + 1, kid);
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
        m_nodes[name] = Node{kid, terminal, holder};
        if (!terminal) {
            indexFields(grandKids, name, seen, depth + 1, kid);
        }
    }
}

QPDFObjectHandle FieldTree::parentFor(const std::vector<std::string>& parts)
{
    QPDFObjectHandle parent; // null: the field goes straight into /Fields
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string name = joinFieldName(parts, i);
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
        m_nodes[name] = Node{node, false, parent};
        parent = node;
    }
    return parent;
}

int FieldTree::pageOfWidget(QPDFObjectHandle widget)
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

void FieldTree::removeWidgetFromPage(QPDFObjectHandle widget, int pageIndex)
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

QPDFObjectHandle FieldTree::replaceField(const Node& node, QPDFObjectHandle placeholder,
                                         FieldState& state, const FieldState* oldOurs)
{
    QPDFObjectHandle old = node.dict;
    // Replace in place: the new dictionary takes the old object's number, so the entry in its
    // parent's /Kids (or /Fields) and in its page's /Annots now reach the new field without
    // searching either array. Widgets of the old field that were separate dictionaries are
    // taken off their pages. A field of ours is a merged widget whose entries are in its state:
    // qpdf may hold only an empty dictionary for it.
    bool merged = oldOurs || old.getKey("/Subtype").isNameAndEquals("/Widget") ||
                  (!old.hasKey("/Kids") && old.hasKey("/Rect"));
    int oldPage = merged ? (oldOurs ? oldOurs->pageIndex : pageOfWidget(old)) : -1;
    auto oldKids = oldOurs ? QPDFObjectHandle::newNull() : old.getKey("/Kids");
    if (oldKids.isArray()) {
        for (auto& kid : oldKids.aitems()) {
            if (kid.isDictionary() && !kid.getKey("/T").isString()) {
                removeWidgetFromPage(kid, pageOfWidget(kid));
            }
        }
    }
    QPDFObjectHandle parent = oldOurs ? oldOurs->parent : old.getKey("/Parent");
    if ((!parent.isInitialized() || !parent.isDictionary()) && !oldOurs &&
        node.holder.isInitialized() && node.holder.isIndirect()) {
        parent = node.holder; // a kid that lost its /Parent: the group whose /Kids holds it
    }
    if (parent.isInitialized() && !parent.isNull()) {
        state.parent = parent;
    }
    QPDFObjGen og = old.getObjGen();
    m_document.changed(old);
    QPDF& qpdf = m_document.qpdf();
    qpdf.replaceObject(og, placeholder);
    QPDFObjectHandle widget = qpdf.getObject(og);
    if (!merged || oldPage != state.pageIndex) {
        removeWidgetFromPage(widget, oldPage);
        auto pageDict = m_document.page(state.pageIndex);
        ownAnnotsArray(m_document, m_annotsSharing, pageDict);
        editableArray(pageDict, pageDict, "/Annots").appendItem(widget);
    }
    return widget;
}

QPDFObjectHandle FieldTree::insertField(const std::vector<std::string>& parts,
                                        QPDFObjectHandle placeholder, FieldState& state)
{
    auto pageDict = m_document.page(state.pageIndex);
    auto parent = parentFor(parts);
    QPDFObjectHandle widget = m_document.objects().newObject(placeholder);
    if (parent.isInitialized() && !parent.isNull()) {
        state.parent = parent;
        kidsOf(parent).appendItem(widget);
    } else {
        editableArray(m_acroFormOwner, m_acroForm, "/Fields").appendItem(widget);
    }
    ownAnnotsArray(m_document, m_annotsSharing, pageDict);
    editableArray(pageDict, pageDict, "/Annots").appendItem(widget);
    return widget;
}

} // namespace engine
