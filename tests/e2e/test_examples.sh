#!/usr/bin/env bash
# End to end: every answer file in examples/ flies in the real program, in a
# real window under Xvfb, ended by itself or by a held Escape once the log
# has a given number of lines; then tavro-report says what the flight shows.
# Usage: test_examples.sh PATH-TO-TAVRO   (env TAVRO_SOURCE, TAVRO_BUILD)
set -u
TAVRO=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
REPORT=${TAVRO_BUILD:-$(dirname "$TAVRO")}/report/tavro-report
EXAMPLES=$SOURCE/examples
RUN_LIMIT=120       # s: longest any single run may take before it counts as hung
WAIT_LIMIT=90       # s: longest to wait for the log to reach a size
MIN_PERIAPSIS=100   # km: what a low Earth orbit needs at least
failures=0

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

if [ ! -x "$REPORT" ]; then
    echo "FAIL: no tavro-report at $REPORT"
    exit 1
fi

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
    while [ "$(data_lines)" -lt "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ "$(data_lines)" -ge "$1" ]
}

hold_escape() {
    local w
    w=$(timeout 20 xdotool search --sync --name '^Tavro$' | head -n 1)
    [ -n "$w" ] && xdotool windowfocus --sync "$w" keydown Escape sleep 0.3 keyup Escape
}

start_display() {
    Xvfb :$1 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:$1
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    kill $xvfb_pid 2>/dev/null
    return 1
}

new_case() { mkdir -p "$work/$1" && cd "$work/$1" || exit 1; }

# fly ANSWERS [LINES]: fly an answer file; with LINES, hold Escape once the
# log has that many data lines, otherwise wait for the run to end by itself.
# Leaves the exit status in $status and the report in report.txt.
fly() {
    timeout $RUN_LIMIT "$TAVRO" < "$1" > out.txt 2>&1 &
    local pid=$!
    if [ $# -ge 2 ]; then
        wait_lines "$2"
        hold_escape
    fi
    wait $pid
    status=$?
    "$REPORT" data.txt > report.txt 2> report-err.txt
    report_status=$?
}

# Figures read back from the report.
report_line() { grep -m 1 "^$1" report.txt; }
staging_count() { grep -c '^  [0-9]*\. t = ' report.txt; }
staging_field() {  # staging_field N 't = ' -> the number after that label in event N
    grep "^  $1\. t = " report.txt | sed -n "s/.*$2\(-\{0,1\}[0-9.]*\).*/\1/p"
}
periapsis() { report_line "$1" | sed -n 's/.*periapsis \(-\{0,1\}[0-9.]*\) km.*/\1/p'; }
max_altitude() { report_line "Maximum altitude" | sed -n 's/^Maximum altitude: \([0-9.]*\) m.*/\1/p'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a + 0 > b + 0) }'; }
last_alt_at_or_below() { awk -F, -v lim="$1" 'END { exit !($10 <= lim) }' data.txt; }

display=$((100 + RANDOM % 800))
until start_display $display; do display=$((display + 1)); done

# ---- the built-in flight, instantaneous: three separations, then an orbit ----
new_case builtin
fly "$EXAMPLES/builtin-instant.txt" 8700
check "built-in: ended by Escape with status 0" [ $status -eq 0 ]
check "built-in: the report reads the log" [ $report_status -eq 0 ]
check "built-in: three staging events" [ "$(staging_count)" -eq 3 ]
check "built-in: separations at 142.7, 275.0 and 843.6 s" \
    [ "$(staging_field 1 't = ') $(staging_field 2 't = ') $(staging_field 3 't = ')" = "142.7 275.0 843.6" ]
check "built-in: masses after separation 48567, 11437 and 1750 kg" \
    [ "$(staging_field 1 '-> ') $(staging_field 2 '-> ') $(staging_field 3 '-> ')" = "48567.0 11437.0 1750.0" ]
check "built-in: burnout is the third separation" grep -q '^Burnout (last separation): t = 843.6 s' report.txt
check "built-in: in orbit at burnout, periapsis above $MIN_PERIAPSIS km" above "$(periapsis 'Orbit at burnout')" $MIN_PERIAPSIS
draw() { "$REPORT" data.txt --plot flight.png > /dev/null 2>&1; }
check "built-in: the plot is drawn" draw
check "built-in: the plot is a PNG image" [ "$(head -c 4 flight.png | tail -c 3)" = "PNG" ]

# ---- sounding rocket: one stage up, the payload falls back and ends the run ----
new_case sounding
fly "$EXAMPLES/sounding-rocket.txt"
check "sounding rocket: ends by itself with status 0" [ $status -eq 0 ]
check "sounding rocket: the last line is at or below -1000 m" last_alt_at_or_below -1000
check "sounding rocket: one staging event" [ "$(staging_count)" -eq 1 ]
check "sounding rocket: suborbital at burnout" grep -q '^Orbit at burnout (t = [0-9.]* s): suborbital; impact' report.txt
check "sounding rocket: suborbital at the end" grep -q '^Orbit at the end of the log (t = [0-9.]* s): suborbital; impact' report.txt
check "sounding rocket: reaches space (above 100 km)" above "$(max_altitude)" 100000

# ---- two stages to a low Earth orbit ----
new_case leo
fly "$EXAMPLES/two-stage-leo.txt" 5000
check "two-stage: ended by Escape with status 0" [ $status -eq 0 ]
check "two-stage: two staging events" [ "$(staging_count)" -eq 2 ]
check "two-stage: periapsis above $MIN_PERIAPSIS km at burnout" above "$(periapsis 'Orbit at burnout')" $MIN_PERIAPSIS
check "two-stage: periapsis above $MIN_PERIAPSIS km at the end" above "$(periapsis 'Orbit at the end')" $MIN_PERIAPSIS
check "two-stage: a low orbit, apoapsis below 2000 km" \
    awk -v a="$(report_line 'Orbit at burnout' | sed -n 's/.*apoapsis \([0-9.]*\) km.*/\1/p')" 'BEGIN { exit !(a != "" && a < 2000) }'

# ---- the winged stage, and the same stage without lift ----
new_case winged
fly "$EXAMPLES/winged-stage.txt"
check "winged: ends by itself with status 0" [ $status -eq 0 ]
check "winged: one staging event (burnout)" [ "$(staging_count)" -eq 1 ]
winged_alt=$(max_altitude)
winged_steps=$(data_lines)

new_case no-lift
# Row 10 of the design dialogue (answer line 12 of the file) is the lift
# coefficient: the same flight with Cz = 0.
sed '12s/.*/0/' "$EXAMPLES/winged-stage.txt" > design.txt
check "no lift: the only change is Cz" [ "$(diff "$EXAMPLES/winged-stage.txt" design.txt | grep -c '^>')" -eq 1 ]
fly design.txt
check "no lift: ends by itself with status 0" [ $status -eq 0 ]
check "winged: lift climbs above 30 km, without it the stage never climbs" \
    bash -c "awk -v w='$winged_alt' -v n='$(max_altitude)' 'BEGIN { exit !(w > 30000 && n <= 10000.0) }'"
check "winged: lift keeps it flying ten times longer" [ "$winged_steps" -gt $((10 * $(data_lines))) ]

kill $xvfb_pid 2>/dev/null
echo "$failures failed"
[ $failures -eq 0 ]
