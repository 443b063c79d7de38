#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package with CPack, unpacks it with dpkg -x into a temporary root and checks
# it as Debian and an installed system would see it:
#   - lintian reports no error and no warning;
#   - built a second time, a second later, it gives the same bytes (SOURCE_DATE_EPOCH is the
#     time of the last commit unless already set), and the programs hold no path of the tree
#     they were built in, so that a build elsewhere gives the same bytes too;
#   - hardening-check passes on both programs;
#   - exactly the expected files; the version is VERSION-REVISION in the control fields and the
#     changelog, VERSION in the manual pages, the AppStream release and both programs' --version;
#     Depends from dpkg-shlibdeps names qpdf's and Qt's libraries, Recommends the fonts;
#   - the desktop entry and the AppStream metadata pass their validators, the manual pages render
#     without warnings and tessarn-batch's names every option of its --help;
#   - the bash completion loads from where it is installed and completes (check-completion.sh);
#   - cmake --install --strip, which make install runs, installs the same files, stripped.
#
# Usage: check-package.sh CPACK_CONFIG VERSION REVISION SOURCE_DIR HARDENED WORK_DIR
# HARDENED is ON when the build used Debian's flags (TESSARN_DEBIAN_BUILDFLAGS, the release and ci
# builds); a debug build's package is checked without hardening-check and the build-path check.
# WORK_DIR is emptied first and removed when every check passes.

set -u -o pipefail

if [ $# -ne 6 ]; then
    echo "usage: $0 CPACK_CONFIG VERSION REVISION SOURCE_DIR HARDENED WORK_DIR" >&2
    exit 2
fi
config=$1
version=$2
debianVersion=$2-$3
source=$4
hardened=$5
work=$6
build=$(dirname "$config")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if ! SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>"$work/git.log"); then
        echo "FAIL: $source is not a git checkout ($(cat "$work/git.log")): set" \
            "SOURCE_DATE_EPOCH to the time the package's files should carry" >&2
        exit 1
    fi
fi
export SOURCE_DATE_EPOCH

architecture=$(dpkg --print-architecture)
# Builds the package into the folder given; prints the path of the .deb.
build_package() { # folder
    if ! cpack --config "$config" -B "$1" >"$1.log" 2>&1; then
        cat "$1.log" >&2
        echo "FAIL: cpack did not build the package" >&2
        exit 1
    fi
    local deb="$1/tessarn_${debianVersion}_$architecture.deb"
    if [ ! -f "$deb" ]; then
        ls "$1" >&2
        echo "FAIL: no $(basename "$deb")" >&2
        exit 1
    fi
    echo "$deb"
}
deb=$(build_package "$work/out") || exit 1

# Reproducible: anything taken from the clock or from the order files were installed in would
# differ a second later.
sleep 1
again=$(build_package "$work/again") || exit 1
if ! cmp -s "$deb" "$again"; then
    fail "two builds of the package differ:
$(diff <(dpkg-deb -I "$deb") <(dpkg-deb -I "$again"))
$(diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again"))"
fi

# lintian, as Debian's archive runs it (without overridden tags, each override says why).
# As root it says so on stderr, which is no finding.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
status=$?
findings=$(grep -v 'running with root privileges is not recommended' "$work/lintian.log")
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' <<<"$findings"; then
    fail "lintian (status $status): $findings"
fi

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessarn ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$debianVersion" ] ||
    fail "Version is '$(field Version)', not $debianVersion"
[ -n "$(field Section)" ] || fail "no Section"
field Maintainer | grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
# Each entry is "name" or "name (version)", separated by ", ".
entries() { field "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
for library in libc6 libstdc++6 libqpdf29 libqt6core6 libqt6gui6 libqt6widgets6 libqt6pdf6 \
    libqt6pdfwidgets6; do
    entries Depends | grep -qx "$library" || fail "Depends lacks $library: $(field Depends)"
done
for font in fonts-dejavu-core fonts-wqy-microhei; do
    entries Recommends | grep -qx "$font" || fail "Recommends lacks $font: $(field Recommends)"
done

root="$work/root"
dpkg -x "$deb" "$root" || {
    echo "FAIL: dpkg -x $deb" >&2
    exit 1
}

# Exactly these files, and nothing else (no build-tree leftovers, no test programs).
expected="usr/bin/tessarn
usr/bin/tessarn-batch
usr/share/applications/tessarn.desktop
usr/share/bash-completion/completions/tessarn-batch
usr/share/doc/tessarn/changelog.Debian.gz
usr/share/doc/tessarn/copyright
usr/share/icons/hicolor/scalable/apps/tessarn.svg
usr/share/lintian/overrides/tessarn
usr/share/man/man1/tessarn-batch.1.gz
usr/share/man/man1/tessarn.1.gz
usr/share/metainfo/io.github.tessarn.tessarn.metainfo.xml"
files() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
actual=$(files "$root")
[ "$actual" = "$expected" ] ||
    fail "the package's files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual"))"

