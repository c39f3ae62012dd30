#!/usr/bin/env bash
# End to end, in a real window: the built-in flight in instantaneous mode,
# past the burnout of its last stage. After the view switch the window shows
# the Earth disc round the orbit plot's centre, the ascent trail is gone,
# and outside the panel there is nothing but black, the disc and the grey
# and white dots. A held Escape then ends the run with status 0.
# Usage: test_window_orbit.sh PATH-TO-TAVRO
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

BURNOUT_STEP=8437        # step in which the last stage burns out: the view switch
PAST_BURNOUT=9000        # data lines to wait for
HMAX=2000000             # m: the built-in ascent-plot scale
DISC=6464c8              # Earth disc, makecol(100, 100, 200)
DISC_R=31                # px: its radius
EARTH_CX=400             # px: the orbit plot's centre
EARTH_CY=400

tavro_start orbit '1\n2\n'
w=$(find_window)
check "the window is there" [ -n "$w" ]
check "the flight passes burnout" wait_lines $PAST_BURNOUT
capture "$w" shot
check "the capture is the 800 x 600 window" [ "$(size shot)" = "$WIN_W $WIN_H" ]

# The disc: its colour at the centre, every disc pixel within its radius,
# and every pixel well inside it disc-coloured (or a dot drawn over it).
check "the disc colour at the centre" [ "$(pixel shot $EARTH_CX $EARTH_CY)" = $DISC ]
in_disc="(c - $EARTH_CX)^2 + (r - $EARTH_CY)^2"
check "no disc pixel beyond the radius" \
    [ -z "$(pixels shot "p == \"$DISC\" && $in_disc > ($DISC_R + 0.5)^2")" ]
check "the disc is filled" \
    [ -z "$(pixels shot "$in_disc <= ($DISC_R - 1)^2 && p != \"$DISC\" && p != \"646464\" && p != \"ffffff\"")" ]

# Outside the panel: the background, the disc and the dots, nothing else.
others=$(pixels shot "(c > 300 || r > 270) && p != \"000000\" && p != \"$DISC\" && p != \"646464\" && p != \"ffffff\"")
check "outside the panel only black, disc, grey and white" [ -z "$others" ]
[ -z "$others" ] || echo "$others" | head -n 5
check "the payload's white trail has begun" [ -n "$(pixels shot 'p == "ffffff"')" ]

# Where the active body's ascent dots were, before the switch (logged x and
# altitude of steps 1 .. burnout - 1), the window is black again.
tail -n +2 data.txt | head -n $((BURNOUT_STEP - 1)) |
    awk -F, -v h=$HMAX '{ c = 50 + int($9 * 300 / h); r = int(600 - $10 * 300 / h);
                         if (r >= 0 && r < 600 && c >= 0 && c < 800 && (c > 300 || r > 270)) print c, r }' |
    sort -u > trail.txt
check "the ascent trail covered many pixels" [ "$(wc -l < trail.txt)" -gt 100 ]
left=$(pixels shot 'p != "000000"' | awk 'NR == FNR { on[$1 " " $2] = 1; next } on[$1 " " $2]' - trail.txt)
check "no ascent-trail pixel is left" [ -z "$left" ]
[ -z "$left" ] || echo "$left" | head -n 5

hold_escape "$w"
tavro_wait
check "Escape: exit status 0" [ "$TAVRO_STATUS" -eq 0 ]
check "the log went past burnout" [ "$(data_lines)" -gt $BURNOUT_STEP ]
check "the payload flies alone after burnout" \
    [ "$(sed -n "$((BURNOUT_STEP + 1))p" data.txt | cut -d, -f2)" = 1750.0 ]

e2e_finish
