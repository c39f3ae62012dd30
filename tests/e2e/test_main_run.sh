#!/usr/bin/env bash
# End to end: the real program, from its console answers to its exit status
# and flight log, in a real window under Xvfb, ended by a held Escape or a
# signal; and the ways it refuses to start.
# Usage: test_main_run.sh PATH-TO-TAVRO
set -u
TAVRO=$(readlink -f "$1")
HEADER='t :, mass :, angle :, AOA :, ax :, az :, speedx :, speedz :, x :, alti : '
LINE_RE='^-?[0-9]+\.[0-9](,-?[0-9]+\.[0-9]){9}$'
RUN_LIMIT=60        # s: longest any single run may take before it counts as hung
WAIT_LIMIT=30       # s: longest to wait for the log to reach a size
failures=0

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# A stand-in for the library's message box, so that nothing waits for a click.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "xmessage: $*" >&2\n' > "$work/bin/xmessage"
chmod +x "$work/bin/xmessage"
export PATH="$work/bin:$PATH"

check() {  # check DESCRIPTION CONDITION...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

data_lines() { [ -f data.txt ] && echo $(($(wc -l < data.txt) - 1)) || echo 0; }

wait_lines() {  # wait until the log holds at least N data lines
    local deadline=$((SECONDS + WAIT_LIMIT))
    while [ "$(data_lines)" -lt "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    [ "$(data_lines)" -ge "$1" ]
}

header_only() { [ "$(cat data.txt)" = "$HEADER" ] && [ "$(wc -l < data.txt)" -eq 1 ]; }

# Every line whole: the header, then data lines of ten one-decimal values.
well_formed() {
    [ "$(head -n 1 data.txt)" = "$HEADER" ] && [ -z "$(tail -c 1 data.txt)" ] &&
        ! tail -n +2 data.txt | grep -Evq "$LINE_RE"
}

hold_escape() {
    local w
    w=$(timeout 20 xdotool search --sync --name '^Tavro$' | head -n 1)
    [ -n "$w" ] && xdotool windowfocus --sync "$w" keydown Escape sleep 0.3 keyup Escape
}

start_display() {  # start_display NUMBER DEPTH
    Xvfb :$1 -screen 0 1024x768x$2 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:$1
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# Runs are started as `timeout ... tavro &`: $pid is the timeout, and a
# signal meant for the program goes to its child.
new_case() { mkdir -p "$work/$1" && cd "$work/$1" || exit 1; }

# ---- without a window -------------------------------------------------------

new_case no-display
printf '1\n2\n' | env -u DISPLAY timeout $RUN_LIMIT "$TAVRO" > out.txt 2>&1
check "no display: exit status 255" [ $? -eq 255 ]
check "no display: the log holds its header only" header_only
check "no display: a message says why" grep -q "graphics" out.txt

new_case unwritable-log
mkdir data.txt
printf '1\n2\n' | env -u DISPLAY timeout $RUN_LIMIT "$TAVRO" > out.txt 2> err.txt
check "unwritable log: exit status 1" [ $? -eq 1 ]
check "unwritable log: the message names the file and the reason" grep -q "data.txt: Is a directory" err.txt
check "unwritable log: no dialogue is started" [ ! -s out.txt ]

new_case input-ends
printf '2\n1\n0.1\n' | env -u DISPLAY timeout $RUN_LIMIT "$TAVRO" > out.txt 2> err.txt
check "input ends in the dialogue: exit status 1" [ $? -eq 1 ]
check "input ends in the dialogue: a message on standard error" grep -q "input ended" err.txt
check "input ends in the dialogue: the log holds its header only" header_only

# ---- in a window ------------------------------------------------------------

display=$((100 + RANDOM % 800))
until start_display $display 24; do display=$((display + 1)); done

new_case escape
printf '1\n2\n' | timeout $RUN_LIMIT "$TAVRO" > out.txt 2>&1 &
pid=$!
wait_lines 100
win=$(xdotool search --name '^Tavro$' | head -n 1)
check "the window is 800 x 600" [ "$(xdotool getwindowgeometry "$win" | grep -o '[0-9]*x[0-9]*$')" = "800x600" ]
hold_escape
wait $pid
check "Escape: exit status 0" [ $? -eq 0 ]
check "Escape: the header line, byte for byte" [ "$(head -n 1 data.txt)" = "$HEADER" ]
check "Escape: the first line is the first step's" [ "$(sed -n 2p data.txt)" = "0.1,208494.5,89.9,0.1,0.0,3.8,0.0,0.4,0.0,0.0" ]
check "Escape: every line whole" well_formed
check "Escape: the key-press wait is announced" grep -q "Press any key to continue . . . " out.txt

new_case sigterm
printf '1\n2\n' | timeout $RUN_LIMIT "$TAVRO" > out.txt 2>&1 &
pid=$!
wait_lines 500
kill -TERM "$(pgrep -P $pid)"
wait $pid
status=$?
check "SIGTERM: ends as the signal does (143)" [ $status -eq 143 ]
check "SIGTERM: the log is complete, every line whole" well_formed
check "SIGTERM: the log kept its lines" [ "$(data_lines)" -ge 500 ]

# Real time: each line reaches the file as it is written, and Ctrl-C ends the
# run the way Escape does.
new_case sigint-real-time
printf '1\n1\n' | timeout $RUN_LIMIT "$TAVRO" > out.txt 2>&1 &
pid=$!
check "real time: lines reach the log while it runs" wait_lines 5
check "real time: the log written so far is whole" well_formed
kill -INT "$(pgrep -P $pid)"
wait $pid
status=$?
check "SIGINT: ends as the signal does (130)" [ $status -eq 130 ]
check "SIGINT: every line whole" well_formed

# A design read from a file flies without anyone at the keyboard: a payload
# dropped from rest falls until it is 1000 m below the surface, which ends
# the run by itself.
new_case replay
printf '2\n2\n0.1\n100000\n0\n500\n0\n0\n0\n0\n' > design.txt
timeout $RUN_LIMIT "$TAVRO" < design.txt > out.txt 2>&1
check "replayed design: ends by itself with status 0" [ $? -eq 0 ]
check "replayed design: the payload alone flies from the first step" \
    [ "$(sed -n 2p data.txt | cut -d, -f1-2)" = "0.1,500.0" ]
check "replayed design: the last line is at or below -1000 m" \
    awk -F, 'END { exit !($10 <= -1000.0) }' data.txt
check "replayed design: only the last line is at or below -1000 m" \
    [ "$(tail -n +2 data.txt | awk -F, '$10 <= -1000.0' | wc -l)" -eq 1 ]
check "replayed design: every line whole" well_formed

kill $xvfb_pid 2>/dev/null

# A 16-bit desktop: the window opens at that depth and the flight runs.
display=$((display + 1))
until start_display $display 16; do display=$((display + 1)); done
new_case depth-16
printf '1\n2\n' | timeout $RUN_LIMIT "$TAVRO" > out.txt 2>&1 &
pid=$!
check "16-bit desktop: the flight runs" wait_lines 100
win=$(xdotool search --name '^Tavro$' | head -n 1)
check "16-bit desktop: the window is 16 bits deep" [ "$(xwininfo -id "$win" | awk '/Depth:/ { print $2 }')" = "16" ]
hold_escape
wait $pid
check "16-bit desktop: Escape gives exit status 0" [ $? -eq 0 ]
kill $xvfb_pid 2>/dev/null

echo "$failures failed"
[ $failures -eq 0 ]
