"""Reads a PDF with pypdf and prints as JSON what each form field holds: a text field its
value, a button the script of its action. {"Page.0": "Page 1 of 3", "Main.1": "this.pageNum=0;"}.
An encrypted file is opened with the empty user password.

Usage: /usr/bin/python3 pypdf_values.py <file.pdf>
"""
import json
import sys

from pypdf import PdfReader


def inherited(node, key):
    while node is not None:
        if key in node:
            return node[key]
        parent = node.get("/Parent")
        node = parent.get_object() if parent is not None else None
    return None


def full_name(widget):
    parts = []
    node = widget
    while node is not None:
        if "/T" in node:
            parts.insert(0, str(node["/T"]))
        parent = node.get("/Parent")
        node = parent.get_object() if parent is not None else None
    return ".".join(parts)


def script(action):
    action = action.get_object() if action is not None else None
    if action is None or "/JS" not in action:
        return None
    js = action["/JS"].get_object()
    return js.get_data().decode("latin-1") if hasattr(js, "get_data") else str(js)


def main():
    reader = PdfReader(sys.argv[1])
    if reader.is_encrypted and not reader.decrypt(""):
        sys.exit("the empty user password does not open " + sys.argv[1])
    held = {}
    for page in reader.pages:
        annots = page.get("/Annots")
        for annot in annots.get_object() if annots is not None else []:
            widget = annot.get_object()
            if widget.get("/Subtype") != "/Widget":
                continue
            kind = inherited(widget, "/FT")
            if kind == "/Tx" and inherited(widget, "/V"):
                held[full_name(widget)] = str(inherited(widget, "/V"))
            elif kind == "/Btn":
                actions = [script(widget.get("/A"))]
                additional = widget.get("/AA")
                if additional is not None:
                    actions += [script(a) for a in additional.get_object().values()]
                actions = [a for a in actions if a]
                if actions:
                    held[full_name(widget)] = "\n".join(actions)
    json.dump(held, sys.stdout, ensure_ascii=False)


main()
