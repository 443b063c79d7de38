#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that docs/ARCHITECTURE.md names only what exists, and that the README points to it.
#
#   check-architecture.sh [REPO_ROOT [DOCUMENT]]   (defaults: this checkout, docs/ARCHITECTURE.md)
#   check-architecture.sh --self-test              shows that a missing name makes it fail
#
# Every `backticked` token of the document is looked at once:
#   - a token with a space, or starting with "-", is a command or an option: not checked;
#   - a path (it holds a "/" or ends in a file extension) must exist under the repository root,
#     or under src/ as the sources' includes write it ("automation/Display.h"); a trailing "/"
#     asks for a folder; "<...>" and "*" are patterns that must match at least one file
#     ("tests/<layer>/tst_*.cpp");
#   - a name (`ConvertToPoints`, `Session::run`, `ValidateInputs()`) must occur as a whole word
#     in the code of src/ or tests/, comments and string literals left out; a qualified name
#     either as written or, when it is declared inside its class or namespace, in a file that
#     declares that scope and holds every part.
# Names of other systems (Windows calls, tools) are written in the document without backticks.
# Exit status 0 when everything is found, 1 listing what is missing, 2 for bad usage.

# The backticks in single quotes are the document's markup, not command substitutions.
# shellcheck disable=SC2016
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Where names are looked for: the code of src/ and tests/ (without this check), with comments and
# string literals taken out, so that a name that only a comment still mentions counts as gone.
# Made once per check, in a folder of its own.
code_copy() { # root destination
    local root="$1" dest="$2" file
    while IFS= read -r file; do
        mkdir -p "$dest/$(dirname "$file")"
        case "$file" in
        *.h | *.cpp)
            sed -E 's/"([^"\\]|\\.)*"/""/g; s#/\*([^*]|\*+[^*/])*\*+/##g; s#//.*$##' \
                "$root/$file" >"$dest/$file"
            ;;
        *) sed -E 's/#.*$//' "$root/$file" >"$dest/$file" ;;
        esac
    done < <(cd "$root" && find src tests -path tests/docs -prune -o -type f \
        \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt -o -name '*.cmake' \) -print)
}

search_word() { # word-or-literal
    grep -rqFw -e "$1" "$code"
}

# Every file of the code that holds word, one per line.
files_with_word() { # word
    grep -rlFw -e "$1" "$code"
}

qualified_found() { # A::B::c
    local name="$1"
    search_word "$name" && return 0
    # A suffix written out (Session::run for batch::Session::run).
    local rest="${name#*::}"
    while [[ "$rest" == *::* ]]; do
        search_word "$rest" && return 0
        rest="${rest#*::}"
    done
    # Declared inside its scope: a file that declares the class, struct, enum or namespace the
    # last part belongs to, and holds every part.
    local -a parts
    IFS=' ' read -r -a parts <<<"${name//::/ }"
    local scope="${parts[-2]}" file part all
    while IFS= read -r file; do
        grep -qE "(class|struct|enum|namespace)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*::)*$scope\b" \
            "$file" || continue
        all=1
        for part in "${parts[@]}"; do
            grep -qFw -e "$part" "$file" || { all=0; break; }
        done
        [[ $all == 1 ]] && return 0
    done < <(files_with_word "${parts[-1]}")
    return 1
}

path_found() { # root path
    local root="$1" path="$2" base
    for base in "$root" "$root/src"; do
        if [[ "$path" == *"<"*">"* || "$path" == *"*"* ]]; then
            local pattern
            pattern="$(sed -E 's/<[^>]*>/*/g' <<<"$path")"
            compgen -G "$base/$pattern" >/dev/null && return 0
        elif [[ "$path" == */ ]]; then
            [[ -d "$base/$path" ]] && return 0
        else
            [[ -e "$base/$path" ]] && return 0
        fi
    done
    return 1
}

