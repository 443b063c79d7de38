// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/ObjectText.h"

#include "engine/pdf/PdfSyntax.h"

namespace engine {

namespace {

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
            appendPdfName(out, key);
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
