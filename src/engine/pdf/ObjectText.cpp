// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/ObjectText.h"

#include "engine/pdf/PdfSyntax.h"

#include <charconv>

namespace engine {

namespace {

void appendWhole(std::string& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendValue(std::string& out, QPDFObjectHandle value, bool top)
{
    // Only the object being written is looked into; what it refers to stays unresolved.
    if (!top) {
        // One look at the object's number: each of qpdf's accessors looks it up anew.
        const QPDFObjGen og = value.getObjGen();
        if (og.isIndirect()) {
            appendWhole(out, og.getObj());
            out += ' ';
            appendWhole(out, og.getGen());
            out += " R";
            return;
        }
    }
    // One look at the type, and the scalars that a changed page holds most written here: a
    // page of a 10,000-page run went through qpdf's unparse for each number and name.
    switch (value.getTypeCode()) {
    case ::ot_stream:
        value = value.getDict();
        [[fallthrough]];
    case ::ot_dictionary:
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
    case ::ot_array: {
        out += "[ ";
        const int count = value.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            appendValue(out, value.getArrayItem(i), false);
            out += ' ';
        }
        out += ']';
        return;
    }
    case ::ot_integer:
        appendWhole(out, value.getIntValue());
        return;
    case ::ot_name:
        appendPdfName(out, value.getName());
        return;
    default:
        out += value.unparseResolved();
        return;
    }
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