check() { # root document
    local root="$1" doc="$2"
    if [[ ! -f "$doc" ]]; then
        echo "missing: the document $doc"
        return 1
    fi
    local -a missing=()
    local token checked=0 code
    local extensions='\.(h|cpp|cmake|txt|md|sh|json|py|mjs|in|1|desktop|xml|svg|pdf|supp)$'
    code="$(mktemp -d)" || return 2
    code_copy "$root" "$code"
    while IFS= read -r token; do
        [[ -z "$token" || "$token" == *" "* || "$token" == -* ]] && continue
        token="${token%[&*]}" # a reference or pointer type: `Prompts&`
        if [[ "$token" == */* || "$token" =~ $extensions ]]; then
            path_found "$root" "$token" || missing+=("path $token")
        elif [[ "$token" =~ ^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*(\(\))?$ ]]; then
            local name="${token%()}"
            if [[ "$name" == *::* ]]; then
                qualified_found "$name" || missing+=("name $token")
            else
                search_word "$name" || missing+=("name $token")
            fi
        else
            continue
        fi
        checked=$((checked + 1))
    done < <(grep -oE '`[^`]+`' "$doc" | sed -E 's/^`(.*)`$/\1/' | LC_ALL=C sort -u)

    rm -rf "$code"

    local readme="$root/README.md" relative="${doc#"$root"/}"
    if ! grep -qF "$relative" "$readme" 2>/dev/null; then
        missing+=("README.md does not point to $relative")
    fi

    if ((${#missing[@]} > 0)); then
        echo "$relative names what does not exist:"
        printf '  %s\n' "${missing[@]}"
        return 1
    fi
    echo "$relative: all $checked paths and names found"
}

self_test() {
    local tmp
    tmp="$(mktemp -d)" || return 2
    trap 'rm -rf "$tmp"' RETURN
    mkdir -p "$tmp/src/batch" "$tmp/tests/batch" "$tmp/docs"
    cat >"$tmp/src/batch/Session.h" <<'CODE'
namespace batch {
// Gone() and walk() were removed; "Quoted" is a text.
class Session {
    void run();
    const char* title = "Quoted";
};
}
CODE
    printf 'void Helper() { batch::Session s; bool runs = true; }\n' \
        >"$tmp/tests/batch/tst_helper.cpp"
    printf 'See docs/MAP.md.\n' >"$tmp/README.md"
    cat >"$tmp/docs/MAP.md" <<'DOC'
Found: `src/batch/Session.h`, `batch/Session.h`, `src/batch/`, `tests/<layer>/tst_*.cpp`,
`batch::Session::run`, `Session::run()`, `Session&`, `Helper`, `make test`, `--help`.
Missing: `src/batch/Gone.h`, `src/nowhere/`, `tests/<layer>/bench_*.cpp`, `NoSuchName`,
`Session::walk`, `batch::Nowhere::run`, `Session::runs` (a word of another file only),
and what only a comment or a string holds: `Gone()`, `Quoted`.
DOC
    local out status
    out="$(check "$tmp" "$tmp/docs/MAP.md")"
    status=$?
    local expected="docs/MAP.md names what does not exist:
  name Gone()
  name NoSuchName
  name Quoted
  name Session::runs
  name Session::walk
  name batch::Nowhere::run
  path src/batch/Gone.h
  path src/nowhere/
  path tests/<layer>/bench_*.cpp"
    if [[ $status -ne 1 || "$out" != "$expected" ]]; then
        echo "self-test: expected status 1 and"
        echo "$expected"
        echo "got status $status and"
        echo "$out"
        return 1
    fi
    # A README that does not point to the document fails too, even when every name is found.
    printf 'Found: `src/batch/Session.h`.\n' >"$tmp/docs/MAP.md"
    printf 'No pointer here.\n' >"$tmp/README.md"
    out="$(check "$tmp" "$tmp/docs/MAP.md")"
    status=$?
    if [[ $status -ne 1 || "$out" != *"README.md does not point to docs/MAP.md"* ]]; then
        echo "self-test: a README without the pointer passed (status $status): $out"
        return 1
    fi
    echo "self-test: missing paths, names and the README pointer are reported"
}

case "${1:-}" in
--self-test)
    self_test
    exit $?
    ;;
-*)
    echo "usage: $0 [REPO_ROOT [DOCUMENT]] | --self-test" >&2
    exit 2
    ;;
esac

root="$(cd "${1:-$here/../..}" && pwd)" || exit 2
check "$root" "${2:-$root/docs/ARCHITECTURE.md}"
