# SPDX-License-Identifier: Apache-2.0
# Bash completion for tessarn-batch: its options, the fixed values of --operation, --x-units,
# --y-units, --x-from and --y-from, folders for --output-dir and PDFs for the inputs. Installed
# as share/bash-completion/completions/tessarn-batch, where bash-completion loads it the first
# time tessarn-batch is completed. The value lists are the ones tessarn-batch accepts (its own
# refusal of a bad value lists them); tests/package/check-completion.sh compares the two.

_tessarn_batch()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --operation)
            COMPREPLY=($(compgen -W 'page-numbers main-link print-link' -- "$cur"))
            return
            ;;
        --x-units | --y-units)
            COMPREPLY=($(compgen -W 'twips points pixels characters inches millimeters
                centimeters himetric' -- "$cur"))
            return
            ;;
        --x-from)
            COMPREPLY=($(compgen -W 'left right center' -- "$cur"))
            return
            ;;
        --y-from)
            COMPREPLY=($(compgen -W 'top bottom center' -- "$cur"))
            return
            ;;
        -o | --output)
            _filedir pdf
            return
            ;;
        --output-dir)
            _filedir -d
            return
            ;;
        --inputs-from)
            _filedir
            [[ $cur == "" || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
        --report)
            _filedir json
            return
            ;;
        --link-action)
            COMPREPLY=($(compgen -W 'javascript goto' -- "$cur"))
            return
            ;;
        --text-colour)
            COMPREPLY=($(compgen -W 'black navy darkblue blue darkgreen green teal darkred red
                maroon purple gray dimgray' -- "$cur"))
            return
            ;;
        -j | --jobs | --from | --to | --pages | --x | --y | --toc-page | --link-text | --dpi | \
            --format | --start | --total | --text-size | --font)
            # A number, a page list, a caption, a format or a font family: nothing to offer.
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --version -q --quiet -v --verbose -o --output
            --output-dir --in-place --inputs-from -0 --null -j --jobs --report --operation
            --from --to --pages --x --x-units --x-from --y --y-units --y-from --toc-page
            --link-text --dpi --format --start --total --across-documents --text-size
            --text-colour --font --flatten --link-action' -- "$cur"))
        return
    fi

    _filedir pdf
} &&
    complete -F _tessarn_batch tessarn-batch
