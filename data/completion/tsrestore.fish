# fish completion for tsrestore

set -l commands files dir schedule versions ls cat mount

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

complete -c tsrestore -f
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a files -d 'Restore single files'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a dir -d 'Restore a folder with its sub-folders'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a schedule -d 'Restore the latest versions of a scheduled backup'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a versions -d 'List the stored versions of a file'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a ls -d 'List what schedule would restore for a day'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a cat -d 'Write one restored file to standard output'
complete -c tsrestore -n "not __fish_seen_subcommand_from $commands" -a mount -d 'Show a scheduled backup as a read-only file system'

# sources: files (also inside zip archives), folders and zip archives, backup folders
complete -c tsrestore -n '__fish_seen_subcommand_from files cat' -F
complete -c tsrestore -n '__fish_seen_subcommand_from dir' -a '(__tsrestore_folders_and_zips)'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls mount' -a '(__fish_complete_directories)'

complete -c tsrestore -s t -l target -x -a '(__fish_complete_directories)' -d 'Folder to restore into'
complete -c tsrestore -l overwrite -x -a 'never older always' -d 'Overwrite policy'
complete -c tsrestore -l tolerance -x -d 'Seconds a source must be newer with --overwrite older'
complete -c tsrestore -l ignore-dst -d 'With --overwrite older, ignore a difference of one hour'
complete -c tsrestore -l keep-protected -d 'Leave write-protected targets alone'
complete -c tsrestore -l no-unpack -d 'Keep .gz and .gze files packed'
complete -c tsrestore -l password-file -r -F -d 'Password from the first line of a file'
complete -c tsrestore -s y -l yes -d 'Answer Yes to every question'
complete -c tsrestore -s n -l dry-run -d 'List the decisions and write nothing'
complete -c tsrestore -l verify -d 'Read and check every file without writing'
complete -c tsrestore -l json -d 'Print one JSON object with the result'
complete -c tsrestore -s q -l quiet -d 'No progress line'
complete -c tsrestore -s h -l help -d 'Show the usage text'
complete -c tsrestore -l version -d 'Show the program and library versions'
complete -c tsrestore -n '__fish_seen_subcommand_from cat' -l force -d 'Write to standard output also when it is a terminal'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls mount' -l date -x -d 'Day as YYYY-MM-DD'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls mount' -l mask -x -d 'Run folders to search'
complete -c tsrestore -n '__fish_seen_subcommand_from schedule versions ls mount' -l drive -x -d 'Drive folders inside each run'

# choosing what to restore, and what a run says while it runs
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l include -x -d 'Restore only what matches'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l exclude -x -d 'Leave out what matches'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l ignore-case -d 'The patterns ignore letter case'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l strip-components -x -d 'Leave out the first N names of each restored path'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -s v -l verbose -d 'A line per file; twice: with the reason'
complete -c tsrestore -n '__fish_seen_subcommand_from files dir schedule' -l json-lines -d 'One JSON object per event'
complete -c tsrestore -n '__fish_seen_subcommand_from files' -l files-from -r -F -d 'The sources, one a line (-: standard input)'
complete -c tsrestore -n '__fish_seen_subcommand_from files' -l null -d 'The list of --files-from is NUL-separated'
