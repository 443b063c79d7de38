#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Runs every command example of the README and of tessarn-batch's manual page, so that none can
# rot: the README's code blocks (lines indented by four spaces) and the blocks of the manual
# page's EXAMPLES section as man renders them. A command is a line, with the lines after it
# while it ends in "\" or "|". Each command runs on its own, as a reader would try it: with bash,
# in a fresh folder that holds the small PDFs the examples name (report.pdf, book.pdf, form.pdf,
# a.pdf, b.pdf, c.pdf, thesis.pdf, and scans/ and set/ with two each), with tessarn-batch on the PATH and as
# build/bin/tessarn-batch. It must exit 0, and every PDF in the folder must then pass
# qpdf --check.
#
# Blocks that cannot run here are skipped whole, each for the reason in SKIPPED below; an entry
# that no block matches fails the check, so that the list cannot go stale.
#
# Usage: check-examples.sh README TESSARN_BATCH_PAGE TESSARN_BATCH
# TESSARN_BATCH_PAGE is the manual page as built (with its version filled in).
# Exit status 0 when every example ran, 1 otherwise, 2 for bad usage.

set -u -o pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 README TESSARN_BATCH_PAGE TESSARN_BATCH" >&2
    exit 2
fi
readme=$1
page=$2
batch=$3

# What a block holds | why it is not run.
SKIPPED=(
    "make run|starts the window of this build"
    "make test|runs this very test suite"
    "make package|builds the package, which tst_package does and checks"
    "apt-get install|installs the package on this machine"
    "parallel -0 --sshlogin|needs other hosts, reached over ssh"
    "sbatch|needs a Slurm cluster"
)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The examples' PDFs: pages of US Letter, written with correct cross-reference offsets, then
# put together by qpdf.
onePage="$work/one.pdf"
{
    objects=("<< /Type /Catalog /Pages 2 0 R >>" "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
    body=$'%PDF-1.4\n'
    offsets=()
    for i in "${!objects[@]}"; do
        offsets+=("${#body}")
        body+="$((i + 1)) 0 obj"$'\n'"${objects[i]}"$'\nendobj\n'
    done
    xref=${#body}
    body+=$'xref\n0 4\n0000000000 65535 f \n'
    for offset in "${offsets[@]}"; do
        body+="$(printf '%010d 00000 n ' "$offset")"$'\n'
    done
    body+=$'trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n'"$xref"$'\n%%EOF\n'
    printf '%s' "$body" >"$onePage"
}
fixtures="$work/fixtures"
mkdir -p "$fixtures/scans" "$fixtures/set" "$fixtures/build/bin" "$work/bin"
pages() { # count file
    local list
    list=$(seq -s , "$1" | sed 's/[0-9]*/1/g')
    qpdf --deterministic-id --empty --pages "$onePage" "$list" -- "$2"
}
for made in "3 report.pdf" "3 book.pdf" "6 form.pdf" "2 a.pdf" "1 b.pdf" "1 c.pdf" \
    "4 thesis.pdf" "2 scans/first.pdf" "1 scans/second.pdf" "2 set/one.pdf" "1 set/two.pdf"; do
    set -- $made
    pages "$1" "$fixtures/$2" || {
        echo "FAIL: qpdf could not make the fixture $2" >&2
        exit 1
    }
done
ln -s "$(cd "$(dirname "$batch")" && pwd)/$(basename "$batch")" "$fixtures/build/bin/tessarn-batch"
ln -s "$(cd "$(dirname "$batch")" && pwd)/$(basename "$batch")" "$work/bin/tessarn-batch"

# The blocks of text: lines indented by more than minimum spaces, a block ending at the first
# line that is not. Writes one file per command into folder: name <source>-<block>-<command>,
# and a file <source>-<block>.block with the block's text.
split_commands() { # source-name minimum folder
    local name=$1 minimum=$2 folder=$3 line block=0 command=0 inBlock=0 continued=0 current=""
    while IFS= read -r line || [ -n "$line" ]; do
        local indent=${line%%[! ]*}
        if [ -n "${line// /}" ] && [ "${#indent}" -gt "$minimum" ]; then
            if [ "$inBlock" -eq 0 ]; then
                block=$((block + 1))
                command=0
                inBlock=1
            fi
            echo "$line" >>"$folder/$name-$block.block"
            if [ "$continued" -eq 0 ]; then
                command=$((command + 1))
                current="$folder/$name-$block-$command"
            fi
            echo "$line" >>"$current"
            case $line in
            *\\ | *\|) continued=1 ;;
            *) continued=0 ;;
            esac
        else
            inBlock=0
            continued=0
        fi
    done
}

examples="$work/examples"
mkdir "$examples"
split_commands readme 3 "$examples" <"$readme"
# The EXAMPLES section as man renders it: its prose at 7 spaces, the commands further in.
MANWIDTH=200 man -E ascii -l "$page" 2>"$work/man.err" | sed -n '/^EXAMPLES$/,/^[A-Z]/p' |
    split_commands manual 7 "$examples"

for source in readme manual; do
    if ! ls "$examples/$source"-*-* >/dev/null 2>&1; then
        fail "no command examples found in the $source; the extraction no longer fits it"
    fi
done

# Skipped blocks, with every reason that applies; each entry must match a block.
declare -A skippedBlock
for entry in "${SKIPPED[@]}"; do
    pattern=${entry%%|*}
    matched=0
    for block in "$examples"/*.block; do
        if grep -qF -- "$pattern" "$block"; then
            matched=1
            skippedBlock[${block%.block}]+="${skippedBlock[${block%.block}]:+; }${entry#*|}"
        fi
    done
    [ "$matched" -eq 1 ] || fail "no example holds '$pattern' any more: remove it from SKIPPED"
done
for block in "${!skippedBlock[@]}"; do
    echo "skipped (${skippedBlock[$block]}):"
    sed 's/^/    /' "$block.block"
done

ran=0
for command in $(cd "$examples" && ls | grep -v '\.block$' | LC_ALL=C sort -V); do
    block="$examples/${command%-*}"
    [ -n "${skippedBlock[$block]:-}" ] && continue
    folder="$work/run/$command"
    mkdir -p "$work/run"
    cp -a "$fixtures" "$folder"
    (cd "$folder" && PATH="$work/bin:$PATH" timeout 120 bash -e -o pipefail "$examples/$command" \
        </dev/null >"$work/$command.out" 2>"$work/$command.err")
    status=$?
    ran=$((ran + 1))
    if [ "$status" -ne 0 ]; then
        fail "the example exited with $status:
$(cat "$examples/$command")
$(cat "$work/$command.out" "$work/$command.err")"
        continue
    fi
    while IFS= read -r -d '' pdf; do
        problems=$(qpdf --check "$pdf" 2>&1) ||
            fail "after the example
$(cat "$examples/$command")
${pdf#"$folder"/} fails qpdf --check: $problems"
    done < <(find "$folder" -name '*.pdf' -type f -print0)
    echo "ran:"
    sed 's/^/    /' "$examples/$command"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures example check(s) failed" >&2
    exit 1
fi
echo "$ran command examples of the README and the manual page ran"
