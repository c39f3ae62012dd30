#!/usr/bin/env bash
# End to end, in a real window: the built-in flight in real time, where a
# screenshot falls between two steps and shows whole frames. The panel holds
# only its black background and text of the panel colour, in the thirteen
# lines' rows; the ascent plot shows the vehicle's white dot just above the
# launch point and nothing grey, since no stage has separated yet. A held
# Escape then ends the run with status 0.
# Usage: test_window_panel.sh PATH-TO-TAVRO
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

FIRST_LINES=20     # data lines (2 s of flight) before the first capture
CAPTURES=3         # captures, one every CAPTURE_GAP seconds
CAPTURE_GAP=0.35   # s
PINK=ff64c8        # panel text, makecol(255, 100, 200)
PANEL='c <= 300 && r <= 270'  # the panel rectangle, both corners included

# The text's left edge is column 1: some of it there, nothing in column 0.
starts_at_column_1() {
    [ -n "$(pixels "$1" "c == 1 && p == \"$PINK\"")" ] && [ -z "$(pixels "$1" 'c == 0 && p != "000000"')" ]
}
differ() { ! cmp -s "$1" "$2"; }

tavro_start panel '1\n1\n'
w=$(find_window)
check "the window is there" [ -n "$w" ]
check "the flight runs" wait_lines $FIRST_LINES

for n in $(seq $CAPTURES); do
    capture "$w" "shot$n"
    # A step's drawing takes well under 1% of a real-time step; should the
    # capture still have met one, the next one falls in the sleep.
    whole_panel "shot$n" || capture "$w" "shot$n"
    check "capture $n: 800 x 600" [ "$(size "shot$n")" = "$WIN_W $WIN_H" ]
    bad=$(pixels "shot$n" "$PANEL && p != \"000000\" && p != \"$PINK\"")
    check "capture $n: the panel holds black and the text colour only" [ -z "$bad" ]
    [ -z "$bad" ] || echo "$bad" | head -n 5
    # Text rows: 8 rows from the top of each line, at rows 20, 40, ..., 260.
    check "capture $n: text only in the 13 lines' rows" \
        [ -z "$(pixels "shot$n" "$PANEL && p == \"$PINK\" && (r % 20 >= 8 || r < 20)")" ]
    check "capture $n: all 13 lines are written" whole_panel "shot$n"
    check "capture $n: text starts at column 1" starts_at_column_1 "shot$n"
    check "capture $n: the vehicle's white dot at (50, 599)" [ "$(pixel "shot$n" 50 599)" = ffffff ]
    check "capture $n: outside the panel only black and white" \
        [ -z "$(pixels "shot$n" "!($PANEL) && p != \"000000\" && p != \"ffffff\"")" ]
    sleep $CAPTURE_GAP
done
check "the captures show different frames" differ shot1.rgb "shot$CAPTURES.rgb"

hold_escape "$w"
tavro_wait
check "Escape: exit status 0" [ "$TAVRO_STATUS" -eq 0 ]
check "Escape: the run stopped early, in real time" [ "$(data_lines)" -lt 1000 ]

e2e_finish
