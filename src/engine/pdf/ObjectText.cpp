#include "engine/pdf/ObjectText.h"

#include <cstring>

namespace engine {

namespace {

// Whether qpdf writes the name as it is: no character that it writes as #xx.
bool plainName(const std::string& name)
{
    for (std::size_t i = 1; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 33 || c > 126 || std::strchr("#()<>[]{}/%", c) != nullptr) {
            return false;
        }
    }
    return name.size() > 1;
}

void appendValue(std::string& out, QPDFObjectHandle value, bool top)
{
    // Only the object being written is looked into; what it refers to stays unresolved.
    if (!top) {
        // One look at the object's number: each of qpdf's accessors looks it up anew.
        const QPDFObjGen og = value.getObjGen();
        if (og.isIndirect()) {
            out += std::to_string(og.getObj());
            out += ' ';
            out += std::to_string(og.getGen());
            out += " R";
            return;
        }
    }
    if (value.isStream()) {
        value = value.getDict();
    }
    if (value.isDictionary()) {
        out += "<< ";
        for (auto& [key, item] : value.getDictAsMap()) {
            if (!item.isIndirect() && item.isNull()) {
                continue;
            }
            if (plainName(key)) {
                out += key;
            } else {
                out += QPDFObjectHandle::newName(key).unparse();
            }
            out += ' ';
            appendValue(out, item, false);
            out += ' ';
        }
        out += ">>";
        return;
    }
    if (value.isArray()) {
        out += "[ ";
        const int count = value.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            appendValue(out, value.getArrayItem(i), false);
            out += ' ';
        }
        out += ']';
        return;
    }
    out += value.unparseResolved();
}

} // namespace

void appendUnresolved(std::string& out, QPDFObjectHandle object)
{
    appendValue(out, object, true);
}

std::string unparseUnresolved(QPDFObjectHandle object)
{
    std::string out;
    appendValue(out, object, true);
    return out;
}

} // namespace engine
