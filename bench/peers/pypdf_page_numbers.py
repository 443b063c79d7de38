#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The page-number job done with pypdf, as a user who picks pypdf over Tessarn would write it.

    pypdf_page_numbers.py INPUT OUTPUT

Every page gets a text field "Page.<i>" (a kid "<i>" of one parent field "Page") whose value
and appearance read "Page <i+1> of <N>", at the bottom right of the page. Its time grows
linearly (about 6 s at 10,000 pages, 17 s at 30,000), so the bench runs it on every document the
tool accepts.
"""

import sys

from pypdf import PdfReader, PdfWriter
from pypdf.generic import (ArrayObject, DecodedStreamObject, DictionaryObject, FloatObject,
                           NameObject, NumberObject, TextStringObject)


def name(n: str) -> NameObject:
    return NameObject(n)


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: pypdf_page_numbers.py INPUT OUTPUT", file=sys.stderr)
        return 2
    writer = PdfWriter()
    # clone_reader_document_root: pypdf 3.4's clone_document_from_reader fails on a file without /Info.
    reader = PdfReader(sys.argv[1])
    writer.clone_reader_document_root(reader)
    font = writer._add_object(DictionaryObject({
        name("/Type"): name("/Font"), name("/Subtype"): name("/Type1"),
        name("/BaseFont"): name("/Helvetica"), name("/Encoding"): name("/WinAnsiEncoding")}))
    parent = DictionaryObject({name("/T"): TextStringObject("Page"), name("/FT"): name("/Tx"),
                               name("/Kids"): ArrayObject()})
    parent_ref = writer._add_object(parent)
    pages = writer.pages
    count = len(pages)
    for i, page in enumerate(pages):
        # The cloned pages are plain dictionaries: their (possibly inherited) box comes from the
        # reader's page objects.
        box = reader.pages[i].mediabox
        right, bottom = float(box.right), float(box.bottom)
        rect = [right - 136, bottom + 20, right - 36, bottom + 40]
        text = f"Page {i + 1} of {count}"
        appearance = DecodedStreamObject()
        appearance.set_data(f"/Tx BMC q BT /Helv 10 Tf 0 g 2 6 Td ({text}) Tj ET Q EMC".encode())
        appearance.update({
            name("/Type"): name("/XObject"), name("/Subtype"): name("/Form"),
            name("/BBox"): ArrayObject([FloatObject(0), FloatObject(0), FloatObject(100),
                                        FloatObject(20)]),
            name("/Resources"): DictionaryObject({name("/Font"): DictionaryObject(
                {name("/Helv"): font})})})
        kid = DictionaryObject({
            name("/Type"): name("/Annot"), name("/Subtype"): name("/Widget"),
            name("/T"): TextStringObject(str(i)), name("/FT"): name("/Tx"),
            name("/Parent"): parent_ref, name("/P"): page.indirect_reference,
            name("/Rect"): ArrayObject(FloatObject(v) for v in rect),
            name("/F"): NumberObject(4), name("/Q"): NumberObject(2),
            name("/DA"): TextStringObject("/Helv 10 Tf 0 g"), name("/V"): TextStringObject(text),
            name("/AP"): DictionaryObject({name("/N"): writer._add_object(appearance)})})
        kid_ref = writer._add_object(kid)
        parent[name("/Kids")].append(kid_ref)
        if "/Annots" in page:
            page[name("/Annots")].get_object().append(kid_ref)
        else:
            page[name("/Annots")] = ArrayObject([kid_ref])
    writer._root_object[name("/AcroForm")] = DictionaryObject({
        name("/Fields"): ArrayObject([parent_ref]), name("/DA"): TextStringObject("/Helv 10 Tf 0 g"),
        name("/DR"): DictionaryObject({name("/Font"): DictionaryObject({name("/Helv"): font})})})
    with open(sys.argv[2], "wb") as out:
        writer.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