# The programs: executable, found through the system's library paths only (a build-tree RPATH
# would work here and nowhere else), hardened, free of the build tree's paths, and answering
# --version. The window answers it without a display.
for program in tessarn tessarn-batch; do
    binary="$root/usr/bin/$program"
    [ -x "$binary" ] || {
        fail "$program is not executable"
        continue
    }
    if readelf -d "$binary" | grep -Eq '\((RPATH|RUNPATH)\)'; then
        fail "$program carries a library path: $(readelf -d "$binary" | grep -E 'R(UN)?PATH')"
    fi
    if ldd "$binary" | grep -q 'not found'; then
        fail "$program needs libraries the system lacks: $(ldd "$binary" | grep 'not found')"
    fi
    if [ "$hardened" = ON ] && grep -qaF "$source" "$binary"; then
        fail "$program holds the path of the tree it was built in, $source"
    fi
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --version 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$program --version exited with $status"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
done
# Control flow integrity is left out: it needs every object linked to carry Intel CET's marks,
# and Debian 12's C library start files carry none (even a program of one line lacks them);
# Debian 12's dpkg-buildflags does not ask for it either.
if [ "$hardened" != ON ]; then
    echo "not checked: hardening and build paths (this build does not use Debian's flags)"
elif ! hardening-check --nocfprotection "$root/usr/bin/tessarn" "$root/usr/bin/tessarn-batch" \
    >"$work/hardening.log" 2>&1; then
    fail "hardening-check: $(cat "$work/hardening.log")"
fi

# The Debian changelog is this version's; the upstream one is CHANGELOG.md.
changelog="$root/usr/share/doc/tessarn/changelog.Debian.gz"
if [ -f "$changelog" ]; then
    gzip -dc "$changelog" >"$work/changelog"
    newest=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
    [ "$newest" = "$debianVersion" ] ||
        fail "the Debian changelog's newest entry is '$newest', not $debianVersion"
fi

# The desktop entry: valid, starting the window on a file, offered for PDFs, in the menu.
desktop="$root/usr/share/applications/tessarn.desktop"
if [ -f "$desktop" ]; then
    out=$(desktop-file-validate "$desktop" 2>&1)
    status=$?
    [ "$status" -eq 0 ] && [ -z "$out" ] ||
        fail "desktop-file-validate (status $status): $out"
    for line in 'Exec=tessarn %f' 'MimeType=application/pdf;' 'Icon=tessarn' 'Categories=Office;'; do
        grep -qxF "$line" "$desktop" || fail "tessarn.desktop lacks the line $line"
    done
fi

icon="$root/usr/share/icons/hicolor/scalable/apps/tessarn.svg"
if [ -f "$icon" ]; then
    [ "$(file -b --mime-type "$icon")" = image/svg+xml ] || fail "tessarn.svg is not an SVG image"
fi

# The AppStream metadata alone, then with the tree, which checks that its launchable names the
# desktop entry that is installed; its newest release is this version, its licence Apache-2.0.
metainfo="$root/usr/share/metainfo/io.github.tessarn.tessarn.metainfo.xml"
if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.log")"
    appstreamcli validate-tree --no-net "$root" >"$work/appstream-tree.log" 2>&1 ||
        fail "appstreamcli validate-tree: $(cat "$work/appstream-tree.log")"
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d '"' -f 2)
    [ "$newest" = "$version" ] ||
        fail "the newest release in the metainfo is '$newest', not $version"
    grep -qF '<project_license>Apache-2.0</project_license>' "$metainfo" ||
        fail "the metainfo does not give the project's licence as Apache-2.0"
fi

# The manual pages render without a warning and carry the version; tessarn-batch's names every
# option of --help (the names at the start of its option lines).
for page in tessarn tessarn-batch; do
    file="$root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || continue
    gzip -t "$file" || fail "$page.1.gz is not gzip data"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
    gzip -dc "$file" | grep -m 1 "^\.TH " | grep -qF "\"Tessarn $version\"" ||
        fail "$page.1 does not carry the version $version: $(gzip -dc "$file" | grep -m 1 "^\.TH ")"
done
batch="$root/usr/bin/tessarn-batch"
page="$root/usr/share/man/man1/tessarn-batch.1.gz"
if [ -x "$batch" ] && [ -f "$page" ]; then
    rendered=$(MANWIDTH=1000 man -E ascii -l "$page" 2>/dev/null)
    options=$("$batch" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//' | tr ',' '\n' |
        awk '{ print $1 }' | sort -u)
    [ -n "$options" ] || fail "no options found in tessarn-batch --help"
    for option in $options; do
        grep -qF -- "$option" <<<"$rendered" || fail "the manual page lacks $option"
    done
fi

# The bash completion, loaded as an interactive shell loads it.
if [ -x "$batch" ]; then
    "$here/check-completion.sh" "$root/usr/share" "$batch" || fail "the bash completion"
fi

# make install: the same files under its prefix, the programs stripped.
stage="$work/stage"
if DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1; then
    installed=$(files "$stage")
    [ "$installed" = "$expected" ] ||
        fail "cmake --install installs other files than the package holds:
$(diff <(echo "$expected") <(echo "$installed"))"
    for program in tessarn tessarn-batch; do
        file -b "$stage/usr/bin/$program" | grep -q ', stripped' ||
            fail "cmake --install --strip left $program unstripped: $(file -b "$stage/usr/bin/$program")"
    done
else
    fail "cmake --install --strip: $(cat "$work/install.log")"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the unpacked package is in $root" >&2
    exit 1
fi
rm -rf "$work"
echo "tessarn_${debianVersion} package: lintian, reproducible, hardened; files, control fields," \
    "changelog, programs, desktop entry, AppStream metadata, manual pages, bash completion and" \
    "make install checked"
