#!/usr/bin/env bash
# End to end: the real program, from its console answers to its exit status
# and flight log, in a real window under Xvfb, ended by a held Escape, a
# signal or its own fall; and the ways it refuses to start.
# Usage: test_main_run.sh PATH-TO-TAVRO
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

header_only() { [ "$(cat data.txt)" = "$HEADER" ] && [ "$(wc -l < data.txt)" -eq 1 ]; }

# Every line whole: the header, then data lines of ten one-decimal values.
well_formed() {
    [ "$(head -n 1 data.txt)" = "$HEADER" ] && [ -z "$(tail -c 1 data.txt)" ] &&
        ! tail -n +2 data.txt | grep -Evq "$LINE_RE"
}

# ---- without a window -------------------------------------------------------

DISPLAY_SAVED=$DISPLAY
unset DISPLAY

tavro_start no-display '1\n2\n'
tavro_wait
check "no display: exit status 255" [ $TAVRO_STATUS -eq 255 ]
check "no display: the log holds its header only" header_only
check "no display: a message says why" grep -q "graphics" out.txt

mkdir -p "$E2E_WORK/unwritable-log/data.txt"
tavro_start unwritable-log '1\n2\n'
tavro_wait
check "unwritable log: exit status 1" [ $TAVRO_STATUS -eq 1 ]
check "unwritable log: the message names the file and the reason" grep -q "data.txt: Is a directory" out.txt
check "unwritable log: no dialogue is started" bash -c '! grep -q ARIANE out.txt'

tavro_start input-ends '2\n1\n0.1\n'
tavro_wait
check "input ends in the dialogue: exit status 1" [ $TAVRO_STATUS -eq 1 ]
check "input ends in the dialogue: a message says so" grep -q "input ended" out.txt
check "input ends in the dialogue: the log holds its header only" header_only

# During the dialogue (its input held open, the first menu shown): a log
# that was missing holds its header line already; an old one its bytes.
in_dialogue() {  # in_dialogue NAME [OLD-LOG-TEXT]
    mkdir -p "$E2E_WORK/$1" && cd "$E2E_WORK/$1" || exit 1
    [ $# -lt 2 ] || printf '%s' "$2" > data.txt
    mkfifo answers.fifo
    timeout "$E2E_RUN_LIMIT" "$TAVRO" < answers.fifo > out.txt 2>&1 &
    TAVRO_PID=$!
    exec 3> answers.fifo
    local deadline=$((SECONDS + E2E_WAIT_LIMIT))
    while ! grep -q "Design your own" out.txt && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
}
end_dialogue() { exec 3>&-; tavro_wait; }

in_dialogue new-log
check "in the dialogue: the first menu is shown" grep -q "Design your own" out.txt
check "in the dialogue: a new log holds its header line" header_only
end_dialogue
check "in the dialogue, then the input ends: the header line still" header_only

OLD_LOG=$'0.1,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0\npartial'
in_dialogue old-log "$OLD_LOG"
check "in the dialogue: an old log keeps its bytes" [ "$(cat data.txt; echo .)" = "$OLD_LOG." ]
end_dialogue
check "in the dialogue, then the input ends: the old log's bytes still" [ "$(cat data.txt; echo .)" = "$OLD_LOG." ]

export DISPLAY=$DISPLAY_SAVED

# ---- in a window ------------------------------------------------------------

tavro_start escape '1\n2\n'
wait_lines 100
w=$(find_window)
check "the window is 800 x 600" [ "$(xdotool getwindowgeometry "$w" | grep -o '[0-9]*x[0-9]*$')" = "${WIN_W}x$WIN_H" ]
hold_escape "$w"
tavro_wait
check "Escape: exit status 0" [ $TAVRO_STATUS -eq 0 ]
check "Escape: the header line, byte for byte" [ "$(head -n 1 data.txt)" = "$HEADER" ]
check "Escape: the first line is the first step's" \
    [ "$(sed -n 2p data.txt)" = "0.1,208494.5,89.9,0.1,0.0,3.8,0.0,0.4,0.0,0.0" ]
check "Escape: every line whole" well_formed
check "Escape: the key-press wait is announced" grep -q "Press any key to continue . . . " out.txt

tavro_start sigterm '1\n2\n'
wait_lines 500
kill -TERM "$(tavro_pid)"
tavro_wait
check "SIGTERM: ends as the signal does (143)" [ $TAVRO_STATUS -eq 143 ]
check "SIGTERM: the log is complete, every line whole" well_formed
check "SIGTERM: the log kept its lines" [ "$(data_lines)" -ge 500 ]

# Real time: each line reaches the file as it is written, and Ctrl-C ends the
# run the way Escape does.
tavro_start sigint-real-time '1\n1\n'
check "real time: lines reach the log while it runs" wait_lines 5
check "real time: the log written so far is whole" well_formed
kill -INT "$(tavro_pid)"
tavro_wait
check "SIGINT: ends as the signal does (130)" [ $TAVRO_STATUS -eq 130 ]
check "SIGINT: every line whole" well_formed

# A design read from a file flies without anyone at the keyboard: a payload
# dropped from rest falls until it is 1000 m below the surface, which ends
# the run by itself.
tavro_start replay '2\n2\n0.1\n100000\n0\n500\n0\n0\n0\n0\n'
tavro_wait
check "replayed design: ends by itself with status 0" [ $TAVRO_STATUS -eq 0 ]
check "replayed design: the payload alone flies from the first step" \
    [ "$(sed -n 2p data.txt | cut -d, -f1-2)" = "0.1,500.0" ]
check "replayed design: the last line is at or below -1000 m" \
    awk -F, 'END { exit !($10 <= -1000.0) }' data.txt
check "replayed design: only the last line is at or below -1000 m" \
    [ "$(tail -n +2 data.txt | awk -F, '$10 <= -1000.0' | wc -l)" -eq 1 ]
check "replayed design: every line whole" well_formed

# A 16-bit desktop: the window opens at that depth and the flight runs.
own_display 16 || echo "note: the 16-bit Xvfb did not start"
tavro_start depth-16 '1\n2\n'
check "16-bit desktop: the flight runs" wait_lines 100
w=$(find_window)
check "16-bit desktop: the window is 16 bits deep" [ "$(xwininfo -id "$w" | awk '/Depth:/ { print $2 }')" = "16" ]
hold_escape "$w"
tavro_wait
check "16-bit desktop: Escape gives exit status 0" [ $TAVRO_STATUS -eq 0 ]
own_display_stop

e2e_finish
