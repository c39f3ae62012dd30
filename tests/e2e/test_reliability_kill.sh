#!/usr/bin/env bash
# End to end: a run killed with SIGKILL, which no handler can catch, keeps
# what it had written. In real time the log is flushed line by line: the file
# only ever holds whole lines, and every line it held before the kill is
# still there. In instantaneous mode the log is written a buffer at a time:
# the kill loses the unflushed buffer, no more, and what is left is exactly
# the start of an unkilled run's log (at most its very last line cut short).
# Usage: test_reliability_kill.sh PATH-TO-TAVRO
set -u
TAVRO=$(readlink -f "$1")
if [ -z "${KILL_TEST_INNER:-}" ]; then
    KILL_TEST_INNER=1 exec timeout 600 xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$TAVRO"
fi

. "$(dirname "$0")/check.sh"
RUN_LIMIT=120        # s: longest any single run may take before it counts as hung
WAIT_LIMIT=60        # s: longest to wait for the log to reach a size
REF_LINES=20000      # data lines of the unkilled reference flight
RT_LINES=15          # data lines a real-time run writes before it is killed (1.5 s)
INSTANT_BYTES=65536  # bytes of log an instantaneous run writes before it is killed

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

stand_in_xmessage "$work/bin"

new_case() { mkdir -p "$work/$1" && cd "$work/$1" || exit 1; }
size() { [ -f data.txt ] && stat -c %s data.txt || echo 0; }
data_lines() { [ -f data.txt ] && echo $(($(wc -l < data.txt) - 1)) || echo 0; }
ends_whole() { [ -z "$(tail -c 1 "$1")" ]; }

# Header first, then only whole data lines of ten one-decimal values.
whole_lines() {
    [ "$(head -n 1 "$1")" = "$HEADER" ] && ends_whole "$1" && ! tail -n +2 "$1" | grep -Evq "$LINE_RE"
}

# Is file $1 the first bytes of file $2?
starts() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }

# Start the built-in flight in mode $1 (1 real time, 2 instantaneous); sets $pid.
start() {
    printf '1\n%s\n' "$1" > answers.txt
    "$TAVRO" < answers.txt > out.txt 2>&1 &
    pid=$!
}

wait_until() {  # wait_until COMMAND...: true once the command is, false after WAIT_LIMIT
    local deadline=$((SECONDS + WAIT_LIMIT))
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.02
    done
}
at_least_lines() { [ "$(data_lines)" -ge "$1" ]; }
at_least_bytes() { [ "$(size)" -ge "$1" ]; }

# Kill the run with SIGKILL; the exit status must say so (128 + 9).
kill_run() {
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    local status=$?
    check "$1: the run died of SIGKILL (status $status)" [ "$status" -eq 137 ]
}

# ---- reference: the same flight, not killed ----------------------------------

new_case reference
start 2
w=$(timeout 30 xdotool search --sync --name '^Tavro$' | head -n 1)
if [ -z "$w" ]; then
    echo "FAIL: reference: no window titled Tavro"
    cat out.txt
    exit 1
fi
# The log is buffered: wait until the lines wanted are at least on their way.
wait_until at_least_lines $REF_LINES
xdotool windowfocus --sync "$w" keydown Escape sleep 0.3 keyup Escape
timeout $RUN_LIMIT tail --pid="$pid" -f /dev/null
wait "$pid"
check "reference: ends with status 0 after Escape" [ $? -eq 0 ]
check "reference: $REF_LINES lines or more, all whole" test "$(data_lines)" -ge $REF_LINES
check "reference: every line whole and well formed" whole_lines data.txt
ref=$work/reference/data.txt

# ---- real time: flushed per line ---------------------------------------------

new_case realtime
start 1
# Look at the log while it grows: each look must find only whole lines.
looks=0
torn=0
deadline=$((SECONDS + WAIT_LIMIT))
while [ "$(data_lines)" -lt $RT_LINES ] && [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null; do
    if [ -s data.txt ]; then
        cp data.txt look.txt
        looks=$((looks + 1))
        ends_whole look.txt || torn=$((torn + 1))
    fi
    sleep 0.03
done
check "real time: the log reached $RT_LINES lines" at_least_lines $RT_LINES
check "real time: every one of $looks looks at the growing log found whole lines only ($torn did not)" \
    test "$looks" -gt 0 -a "$torn" -eq 0
cp data.txt before_kill.txt
kill_run "real time"
check "real time: every line written before the kill is still there" starts before_kill.txt data.txt
check "real time: the log is whole lines only, the last one included" whole_lines data.txt
check "real time: the lines are those of the unkilled flight" starts data.txt "$ref"
echo "real time: $(($(wc -l < before_kill.txt) - 1)) lines seen before the kill, $(data_lines) after it"

# ---- instantaneous: written a buffer at a time --------------------------------

new_case instantaneous
start 2
wait_until at_least_bytes $INSTANT_BYTES
check "instantaneous: the log reached $INSTANT_BYTES bytes" at_least_bytes $INSTANT_BYTES
kill -STOP "$pid"  # hold it still, so that what it has computed stays put
kill_run "instantaneous"
check "instantaneous: what is left is the start of the unkilled flight's log, byte for byte" starts data.txt "$ref"
# Whole lines, but for a last one cut short at the end of a buffer.
head -n -1 data.txt > whole.txt
check "instantaneous: every line but the last is whole and well formed" whole_lines whole.txt
# Writes are whole buffers of the stream (st_blksize bytes): what was lost is
# the one buffer not yet full, never more.
block=$(stat -c %o data.txt)
check "instantaneous: the log is whole buffers of $block bytes ($(size) bytes)" test $(($(size) % block)) -eq 0
echo "instantaneous: $(size) bytes, $(data_lines) lines at the kill; last line: $(tail -n 1 data.txt)"

e2e_finish
