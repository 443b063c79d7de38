#!/bin/bash
# Builds the Debian package with CPack, unpacks it with dpkg -x into a temporary root and checks
# it as an installed system would see it: exactly the expected files, a Depends line from
# dpkg-shlibdeps naming qpdf's and Qt's libraries, the desktop entry and the AppStream metadata
# through their validators, both programs answering --version from the unpacked tree with the
# system's libraries, and manual pages that render without warnings and name every option that
# tessarn-batch --help shows.
#
# Usage: check-package.sh CPACK_CONFIG VERSION WORK_DIR
# WORK_DIR is emptied first and removed when every check passes.

set -u -o pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 CPACK_CONFIG VERSION WORK_DIR" >&2
    exit 2
fi
config=$1
version=$2
work=$3

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
fi
deb="$work/out/tessarn_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    ls "$work/out" >&2
    echo "FAIL: no $(basename "$deb")" >&2
    exit 1
fi

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessarn ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ -n "$(field Section)" ] || fail "no Section"
field Maintainer | grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
depends=$(field Depends)
for library in libc6 libstdc++6 libqpdf29 libqt6core6 libqt6gui6 libqt6widgets6 libqt6pdf6 \
    libqt6pdfwidgets6; do
    # Each entry is "name" or "name (version)", separated by ", ".
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$library" ||
        fail "Depends lacks $library: $depends"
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
usr/share/icons/hicolor/scalable/apps/tessarn.svg
usr/share/man/man1/tessarn-batch.1.gz
usr/share/man/man1/tessarn.1.gz
usr/share/metainfo/io.github.tessarn.tessarn.metainfo.xml"
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] ||
    fail "the package's files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual"))"

# The programs: executable, found through the system's library paths only (a build-tree RPATH
# would work here and nowhere else), and answering --version. The window answers it without a
# display.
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
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --version 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$program --version exited with $status"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
done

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
# desktop entry that is installed; its newest release is this version.
metainfo="$root/usr/share/metainfo/io.github.tessarn.tessarn.metainfo.xml"
if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.log")"
    appstreamcli validate-tree --no-net "$root" >"$work/appstream-tree.log" 2>&1 ||
        fail "appstreamcli validate-tree: $(cat "$work/appstream-tree.log")"
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d '"' -f 2)
    [ "$newest" = "$version" ] ||
        fail "the newest release in the metainfo is '$newest', not $version"
fi

# The manual pages render without a warning; tessarn-batch's names every option of --help.
for page in tessarn tessarn-batch; do
    file="$root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || continue
    gzip -t "$file" || fail "$page.1.gz is not gzip data"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
done
batch="$root/usr/bin/tessarn-batch"
page="$root/usr/share/man/man1/tessarn-batch.1.gz"
if [ -x "$batch" ] && [ -f "$page" ]; then
    rendered=$(MANWIDTH=1000 man -E ascii -l "$page" 2>/dev/null)
    options=$("$batch" --help | grep -Eo '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]*//' | sort -u)
    [ -n "$options" ] || fail "no options found in tessarn-batch --help"
    for option in $options; do
        grep -qF -- "$option" <<<"$rendered" || fail "the manual page lacks $option"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the unpacked package is in $root" >&2
    exit 1
fi
rm -rf "$work"
echo "tessarn_${version} package: files, control fields, programs, desktop entry, AppStream" \
    "metadata and manual pages checked"
