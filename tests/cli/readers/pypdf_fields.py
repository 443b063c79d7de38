"""Reads the widgets of a PDF with pypdf and prints them as JSON: full name, page, field type,
the /MK caption, and the font its /DA names as /AcroForm /DR holds it.

Usage: python3 pypdf_fields.py <file.pdf>
"""
import json
import sys

from pypdf import PdfReader


def full_name(widget):
    parts = []
    node = widget
    while node is not None:
        if "/T" in node:
            parts.insert(0, str(node["/T"]))
        parent = node.get("/Parent")
        node = parent.get_object() if parent is not None else None
    return ".".join(parts)


def main():
    reader = PdfReader(sys.argv[1])
    fonts = reader.trailer["/Root"]["/AcroForm"]["/DR"]["/Font"].get_object()
    widgets = []
    for index, page in enumerate(reader.pages):
        for annot in page.get("/Annots") or []:
            widget = annot.get_object()
            if widget.get("/Subtype") != "/Widget":
                continue
            mk = widget.get("/MK")
            mk = mk.get_object() if mk is not None else {}
            da = str(widget.get("/DA", ""))
            name = "/" + da.split()[0][1:] if da else ""
            font = fonts[name].get_object() if name in fonts else {}
            widgets.append({
                "name": full_name(widget),
                "page": index,
                "type": str(widget.get("/FT", "")),
                "caption": str(mk.get("/CA", "")),
                "fontSubtype": str(font.get("/Subtype", "")),
                "baseFont": str(font.get("/BaseFont", "")),
                "toUnicode": "/ToUnicode" in font,
            })
    json.dump(widgets, sys.stdout, ensure_ascii=False)


main()
