#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the benchmark's documents into a folder, deterministically.

    corpus.py FOLDER

Synthetic documents are written byte by byte (no timestamps, no random IDs), so the same script
always gives the same files; the object-stream variant and the heavy document are made from them
with qpdf, which is deterministic too (--deterministic-id). A stamp file records a hash of this
script, the qpdf version and the source manual; when it matches, nothing is rebuilt.
"""

import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

# The heavy document: a real manual from a Debian documentation package (r-doc-pdf), repeated.
MANUAL = Path("/usr/share/R/doc/manual/R-exts.pdf")
HEAVY_TARGET_PAGES = 10000
# The R reference manual of the same package, as it is: 2,415 pages in object streams with a
# cross-reference stream, from pdfTeX.
REFERENCE_MANUAL = Path("/usr/share/R/doc/manual/fullrefman.pdf")
# A second generator's document of about 10,000 pages: qpdf --empty --pages of one real manual
# given again and again, so that its copies share their contents and resources (qpdf copies a
# file's objects once), as a document assembled from one template would.
REPEATED = Path("/usr/share/R/doc/manual/R-intro.pdf")
REPEATED_TARGET_PAGES = 10000

# 100,000 pages is past the 32,767 pages the tool accepts: it measures how fast a refusal comes.
SYNTHETIC_SIZES = (1000, 10000, 30000, 100000)


def synthetic_pdf(pages: int) -> bytes:
    """Letter pages with one line of text each, one flat page tree, a classic xref table."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []

    def put(body: bytes) -> None:
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n" % len(offsets) + body + b"\nendobj\n")

    # 1 catalog, 2 page tree, 3 font, then page i at 4 + 2i and its content at 5 + 2i.
    put(b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages))
    put(b"<< /Type /Pages /Count %d /Kids [ %s ] >>" % (pages, kids))
    put(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    for i in range(pages):
        put(b"<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] "
            b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
        text = b"BT /F1 12 Tf 72 720 Td (This is the only line of page %d.) Tj ET" % (i + 1)
        put(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1))
    for offset in offsets:
        out.extend(b"%010d 00000 n \n" % offset)
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
               % (len(offsets) + 1, xref))
    return bytes(out)


def qpdf(*args: str) -> None:
    subprocess.run(["qpdf", "--deterministic-id", *args], check=True)


def stamp() -> str:
    h = hashlib.sha256(Path(__file__).read_bytes())
    h.update(subprocess.run(["qpdf", "--version"], capture_output=True).stdout)
    for source in (MANUAL, REFERENCE_MANUAL, REPEATED):
        if source.exists():
            h.update(hashlib.sha256(source.read_bytes()).digest())
    return h.hexdigest()


def build(folder: Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    for pages in SYNTHETIC_SIZES:
        (folder / f"synthetic-{pages}.pdf").write_bytes(synthetic_pdf(pages))
    qpdf(str(folder / "synthetic-10000.pdf"), "--object-streams=generate",
         str(folder / "synthetic-10000-objstm.pdf"))
    if REFERENCE_MANUAL.exists():
        shutil.copyfile(REFERENCE_MANUAL, folder / "reference-manual.pdf")
    if REPEATED.exists():
        repeated_pages = int(subprocess.run(["qpdf", "--show-npages", str(REPEATED)],
                                            capture_output=True, text=True, check=True).stdout)
        times = max(1, round(REPEATED_TARGET_PAGES / repeated_pages))
        qpdf("--empty", "--pages", *[str(REPEATED)] * times, "--",
             str(folder / "repeated-manual.pdf"))
    if not MANUAL.exists():
        print(f"corpus: {MANUAL} is missing (Debian package r-doc-pdf): no heavy document",
              file=sys.stderr)
        return
    manual_pages = int(subprocess.run(["qpdf", "--show-npages", str(MANUAL)],
                                      capture_output=True, text=True, check=True).stdout)
    copies = max(1, round(HEAVY_TARGET_PAGES / manual_pages))
    # Each copy under its own name, so that qpdf copies every page with its own fonts and images
    # as a document merged from separate manuals would have them, rather than sharing one set.
    parts = folder / "manual-parts"
    parts.mkdir(exist_ok=True)
    names = []
    for i in range(copies):
        name = parts / f"manual-{i:03d}.pdf"
        if not name.exists():
            shutil.copyfile(MANUAL, name)
        names.append(str(name))
    qpdf("--empty", "--pages", *names, "--", str(folder / "heavy-manual.pdf"))
    shutil.rmtree(parts)


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: corpus.py FOLDER", file=sys.stderr)
        return 2
    folder = Path(sys.argv[1])
    want = stamp()
    stamp_file = folder / ".stamp"
    if stamp_file.exists() and stamp_file.read_text() == want:
        return 0
    if stamp_file.exists():
        stamp_file.unlink()
    build(folder)
    stamp_file.write_text(want)
    return 0


if __name__ == "__main__":
    sys.exit(main())
