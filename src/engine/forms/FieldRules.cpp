// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/FieldRules.h"

#include <set>

namespace engine {

namespace {

// Depth starts at 0 and is compared inclusively, so both walks below visit depths 0 to 32. The
// limit also ends chains of direct dictionaries, which the sets of seen object numbers cannot tell
// apart.
constexpr int kMaxFieldDepth = 32;
// The PDF format counts flag bits from 1, so bit n is 1 << (n - 1): bit 16 is 32768.
constexpr long long kRadio = 1 << 15;      // Ff bit 16
constexpr long long kPushButton = 1 << 16; // Ff bit 17
constexpr long long kCombo = 1 << 17;      // Ff bit 18

// The value of an inheritable field entry: on the field or the nearest parent that has it;
// null when none has it.
QPDFObjectHandle inherited(QPDFObjectHandle field, const std::string& key)
{
    std::set<QPDFObjGen> seen;
    for (int depth = 0; field.isDictionary() && depth <= kMaxFieldDepth; ++depth) {
        if (field.hasKey(key)) {
            return field.getKey(key);
        }
        // Only indirect objects are remembered: direct ones share one empty object number, so a
        // second direct level would pass for a loop.
        if (field.isIndirect() && !seen.insert(field.getObjGen()).second) {
            break; // a loop of parents
        }
        if (!field.hasKey("/Parent")) {
            break;
        }
        field = field.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// Walks the tree depth first, adding each named field without named kids to fields. seen serves
// the whole walk, not one branch, so an object listed in two places is recorded only under the
// path reached first.
void addTerminals(QPDFObjectHandle kids, const std::string& prefix, std::set<QPDFObjGen>& seen,
                  int depth, std::map<std::string, QPDFObjectHandle>& fields)
{
    if (!kids.isArray() || depth > kMaxFieldDepth) {
        return;
    }
    for (auto& kid : kids.aitems()) {
        if (!kid.isDictionary()) {
            continue;
        }
        if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second) {
            continue;
        }
        QPDFObjectHandle grandKids = kid.hasKey("/Kids") ? kid.getKey("/Kids") : QPDFObjectHandle();
        // An unnamed level adds nothing to the name but still uses up a level of depth, so nested
        // unnamed kids cannot recurse without end.
        if (!kid.getKey("/T").isString()) {
            addTerminals(grandKids, prefix, seen, depth + 1, fields);
            continue;
        }
        const std::string part = kid.getKey("/T").getUTF8Value();
        const std::string name = prefix.empty() ? part : prefix + "." + part;
        // One named kid is enough to make this a group: "Page" with a kid "0" leads to the entry
        // "Page.0" and none for "Page". When the kids are all unnamed widgets, the field itself is
        // the entry and they are not visited.
        bool terminal = true;
        if (grandKids.isInitialized() && grandKids.isArray()) {
            for (auto& grandKid : grandKids.aitems()) {
                if (grandKid.isDictionary() && grandKid.getKey("/T").isString()) {
                    terminal = false;
                    break;
                }
            }
        }
        if (terminal) {
            fields[name] = kid;
        } else {
            // A terminal field met earlier under this name gives way to the group, just as the
            // assignment above lets a later terminal replace an earlier one.
            fields.erase(name);
            addTerminals(grandKids, name, seen, depth + 1, fields);
        }
    }
}

} // namespace

std::string fieldKind(QPDFObjectHandle field)
{
    QPDFObjectHandle type = inherited(field, "/FT");
    if (!type.isName()) {
        return "";
    }
    QPDFObjectHandle flagsEntry = inherited(field, "/Ff");
    // Missing or non-integer flags count as 0, which makes a /Btn a checkbox and a /Ch a list box.
    const long long flags = flagsEntry.isInteger() ? flagsEntry.getIntValue() : 0;
    const std::string name = type.getName();
    if (name == "/Tx") {
        return "a text field";
    }
    if (name == "/Btn") {
        // The push button bit is tested first, so it wins when both are set: 98304 (65536 + 32768)
        // gives "a push button".
        return (flags & kPushButton) ? "a push button"
               : (flags & kRadio)    ? "a radio button"
                                     : "a checkbox";
    }
    if (name == "/Ch") {
        return (flags & kCombo) ? "a combo box" : "a list box";
    }
    if (name == "/Sig") {
        return "a signature field";
    }
    return "a field of type " + name;
}

std::optional<std::string> foreignFieldRefusal(const std::string& file, const std::string& name,
                                               const std::string& type, QPDFObjectHandle existing)
{
    if (!existing.isInitialized()) {
        return std::nullopt;
    }
    const std::string kind = fieldKind(existing);
    // Any type other than "button" is treated as text.
    const std::string ours = type == "button" ? "a push button" : "a text field";
    if (kind.empty() || kind == ours) {
        return std::nullopt;
    }
    return file + " already has " + kind + " named " + name + "; nothing was changed";
}

std::map<std::string, QPDFObjectHandle> terminalFieldsByName(QPDF& qpdf)
{
    std::map<std::string, QPDFObjectHandle> fields;
    QPDFObjectHandle root = qpdf.getRoot();
    if (!root.isDictionary() || !root.hasKey("/AcroForm")) {
        return fields;
    }
    QPDFObjectHandle acroForm = root.getKey("/AcroForm");
    if (!acroForm.isDictionary() || !acroForm.hasKey("/Fields")) {
        return fields;
    }
    std::set<QPDFObjGen> seen;
    addTerminals(acroForm.getKey("/Fields"), "", seen, 0, fields);
    return fields;
}

bool AnnotsSharing::shared(HeldDocument& document, QPDFObjectHandle annots)
{
    if (!annots.isIndirect() || !annots.isArray()) {
        return false; // a direct array belongs to its page alone
    }
    if (!m_read) {
        // The pages are counted once; from then on the counts follow changes only through left().
        m_read = true;
        const int count = document.pageCount();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle page = document.page(i);
            if (!page.hasKey("/Annots")) {
                continue;
            }
            QPDFObjectHandle listed = page.getKey("/Annots");
            if (listed.isIndirect()) {
                ++m_pages[listed.getObjGen()];
            }
        }
    }
    auto found = m_pages.find(annots.getObjGen());
    // With three pages on one array the count is 3; after two of them have left it is 1, and the
    // last page keeps the original.
    return found != m_pages.end() && found->second > 1;
}

void AnnotsSharing::left(QPDFObjectHandle annots)
{
    auto found = m_pages.find(annots.getObjGen());
    if (found != m_pages.end()) {
        --found->second;
    }
}

void ownAnnotsArray(HeldDocument& document, AnnotsSharing& sharing, QPDFObjectHandle page)
{
    if (!page.hasKey("/Annots")) {
        return;
    }
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!sharing.shared(document, annots)) {
        return;
    }
    document.changed(page);
    // The copy is shallow: indirect annotations stay references to the same objects, and only the
    // list becomes the page's own.
    page.replaceKey("/Annots", document.objects().newObject(annots.shallowCopy()));
    // annots still refers to the old array here, so its count drops by one. The new array's number
    // is not in the counts, so a second call for this page changes nothing.
    sharing.left(annots);
}

} // namespace engine
