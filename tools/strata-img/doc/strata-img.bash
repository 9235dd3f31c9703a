# bash completion for strata-img: commands, their options, image kinds and the stored names of
# the image on the command line. The commands and options come from the tool's own help texts.

_strata_img_words() {  # the first word of each line of a help section ("Subcommands:", "Options:")
    "$1" "${@:3}" --help 2>/dev/null | awk -v section="$2" '
        /^[A-Z][a-z]*:/ { on = ($0 == section) ; next }
        on && /^  [^ ]/ { print $1 }'
}

_strata_img() {
    local cur prev tool=${COMP_WORDS[0]}
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # The command (and a group's subcommand) before the current word; the image after them.
    local -a path=()
    local image="" i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -* ]] && continue
        if [[ ${#path[@]} -eq 0 || ( ${#path[@]} -eq 1 && ${path[0]} =~ ^(mer|track|tags)$ ) ]]; then
            path+=("$word")
        elif [[ -z $image ]]; then
            image=$word
        fi
    done
    if [[ ${#path[@]} -eq 0 || ( ${#path[@]} -eq 1 && ${path[0]} =~ ^(mer|track|tags)$ && $COMP_CWORD -eq 2 ) ]]; then
        if [[ $cur != -* ]]; then
            COMPREPLY=($(compgen -W "$(_strata_img_words "$tool" Subcommands: "${path[@]}")" -- "$cur"))
            return
        fi
    fi
    local options
    options=$(_strata_img_words "$tool" Options: "${path[@]}" | tr ',' '\n')
    if [[ $prev == --kind ]]; then
        local kinds
        kinds=$("$tool" format --help 2>/dev/null | sed -n 's/.*--kind.*: \(floppy-.*\)/\1/p' | tr -d ',')
        COMPREPLY=($(compgen -W "$kinds" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -z $image ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    # Past the image: stored names, and host files for the commands that take them; a new label
    # is the user's own.
    [[ ${path[0]} == label ]] && return
    local names
    names=$("$tool" ls "$image" 2>/dev/null | awk '($3 ~ /^bytes?$/ || $2 == "?") && $1 != "" { print $1 }')
    COMPREPLY=($(compgen -W "$names" -- "$cur"))
    case ${path[0]} in
        put|get|import|export|mer|track) COMPREPLY+=($(compgen -f -- "$cur")) ;;
    esac
}
complete -o filenames -F _strata_img strata-img
