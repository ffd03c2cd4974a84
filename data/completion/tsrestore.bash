# bash completion for tsrestore                           -*- shell-script -*-

_tsrestore()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -t | --target)
            _filedir -d
            return
            ;;
        --password-file)
            _filedir
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --include | --exclude | --strip-components)
            return
            ;;
        --overwrite)
            COMPREPLY=($(compgen -W 'never older always' -- "$cur"))
            return
            ;;
        --tolerance | --jobs | --date | --mask | --drive)
            return
            ;;
    esac
    $split && return

    # the command is the first word that is not an option or an option's value
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -t | --target | --password-file | --overwrite | --tolerance | --jobs | --date | --mask | --drive)
                ((i++))
                ;;
            --include | --exclude | --files-from | --strip-components)
                ((i++))
                ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local opts='--target --overwrite --tolerance --ignore-dst --keep-protected
            --no-unpack --password-file --jobs --yes --dry-run --verify --json --quiet
            --help --version'
        [[ $command == @(s|v|l|m)* ]] && opts+=' --date --mask --drive'
        [[ $command == c* ]] && opts+=' --force'
        # choosing what to restore, and what a run says while it runs
        [[ $command == @(f|d|s)* ]] && opts+=' --include --exclude --ignore-case --strip-components
            --verbose --json-lines'
        [[ $command == f* ]] && opts+=' --files-from --null'
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $command in
        "")
            COMPREPLY=($(compgen -W 'files dir schedule versions ls cat mount' -- "$cur"))
            ;;
        f* | c*)
            # a source may be a file or run through a zip archive
            _filedir
            ;;
        d*)
            # a folder, or a zip archive to restore whole
            _filedir zip
            ;;
        s* | v* | l* | m*)
            # the backup folder (and a mount point); a PATH inside the backup is not completed
            _filedir -d
            ;;
    esac
} &&
    complete -F _tsrestore tsrestore

# ex: filetype=sh
