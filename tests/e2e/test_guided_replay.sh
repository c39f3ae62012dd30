#!/usr/bin/env bash
# End to end: the design that tavro-batch fly --guided --flown writes,
# flown by tavro in its window through tavro-design answers, writes the
# guided flight's data.txt byte for byte, past burnout.
# Usage: test_guided_replay.sh PATH-TO-TAVRO   (env TAVRO_SOURCE, TAVRO_BUILD)
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${TAVRO_BUILD:-$(dirname "$TAVRO")}
BATCH=$BUILD/batch/tavro-batch
DESIGN_CMD=$BUILD/design/tavro-design
LINES=5000             # lines tavro flies at least: t = 500 s, past the guided burnout (411.6 s)
GUIDED_STEPS=20000     # steps of the guided log, more than tavro flies before the held Escape lands

for cmd in "$BATCH" "$DESIGN_CMD"; do
    if [ ! -x "$cmd" ]; then
        echo "FAIL: no $cmd"
        exit 1
    fi
done

{ cat "$SOURCE/examples/two-stage-leo.toml"; printf '\n[guidance]\nperiapsis_km = 250\napoapsis_km = 250\n'; } > "$E2E_WORK/leo.toml"
"$BATCH" fly "$E2E_WORK/leo.toml" --guided --flown "$E2E_WORK/flown.toml" --steps $GUIDED_STEPS -o "$E2E_WORK/guided.txt" 2> /dev/null
"$DESIGN_CMD" answers --mode instant "$E2E_WORK/flown.toml" > "$E2E_WORK/flown.txt"
check "the flown design has guided rows" [ "$(grep -c '^\[\[pitch\]\]' "$E2E_WORK/flown.toml")" -gt 3 ]

tavro_start guided "$(cat "$E2E_WORK/flown.txt")\n"
E2E_WAIT_LIMIT=$((E2E_WAIT_LIMIT * 4)) wait_lines $LINES
hold_escape "$(find_window)"
tavro_wait
n=$(data_lines)
check "tavro flew the flown design past burnout ($n lines) and stopped on Escape" [ "$n" -ge $LINES -a "$TAVRO_STATUS" -eq 0 ]
check "tavro's $n lines are the guided flight's, byte for byte" cmp data.txt <(head -n $((n + 1)) "$E2E_WORK/guided.txt")

e2e_finish
