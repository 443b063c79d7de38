#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Checks tessarn-batch's bash completion as a shell user meets it: an interactive bash with
# bash-completion loads it from the folder it is installed in, the first time tessarn-batch is
# completed, and then offers
#   - every option that tessarn-batch --help lists, for a word that starts with "-";
#   - for --operation, --x-units, --y-units, --x-from and --y-from exactly the values tessarn-batch
#     accepts, taken from its own refusal of a bad value ("--x-from: up not in {left,...}"), with
#     the value after a space or after "=", and only those that start with a word begun;
#   - PDFs and folders for an input, folders only for --output-dir.
#
# Usage: check-completion.sh SHARE_DIR TESSARN_BATCH
# SHARE_DIR is where bash-completion/completions/tessarn-batch was installed (usr/share of the
# unpacked package). Exit status 0 when every check passes, 1 otherwise.

set -u -o pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 SHARE_DIR TESSARN_BATCH" >&2
    exit 2
fi
share=$(cd "$1" && pwd) || exit 2
batch=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
    echo "FAIL: $loader is missing: install bash-completion" >&2
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Files to complete: a PDF, a folder and a file that is neither.
mkdir "$work/files" "$work/files/scans" "$work/user"
touch "$work/files/report.pdf" "$work/files/notes.txt"
# The shell's start-up file: bash-completion looks in XDG_DATA_DIRS, and in nothing of the user's.
cat >"$work/bashrc" <<EOF
export XDG_DATA_DIRS='$share'
export BASH_COMPLETION_USER_DIR='$work/user'
source '$loader'
# The words of a command line being completed, as bash splits it (an "=" is a word of its own),
# the last one the word under the cursor; prints what the completion offers, one a line, sorted.
offered() {
    COMP_WORDS=("\$@")
    COMP_CWORD=\$((\$# - 1))
    COMP_LINE=\$1
    local i
    for ((i = 1; i < \$#; i++)); do
        if [[ \${COMP_WORDS[i]} == = || \${COMP_WORDS[i - 1]} == = ]]; then
            COMP_LINE+=\${COMP_WORDS[i]}
        else
            COMP_LINE+=" \${COMP_WORDS[i]}"
        fi
    done
    COMP_POINT=\${#COMP_LINE}
    COMPREPLY=()
    local previous=\${COMP_WORDS[COMP_CWORD - 1]}
    \$function tessarn-batch "\${COMP_WORDS[COMP_CWORD]}" "\$previous"
    printf '%s\n' "\${COMPREPLY[@]}" | LC_ALL=C sort
}
EOF

# Runs the commands in an interactive bash started as above, in the folder of files.
interactive() {
    (cd "$work/files" && bash --rcfile "$work/bashrc" -ic "$1" </dev/null 2>"$work/bash.err")
}

# Nothing is loaded before tessarn-batch is first completed; then its function is.
if interactive 'complete -p tessarn-batch' >/dev/null; then
    fail "a completion for tessarn-batch was there before bash-completion loaded one"
fi
registered=$(interactive '__load_completion tessarn-batch && complete -p tessarn-batch')
function=$(sed -n 's/^complete .*-F \([^ ]*\) .*tessarn-batch$/\1/p' <<<"$registered")
if [ -z "$function" ]; then
    echo "FAIL: bash-completion did not load a completion for tessarn-batch from" \
        "$share/bash-completion/completions: '$registered' $(cat "$work/bash.err")" >&2
    exit 1
fi

# What the completion offers for the words given (the last one being completed).
complete_words() {
    local words="" word
    for word in "$@"; do
        words+=" $(printf '%q' "$word")"
    done
    interactive "__load_completion tessarn-batch; function=$function; offered$words"
}

# The values tessarn-batch accepts for option, in lower case, sorted, one a line.
accepted() { # option
    local said
    said=$("$batch" report.pdf -o out.pdf --operation page-numbers "$1" not-a-value 2>&1)
    sed -n 's/.* not in {\(.*\)}$/\1/p' <<<"$said" | tr ',' '\n' | tr '[:upper:]' '[:lower:]' |
        LC_ALL=C sort
}

# Every option of --help (the names at the start of its option lines), offered for "-".
options=$("$batch" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//' | tr ',' '\n' |
    awk '{ print $1 }' | LC_ALL=C sort -u)
offeredOptions=$(complete_words tessarn-batch -)
[ -n "$options" ] || fail "no options found in tessarn-batch --help"
missing=$(LC_ALL=C comm -23 <(echo "$options") <(echo "$offeredOptions"))
[ -z "$missing" ] || fail "options of --help that are not completed: $(echo $missing)"
extra=$(LC_ALL=C comm -13 <(echo "$options") <(echo "$offeredOptions"))
[ -z "$extra" ] || fail "completed options that --help does not list: $(echo $extra)"
[ "$(complete_words tessarn-batch --x-u)" = --x-units ] ||
    fail "--x-u completes to '$(complete_words tessarn-batch --x-u)', not --x-units"

for option in --operation --x-units --y-units --x-from --y-from; do
    values=$(accepted "$option")
    if [ -z "$values" ]; then
        fail "tessarn-batch did not list the values of $option when refusing one"
        continue
    fi
    got=$(complete_words tessarn-batch report.pdf "$option" "")
    [ "$got" = "$values" ] ||
        fail "$option completes to '$(echo $got)', but tessarn-batch accepts '$(echo $values)'"
    got=$(complete_words tessarn-batch "$option" = "")
    [ "$got" = "$values" ] || fail "$option= completes to '$(echo $got)', not '$(echo $values)'"
    # The values that start with the first letter of the first one.
    first=$(head -n 1 <<<"$values")
    begun=$(grep "^${first:0:1}" <<<"$values")
    got=$(complete_words tessarn-batch "$option" "${first:0:1}")
    [ "$got" = "$begun" ] ||
        fail "$option ${first:0:1} completes to '$(echo $got)', not '$(echo $begun)'"
done

got=$(complete_words tessarn-batch "")
[ "$got" = "$(printf 'report.pdf\nscans')" ] ||
    fail "an input completes to '$(echo $got)', not the PDF and the folder"
got=$(complete_words tessarn-batch report.pdf --output-dir "")
[ "$got" = scans ] || fail "--output-dir completes to '$(echo $got)', not the folder only"

if [ "$failures" -ne 0 ]; then
    echo "$failures completion check(s) failed" >&2
    exit 1
fi
echo "bash completion: loaded from $share, options, values of the fixed-value options and files"
