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
        --password-command)
            COMPREPLY=($(compgen -c -- "$cur"))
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
        --date | --from | --to)
            # the days with runs of the backup folder on the line (not the target)
            local j
            for ((j = 2; j < cword; j++)); do
                [[ ${words[j]} == -* || ${words[j - 1]} == @(-t|--target) || ! -d ${words[j]} ]] && continue
                COMPREPLY=($(compgen -W "$(tsrestore days -- "${words[j]}" 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
                break
            done
            return
            ;;
        --tolerance | --jobs | --mask | --drive)
            return
            ;;
    esac
    $split && return

    # the command is the first word that is not an option or an option's value
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -t | --target | --password-file | --password-command | --overwrite | --tolerance | --jobs | --date | --mask | --drive | --from | --to)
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
        # each command offers the options it takes
        local opts='--help --version'
        case $command in
            versions) opts+=' --json --no-unpack --date --mask --drive' ;;
            ls) opts+=' --json --recursive --no-unpack --date --mask --drive --include --exclude --ignore-case' ;;
            find) opts+=' --json --newest --oldest --ignore-case --no-unpack --date --mask --drive --include --exclude' ;;
            diff) opts+=' --json --from --to --no-unpack --mask --drive' ;;
            days) opts+=' --json --mask --drive' ;;
            cat) opts+=' --password-file --password-command --force' ;;
            mount) opts+=' --password-file --password-command --mask --drive' ;;
            help) ;;
            *)
                # files, dir, schedule and their prefixes, or no command yet
                opts+=' --target --overwrite --tolerance --ignore-dst --keep-protected
                    --no-unpack --password-file --password-command --jobs --yes --dry-run
                    --verify --json --quiet --include --exclude --ignore-case --strip-components
                    --verbose --json-lines'
                [[ $command == s* ]] && opts+=' --date --mask --drive'
                [[ $command == f* ]] && opts+=' --files-from --null'
                ;;
        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $command in
        "")
            COMPREPLY=($(compgen -W 'files dir schedule versions ls find diff days cat mount help' -- "$cur"))
            ;;
        help)
            COMPREPLY=($(compgen -W 'files dir schedule versions ls find diff days cat mount help' -- "$cur"))
            ;;
        f | fi | fil* | cat | ls)
            # a source may be a file, a folder, or run through a zip archive
            _filedir
            ;;
        d | di | dir*)
            # a folder, or a zip archive to restore whole
            _filedir zip
            ;;
        s* | v* | m* | find | diff | days)
            # the backup folder (and a mount point); a PATH or PATTERN inside the backup is not completed
            _filedir -d
            ;;
    esac
} &&
    complete -F _tsrestore tsrestore

# ex: filetype=sh
