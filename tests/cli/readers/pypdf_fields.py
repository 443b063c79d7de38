# SPDX-License-Identifier: Apache-2.0
"""Reads a PDF with pypdf and prints as JSON what it finds:
  widgets: every widget, page by page, with its full name, page, field type, the /MK caption,
           and the font its /DA names as /AcroForm /DR holds it;
  values:  what each field holds, a text field its value and a button the script of its action
           ({"Page.0": "Page 1 of 3", "Main.1": "this.pageNum=0;"}), or for a GoTo action
           the page it goes to and how ("goto page 0 /Fit").
An encrypted file is opened with password, the empty user password when none is given.

Usage: /usr/bin/python3 pypdf_fields.py <file.pdf> [password]
"""
import json
import sys

from pypdf import PdfReader


def resolved(obj):
    return obj.get_object() if obj is not None else None


def inherited(node, key):
    while node is not None:
        if key in node:
            return node[key]
        node = resolved(node.get("/Parent"))
    return None


def full_name(widget):
    parts = []
    node = widget
    while node is not None:
        if "/T" in node:
            parts.insert(0, str(node["/T"]))
        node = resolved(node.get("/Parent"))
    return ".".join(parts)


PAGE_INDEXES = {}


def script(action):
    action = resolved(action)
    if action is not None and action.get("/S") == "/GoTo":
        destination = resolved(action.get("/D"))
        page = PAGE_INDEXES.get(destination[0].idnum, "?")
        return "goto page %s %s" % (page, " ".join(str(item) for item in destination[1:]))
    if action is None or "/JS" not in action:
        return None
    js = action["/JS"].get_object()
    return js.get_data().decode("latin-1") if hasattr(js, "get_data") else str(js)


def form_fonts(reader):
    """/AcroForm /DR /Font, or an empty dictionary when the document has none."""
    acro_form = resolved(reader.trailer["/Root"].get("/AcroForm")) or {}
    resources = resolved(acro_form.get("/DR")) or {}
    return resolved(resources.get("/Font")) or {}


def describe(widget, index, fonts):
    mk = resolved(widget.get("/MK")) or {}
    da = str(widget.get("/DA", ""))
    name = "/" + da.split()[0][1:] if da else ""
    font = fonts[name].get_object() if name in fonts else {}
    return {
        "name": full_name(widget),
        "page": index,
        "type": str(widget.get("/FT", "")),
        "caption": str(mk.get("/CA", "")),
        "fontSubtype": str(font.get("/Subtype", "")),
        "baseFont": str(font.get("/BaseFont", "")),
        "toUnicode": "/ToUnicode" in font,
    }


def held_value(widget):
    """A text field's value or a button's scripts, one a line; None when it holds neither."""
    kind = inherited(widget, "/FT")
    if kind == "/Tx" and inherited(widget, "/V"):
        return str(inherited(widget, "/V"))
    if kind == "/Btn":
        actions = [script(widget.get("/A"))]
        additional = resolved(widget.get("/AA"))
        if additional is not None:
            actions += [script(a) for a in additional.values()]
        actions = [a for a in actions if a]
        if actions:
            return "\n".join(actions)
    return None


def main():
    given = len(sys.argv) > 2
    reader = PdfReader(sys.argv[1])
    if reader.is_encrypted and not reader.decrypt(sys.argv[2] if given else ""):
        what = "the password given" if given else "the empty user password"
        sys.exit(what + " does not open " + sys.argv[1])
    for index, page in enumerate(reader.pages):
        PAGE_INDEXES[page.indirect_reference.idnum] = index
    fonts = form_fonts(reader)
    result = {"widgets": [], "values": {}}
    for index, page in enumerate(reader.pages):
        for annot in resolved(page.get("/Annots")) or []:
            widget = annot.get_object()
            if widget.get("/Subtype") != "/Widget":
                continue
            result["widgets"].append(describe(widget, index, fonts))
            value = held_value(widget)
            if value is not None:
                result["values"][full_name(widget)] = value
    json.dump(result, sys.stdout, ensure_ascii=False)


main()
