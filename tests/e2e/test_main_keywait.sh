#!/usr/bin/env bash
# End to end, at a real terminal (tmux): after the dialogue the program waits
# for one key press, not for the newline that ended the last answer and not
# for a whole line, and puts the terminal's settings back afterwards.
# There is no display here, so the key press leads straight to the window
# failing to open (status 255): that is how the test sees it went on.
# Usage: test_main_keywait.sh PATH-TO-TAVRO
set -u
TAVRO=$(readlink -f "$1")
WAIT_LIMIT=20   # s: longest to wait for the terminal to show something
. "$(dirname "$0")/check.sh"
work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1


screen_has() {  # wait until the terminal shows TEXT
    local deadline=$((SECONDS + WAIT_LIMIT))
    while [ $SECONDS -lt $deadline ]; do
        tmux -S "$sock" capture-pane -p -t t | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

tmux -S "$sock" new-session -d -s t -x 120 -y 40 "env -u DISPLAY bash --norc --noprofile"
tmux -S "$sock" send-keys -t t "cd '$work' && '$TAVRO'; echo \"sta\"\"tus=\$?\"" Enter
check "the dialogue starts" screen_has "Design your own L.V."
tmux -S "$sock" send-keys -t t "1" Enter
check "the run-mode menu follows" screen_has "instantaneous"
tmux -S "$sock" send-keys -t t "2" Enter
check "the key-press wait is shown" screen_has "Press any key to continue . . ."
sleep 1
check "it still waits after the last answer's newline" \
    bash -c "! tmux -S '$sock' capture-pane -p -t t | grep -q 'status='"
tmux -S "$sock" send-keys -t t "q"
check "one key, without Enter, ends the wait" screen_has "status=255"
check "the key is not echoed" bash -c "! tmux -S '$sock' capture-pane -p -t t | grep -q 'continue . . . q'"
tmux -S "$sock" send-keys -t t "stty -a | tr ' ' '\n' | grep -xE 'icanon|echo' | sort | tr '\n' ' '; echo" Enter
check "the terminal is canonical with echo again" screen_has "echo icanon"

tmux -S "$sock" kill-server 2>/dev/null
e2e_finish
