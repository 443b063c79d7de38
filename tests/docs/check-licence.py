#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that every source, script and build file of the repository says its licence: an
"SPDX-License-Identifier: Apache-2.0" line among its first lines, in its comment syntax. Documents
(Markdown, JSON), the licence texts and the PDF seeds carry none.

Usage: check-licence.py REPO_ROOT. Exit status 0 when every file has the line, 1 listing those
that lack it; without git or outside a checkout nothing is checked.
"""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: Apache-2.0"
SOURCES = (".cpp", ".h", ".js", ".mjs", ".cmake", ".py", ".sh", ".bash", ".awk", ".supp", ".1",
           ".xml", ".svg", ".desktop", ".in", ".lintian-overrides")
NAMED = ("CMakeLists.txt", "Makefile", ".clang-format", ".gitignore")


def wants_tag(path, root):
    name = os.path.basename(path)
    if name in NAMED or path.endswith(SOURCES):
        return True
    with open(os.path.join(root, path), "rb") as f:
        return f.read(2) == b"#!"


def main():
    root = sys.argv[1]
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, check=True,
                                text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        print("not a git checkout: nothing checked")
        return 0
    missing = []
    for path in filter(None, listed):
        full = os.path.join(root, path)
        if os.path.islink(full) or not os.path.isfile(full) or not wants_tag(path, root):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            head = "".join(f.readline() for _ in range(3))
        if TAG not in head:
            missing.append(path)
    for path in missing:
        print("no SPDX line:", path)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
