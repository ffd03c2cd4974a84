#!/bin/sh
# The shell completion for tsrestore loads in its shell and answers with the
# commands, the --overwrite values, folders for --target, files for
# --password-file, folders and zip archives for dir, and to each command the
# options it takes.
set -eu
shell=$1
file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
test -s "$file" || { echo "missing: $file"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# the days of a backup come from "tsrestore days": a stand-in knows those of "backup"
mkdir bin work
cat > bin/tsrestore <<'EOF'
#!/bin/sh
[ "$*" = "days -- backup" ] && printf '2024-03-09  1 run\n2024-03-05  2 runs\n'
exit 0
EOF
chmod +x bin/tsrestore
PATH=$dir/bin:$PATH
export PATH
cd work
mkdir backup
touch archive.zip notes.txt
fail=0

# expect LINE WORDS...: completing the command line LINE (the last word is
# the one being completed) offers exactly WORDS, in any order (none: nothing)
expect() {
  line=$1
  shift
  want=''
  [ $# -gt 0 ] && want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  case $shell in
    bash)
      got=$(bash -c '
        . /usr/share/bash-completion/bash_completion
        . "$1"
        shift
        COMP_LINE=$1
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tsrestore
        printf "%s\n" "${COMPREPLY[@]}"' _ "$file" "$line")
      ;;
    fish)
      got=$(fish -c 'source $argv[1]; complete -C $argv[2] | string replace -r "\t.*" "" | string replace -r "^--[a-z-]+=" ""; true' "$file" "$line")
      ;;
  esac
  got=$(printf '%s\n' "$got" | sed 's|/$||' | grep -v '^$' | sort | tr '\n' ' ' || true)
  if [ "$got" != "$want" ]; then
    echo "'$line': got '$got', want '$want'"
    fail=1
  fi
}

case $shell in
  bash | fish)
    expect "tsrestore " dir files schedule versions ls find diff days cat mount help
    expect "tsrestore help d" dir diff days
    expect "tsrestore schedule backup --date " 2024-03-09 2024-03-05
    expect "tsrestore diff backup --from 2024-03-09 --to 2024-03-0" 2024-03-09 2024-03-05
    expect "tsrestore schedule -t backup --date "
    expect "tsrestore days --j" --json
    expect "tsrestore dir --jo" --jobs
    expect "tsrestore dir --password-c" --password-command
    expect "tsrestore ls --r" --recursive
    expect "tsrestore ls --ta"
    expect "tsrestore ls n" notes.txt
    expect "tsrestore versions --ov"
    expect "tsrestore find --n" --newest --no-unpack
    expect "tsrestore find " backup
    expect "tsrestore diff --f" --from
    expect "tsrestore cat --password-" --password-file --password-command
    expect "tsrestore cat n" notes.txt
    expect "tsrestore cat --fo" --force
    expect "tsrestore mount " backup
    expect "tsrestore ls --ma" --mask
    expect "tsrestore sch" schedule
    expect "tsrestore dir --overwrite " always never older
    expect "tsrestore dir --overwrite=n" never
    expect "tsrestore dir -t " backup
    expect "tsrestore files --password-file n" notes.txt
    expect "tsrestore dir " archive.zip backup
    expect "tsrestore --yes files n" notes.txt
    expect "tsrestore schedule --ma" --mask
    expect "tsrestore dir --exc" --exclude
    expect "tsrestore files --files-from n" notes.txt
    expect "tsrestore files --files" --files-from
    expect "tsrestore schedule --strip" --strip-components
    expect "tsrestore dir --json-" --json-lines
    expect "tsrestore dir --exclude '*.tmp' " archive.zip backup
    ;;
  zsh)
    # no non-interactive way to drive zsh's completion system: the file
    # must parse and define its function when autoloaded
    zsh -n "$file"
    zsh -fc 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"; (( $+_comps[tsrestore] ))' \
      _ "$(dirname "$file")" "$dir" || { echo "compinit does not bind _tsrestore to tsrestore"; fail=1; }
    ;;
  *)
    echo "unknown shell $shell"
    exit 2
    ;;
esac
exit $fail
