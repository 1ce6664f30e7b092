# SPDX-License-Identifier: MIT
# Bash completion for dsf-generator, dsfgen and dsfscan. One file for the three programs: it
# is installed under each program's name, so that bash-completion finds it for whichever of
# them is completed first, and it then serves all three.

# Files under the word being completed whose names end in one of the given extensions (any
# letter case), and folders to go into; with no extension, every file.
_dsf_files()
{
    local cur=$1
    shift
    local IFS=$'\n'
    local -a found=()
    local name extension
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name || $# -eq 0 ]]; then
            found+=("$name")
            continue
        fi
        for extension in "$@"; do
            if [[ ${name,,} == *."$extension" ]]; then
                found+=("$name")
                break
            fi
        done
    done
    COMPREPLY=("${found[@]}")
    compopt -o filenames 2>/dev/null
}

_dsf_audio_files()
{
    _dsf_files "$1" wav flac ogg oga opus mp3 aiff aif aifc au caf w64 rf64 wv
}

_dsf_options()
{
    local cur=$1
    shift
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$*" -- "$cur"))
}

_dsfgen()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
    --phase) _dsf_options "$cur" in anti ;;
    --spread) _dsf_options "$cur" 20 25 30 35 40 45 50 ;;
    --pulse | --pause | --rate | --level) ;;
    -o | --output | --from) _dsf_files "$cur" dsf ;;
    --wav) _dsf_files "$cur" wav ;;
    *)
        if [[ $cur == -* ]]; then
            _dsf_options "$cur" -o --output --phase --spread --pulse --pause --wav --rate \
                --level --check --from --print-rows -h --help --version
        else
            _dsf_files "$cur" # the rows: any text file
        fi
        ;;
    esac
}

# The sound server's source names, as dsfscan lists them, that begin with $2, each after $1.
_dsf_sources()
{
    local prefix=$1 cur=$2 name
    local IFS=$'\n'
    for name in $(dsfscan --list-sources 2>/dev/null | cut -f1); do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$prefix$name")
    done
}

_dsfscan()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # --listen=SOURCE: bash splits the word at "=" where COMP_WORDBREAKS holds it, else not.
    if [[ $cur == --listen=* ]]; then
        _dsf_sources --listen= "${cur#--listen=}"
        return
    fi
    if [[ $cur == = && $prev == --listen ]]; then
        _dsf_sources "" ""
        return
    fi
    if ((COMP_CWORD > 1)) && [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --listen ]]; then
        _dsf_sources "" "$cur"
        return
    fi
    case $prev in
    --threshold | -j | --jobs | --rate | --start | --start-from-name | --max-actions | \
        --action-timeout | --lockout | --test-fire | --silence) return ;;
    --plot | --log | --expect | --report)
        # the picture (FILE.png or FILE.svg), the as-run log, the plan or the day's sheet
        _dsf_files "$cur"
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        _dsf_options "$cur" --json --all --threshold -j --jobs --plot --progress --no-progress \
            --listen --list-sources --log --rate --expect --start --start-from-name --report \
            --on-detection --on-missing --on-extra --on-silence --max-actions --action-timeout \
            --lockout --silence --test-fire -h --help --version
        return
    fi
    # The first argument that is no option is the script, the others are recordings.
    local i word arguments=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --threshold | -j | --jobs | --plot | --log | --rate | --expect | --start | \
            --start-from-name | --report | --max-actions | --action-timeout | --lockout | \
            --test-fire | --silence) ((i++)) ;;
        --on-detection | --on-missing | --on-extra | --on-silence)
            # the program and its arguments, up to the lone ;
            while ((i + 1 < COMP_CWORD)) && [[ ${COMP_WORDS[i]} != ";" && ${COMP_WORDS[i]} != '\;' ]]; do
                ((i++))
            done
            ;;
        -?*) ;;
        *) ((arguments++)) ;;
        esac
    done
    if ((arguments == 0)); then
        _dsf_files "$cur" dsf
    else
        _dsf_audio_files "$cur"
    fi
}

_dsf_generator()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $cur == -* ]]; then
        _dsf_options "$cur" -h --help --version
    else
        _dsf_files "$cur" dsf
    fi
}

complete -F _dsfgen dsfgen
complete -F _dsfscan dsfscan
complete -F _dsf_generator dsf-generator
