#!/usr/bin/env bash
# man-commands.sh COMMAND SUBCOMMAND...: a help2man include section, COMMANDS,
# that gives every subcommand of COMMAND with its arguments and options as
# the subcommand's own --help states them, so that the manual page lists
# every option the command takes. Written to standard output.
set -eu
cmd=$1
shift
name=$(basename "$cmd")

# roff: a hyphen as \-, a backslash as \e, a leading dot or quote kept as text.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

echo "[COMMANDS]"
for sub in "$@"; do
    help=$("$cmd" "$sub" --help)
    usage=$(printf '%s\n' "$help" | sed -n 's/^Usage: //p' | head -n 1)
    echo ".SS \"$(printf '%s' "$usage" | sed 's/^[^ ]*\///' | roff)\""
    # The first line of the help says what the subcommand does.
    printf '%s\n' "$help" | head -n 1 | roff
    # Each argument and option: "  OPTION   description" in the Positionals
    # and Options blocks; --help itself is left out.
    printf '%s\n' "$help" | awk '
        function flush() { if (optname != "" && optname !~ /^-h,--help/) { print ".TP"; print optname; print text } optname = "" }
        /^(Positionals|Options):/ { block = 1; next }
        /^[^ ]/ { flush(); block = 0 }
        block && /^    / { sub(/^ +/, ""); text = (text == "" ? $0 : text " " $0); next }
        block && /^  [^ ]/ {
            flush()
            line = substr($0, 3)
            if (match(line, /  +/)) { optname = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH) }
            else { optname = line; text = "" }
        }
        END { flush() }' | while IFS= read -r l; do
            case $l in
                .TP) echo .TP ;;
                *) printf '%s\n' "$l" | roff ;;
            esac
        done
done
