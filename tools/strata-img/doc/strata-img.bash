# bash completion for strata-img: commands, their options, image kinds and the names stored in
# the image on the command line. The commands and options come from the tool's own help texts.
#
# Stored names are offered as the tool shows them (escapes such as \x00 included) and left to
# readline to quote (-o filenames), so that a name with a blank or a backslash reaches the tool
# as one word that finds that file.

_strata_img_words() {  # TOOL SECTION [COMMAND...]: the first word of each entry of a help section
    "$1" "${@:3}" --help 2>/dev/null | awk -v section="$2" '
        /^[A-Z][a-z]*:/ { on = ($0 == section) ; next }
        on && /^  [^ ]/ { print $1 }'
}

_strata_img_valued() {  # TOOL [COMMAND...]: the options that take a value (their line names a type)
    "$1" "${@:2}" --help 2>/dev/null | awk '
        /^[A-Z][a-z]*:/ { on = ($0 == "Options:") ; next }
        on && /^  -/ && $2 ~ /^[A-Z]+(:|$)/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

_strata_img_dequote() {  # WORD: what a word typed so far stands for, its quotes and backslashes taken away
    local w=$1 out="" c q="" j
    for ((j = 0; j < ${#w}; j++)); do
        c=${w:j:1}
        if [[ $q == "'" ]]; then
            [[ $c == "'" ]] && q="" || out+=$c
        elif [[ $c == '\' && ( -z $q || ${w:j+1:1} == [\"\\\$\`] ) ]]; then
            ((j++))
            out+=${w:j:1}
        elif [[ -z $q && ( $c == "'" || $c == '"' ) ]]; then
            q=$c
        elif [[ $q == '"' && $c == '"' ]]; then
            q=""
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

_strata_img() {
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local groups='^(mer|track|tags)$'
    # The command (and a group's subcommand, or help's topic) before the current word, the image
    # after them, and the --kind given; the value of an option is never the image.
    local -a path=()
    local image="" kind="" valued="" valued_for="-" i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            [[ $word == *=* ]] && continue
            if [[ $valued_for != "${path[*]}" ]]; then
                valued=$(_strata_img_valued "$tool" "${path[@]}")
                valued_for="${path[*]}"
            fi
            if grep -qxF -e "$word" <<<"$valued"; then
                ((i++))
                [[ ${COMP_WORDS[i]} == = ]] && ((i++))  # --kind=K, split at the '=' by bash
                [[ $word == --kind ]] && kind=${COMP_WORDS[i]}
            fi
            continue
        fi
        if [[ ${#path[@]} -eq 0 || ( ${#path[@]} -eq 1 && ( ${path[0]} =~ $groups || ${path[0]} == help ) ) ||
              ( ${#path[@]} -eq 2 && ${path[0]} == help && ${path[1]} =~ $groups ) ]]; then
            path+=("$word")
        elif [[ -z $image ]]; then
            image=$word
        fi
    done

    # Command words: the first one, a group's subcommand, and help's topics.
    local -a topic=()
    if [[ ${path[0]} == help ]]; then
        topic=("${path[@]:1}")
        if [[ ${#topic[@]} -eq 0 || ( ${#topic[@]} -eq 1 && ${topic[0]} =~ $groups ) ]]; then
            COMPREPLY=($(compgen -W "$(_strata_img_words "$tool" Subcommands: "${topic[@]}" | grep -vx help)" -- "$cur"))
        fi
        return 0
    fi
    if [[ $cur != -* && ( ${#path[@]} -eq 0 || ( ${#path[@]} -eq 1 && ${path[0]} =~ $groups ) ) ]]; then
        COMPREPLY=($(compgen -W "$(_strata_img_words "$tool" Subcommands: "${path[@]}")" -- "$cur"))
        return 0
    fi

    # The value of an option.
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    [[ $cur == = ]] && cur=""
    if [[ $prev == -* ]] && grep -qxF -e "$prev" <<<"$(_strata_img_valued "$tool" "${path[@]}")"; then
        case $prev in
            --kind)
                local kinds
                kinds=$("$tool" format --help 2>/dev/null | sed -n 's/.*--kind.*: \(floppy-.*\)/\1/p' | tr -d ',')
                COMPREPLY=($(compgen -W "$kinds" -- "$cur")) ;;
            --format) COMPREPLY=($(compgen -W "csv json" -- "$cur")) ;;
            -o|--output) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
            *) COMPREPLY=() ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_strata_img_words "$tool" Options: "${path[@]}" | tr ',' '\n')" -- "$cur"))
        return 0
    fi
    compopt -o filenames 2>/dev/null
    if [[ -z $image ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi

    # Past the image: stored names, and host files for the commands that take them; a new label
    # is the user's own.
    [[ ${path[0]} == label ]] && return 0
    image=$(_strata_img_dequote "$image")
    [[ $image == "~/"* ]] && image=$HOME/${image#"~/"}
    local typed name
    typed=$(_strata_img_dequote "$cur")
    COMPREPLY=()
    # ls -b: each file's name in the escaped form, one a line.
    while IFS= read -r name; do
        [[ ${name,,} == "${typed,,}"* ]] && COMPREPLY+=("$name")
    done < <("$tool" ls -b ${kind:+--kind "$kind"} "$image" 2>/dev/null)
    case ${path[0]} in
        put|get|import|export|mer|track)
            local IFS=$'\n'
            COMPREPLY+=($(compgen -f -- "$typed")) ;;
    esac
    return 0
}
complete -F _strata_img strata-img
