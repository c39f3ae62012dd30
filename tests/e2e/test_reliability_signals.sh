#!/usr/bin/env bash
# End to end: what a run that never flies leaves of the previous flight's
# log, and how the signals of a closed terminal or a keyboard end a flight.
# - --help, --version, an unknown argument, a dialogue cut short, no
#   display: each leaves data.txt byte for byte as it was, with its own
#   status (0, 0, 2, 1, 255);
# - a flight whose window opened empties it and starts with the header;
# - SIGTERM, SIGHUP, SIGINT and SIGQUIT in instantaneous mode end the run
#   with whole lines and their own status, 128 + the signal's number.
# Usage: test_reliability_signals.sh PATH-TO-TAVRO
set -u
. "$(dirname "$0")/lib.sh"
E2E_SCRIPT_LIMIT=600 # s: the whole script
e2e_init "$@"

INSTANT_BYTES=65536  # bytes of log an instantaneous run writes before the signal
PREVIOUS="previous flight's log, kept"

ends_whole() { [ -z "$(tail -c 1 "$1")" ]; }
whole_lines() {
    [ "$(head -n 1 "$1")" = "$HEADER" ] && ends_whole "$1" && ! tail -n +2 "$1" | grep -Evq "$LINE_RE"
}
log_bytes() { [ -f data.txt ] && stat -c %s data.txt || echo 0; }

# ---- runs that never fly: data.txt kept ----
mkdir -p "$E2E_WORK/kept" && cd "$E2E_WORK/kept" || exit 1
never_flies=(
    "--help|0|--help|"
    "--version|0|--version|"
    "an unknown argument|2|--fast|"
    "--help and more|2|--help extra|"
    "a dialogue cut short|1||1\n"
    "no display|255||1\n2\n\n"
)
for entry in "${never_flies[@]}"; do
    IFS='|' read -r what status args answers <<< "$entry"
    printf '%s\n' "$PREVIOUS" > data.txt
    if [ "$what" = "no display" ]; then
        printf "$answers" | DISPLAY= timeout "$E2E_RUN_LIMIT" "$TAVRO" $args > out.txt 2> err.txt
    else
        printf "$answers" | timeout "$E2E_RUN_LIMIT" "$TAVRO" $args > out.txt 2> err.txt
    fi
    rc=$?
    check "$what: status $status (got $rc)" [ $rc -eq "$status" ]
    check "$what: data.txt is the previous flight's, byte for byte" [ "$(cat data.txt)" = "$PREVIOUS" ]
done
"$TAVRO" --help > out.txt
check "--help: says what tavro reads and writes" grep -q 'data.txt' out.txt
"$TAVRO" --version > out.txt
check "--version: the version" grep -qx 'tavro [0-9]*\.[0-9]*\.[0-9]*' out.txt
"$TAVRO" --fast 2> err.txt
check "an unknown argument: one line naming it" bash -c "[ \"\$(wc -l < err.txt)\" -eq 1 ] && grep -q -- \"'--fast'\" err.txt"

# ---- a flight that begins: the old log goes ----
mkdir -p "$E2E_WORK/flies" && printf '%s\n' "$PREVIOUS" > "$E2E_WORK/flies/data.txt"
tavro_start flies '1\n2\n'
w=$(find_window)
wait_lines 100
hold_escape "$w"
tavro_wait
check "a flight: status 0" [ "$TAVRO_STATUS" -eq 0 ]
check "a flight: data.txt is this flight's log, whole" whole_lines data.txt
check "a flight: nothing of the previous log is left" bash -c "! grep -q \"$PREVIOUS\" data.txt"

# ---- signals: whole lines, their own status ----
signals=("TERM 143" "HUP 129" "INT 130" "QUIT 131")
for entry in "${signals[@]}"; do
    read -r sig status <<< "$entry"
    tavro_start "sig$sig" '1\n2\n'
    find_window > /dev/null
    pid=$(tavro_pid)
    deadline=$((SECONDS + E2E_WAIT_LIMIT))
    while [ "$(log_bytes)" -lt $INSTANT_BYTES ] && [ $SECONDS -lt $deadline ]; do sleep 0.02; done
    check "SIG$sig: the log reached $INSTANT_BYTES bytes" [ "$(log_bytes)" -ge $INSTANT_BYTES ]
    kill -"$sig" "$pid"
    tavro_wait
    check "SIG$sig: status $status (got $TAVRO_STATUS)" [ "$TAVRO_STATUS" -eq "$status" ]
    check "SIG$sig: the log is whole lines only, the last one included" whole_lines data.txt
    rm -f core core.*
done

e2e_finish
