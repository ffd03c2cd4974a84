# fish completion for tsrestore

set -l commands files dir schedule versions ls find diff days cat mount help
set -l restoring files dir schedule

function __tsrestore_folders_and_zips
    set -l token (commandline -ct)
    for path in "$token"*
        if test -d $path
            echo $path/
        else if string match -qi -- '*.zip' $path
            echo $path
        end
    end
end

# the days with runs of the backup folder on the line (not the target)
function __tsrestore_days
    set -l words (commandline -opc)
    for i in (seq 2 (count $words))
        if string match -q -- '-*' $words[$i]; or contains -- $words[(math $i - 1)] -t --target; or not test -d $words[$i]
            continue
        end
        tsrestore days -- $words[$i] 2>/dev/null | string replace -r ' .*' ''
        return
    end
end

complete -c tsrestore -f
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a files -d 'Restore single files'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a dir -d 'Restore a folder with its sub-folders'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a schedule -d 'Restore the latest versions of a scheduled backup'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a versions -d 'List the stored versions of a file'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a ls -d 'List what dir would restore, or a day of a schedule'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a find -d 'Find stored versions by pattern in every run'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a diff -d 'Compare what schedule restores for two days'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a days -d 'List the days on which runs hold files'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a cat -d 'Write one restored file to standard output'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a mount -d 'Show a scheduled backup as a read-only file system'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the usage of all or one command'
complete -c tsrestore -n '__fish_seen_subcommand_from help' -a "$commands"

# sources: files (also inside zip archives), folders and zip archives, backup folders
complete -c tsrestore -n '__fish_seen_subcommand_from files cat ls' -F
complete -c tsrestore -n '__fish_seen_subcommand_from dir' -a '(__tsrestore_folders_and_zips)'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions mount find diff days' -a '(__fish_complete_directories)'

# the options of the restoring commands (also offered before a command is given)
set -l restore_cond "not __fish_seen_subcommand_from versions ls find diff days cat mount help"
complete -c tsrestore -n $restore_cond -s t -l target -x -a '(__fish_complete_directories)' -d 'Folder to restore into'
complete -c tsrestore -n $restore_cond -l overwrite -x -a 'never older always' -d 'Overwrite policy'
complete -c tsrestore -n $restore_cond -l tolerance -x -d 'Seconds a source must be newer with --overwrite older'
complete -c tsrestore -n $restore_cond -l ignore-dst -d 'With --overwrite older, ignore a difference of one hour'
complete -c tsrestore -n $restore_cond -l keep-protected -d 'Leave write-protected targets alone'
complete -c tsrestore -n $restore_cond -l jobs -x -d 'Restore up to N files at once'
complete -c tsrestore -n $restore_cond -s y -l yes -d 'Answer Yes to every question'
complete -c tsrestore -n $restore_cond -s n -l dry-run -d 'List the decisions and write nothing'
complete -c tsrestore -n $restore_cond -l verify -d 'Read and check every file without writing'
complete -c tsrestore -n $restore_cond -s q -l quiet -d 'No progress line'
complete -c tsrestore -n "$restore_cond; or __fish_seen_subcommand_from versions ls find diff" -l no-unpack -d 'Keep .gz and .gze files packed'
complete -c tsrestore -n "$restore_cond; or __fish_seen_subcommand_from versions ls find diff days" -l json -d 'Print the result as JSON'
complete -c tsrestore -n "$restore_cond; or __fish_seen_subcommand_from cat mount" -l password-file -r -F -d 'Password from the first line of a file'
complete -c tsrestore -n "$restore_cond; or __fish_seen_subcommand_from cat mount" -l password-command -x -a '(__fish_complete_command)' -d 'Password from the first line a command prints'
complete -c tsrestore -s h -l help -d 'Show the usage text'
complete -c tsrestore -l version -d 'Show the program and library versions'
complete -c tsrestore -n '__fish_seen_subcommand_from cat' -l force -d 'Write to standard output also when it is a terminal'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls find' -l date -x -a '(__tsrestore_days)' -d 'Day as YYYY-MM-DD'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls mount find diff days' -l mask -x -d 'Run folders to search'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls mount find diff days' -l drive -x -d 'Drive folders inside each run'
complete -c tsrestore -n '__fish_seen_subcommand_from ls' -s R -l recursive -d 'The whole tree below SOURCE'
complete -c tsrestore -n '__fish_seen_subcommand_from find' -l newest -d 'Only the newest version of each path'
complete -c tsrestore -n '__fish_seen_subcommand_from find' -l oldest -d 'Only the oldest version of each path'
complete -c tsrestore -n '__fish_seen_subcommand_from diff' -l from -x -a '(__tsrestore_days)' -d 'The first day, YYYY-MM-DD'
complete -c tsrestore -n '__fish_seen_subcommand_from diff' -l to -x -a '(__tsrestore_days)' -d 'The second day, YYYY-MM-DD'

# choosing what to restore, and what a run says while it runs
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule ls find' -l include -x -d 'Restore only what matches'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule ls find' -l exclude -x -d 'Leave out what matches'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule ls find' -l ignore-case -d 'The patterns ignore letter case'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l strip-components -x -d 'Leave out the first N names of each restored path'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -s v -l verbose -d 'A line per file; twice: with the reason'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l json-lines -d 'One JSON object per event'
complete -c tsrestore -n '__fish_seen_subcommand_from files' -l files-from -r -F -d 'The sources, one a line (-: standard input)'
complete -c tsrestore -n '__fish_seen_subcommand_from files' -l null -d 'The list of --files-from is NUL-separated'
