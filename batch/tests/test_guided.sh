#!/usr/bin/env bash
# Command line: tavro-batch fly --guided --flown (the written design,
# flown open loop, gives the guided log byte for byte), a [guidance] table
# that changes nothing unless asked for, the shortfall said on stderr,
# mc --guided and the insertion errors of summary with the count of
# flights guidance judged out of reach, and bad command lines.
# Usage: test_guided.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

UNTIL=450          # s: past the two-stage example's burnout (411.6 s)
WINDOW_M=5000      # m: the insertion the law is built for
RUNS=12

target() {  # target PERIAPSIS_KM APOAPSIS_KM > design
    cat "$SOURCE/examples/two-stage-leo.toml"
    printf '\n[guidance]\nperiapsis_km = %s\napoapsis_km = %s\n' "$1" "$2"
}
target 250 250 > leo.toml

# ---- fly --guided --flown ----
"$BATCH" fly leo.toml --guided --flown flown.toml --until $UNTIL -o guided.txt --summary guided.json 2> guided-err.txt
check "fly --guided: nothing said when the target is in reach" [ ! -s guided-err.txt ]
check "fly --guided: periapsis within 5 km" jq -e ".insertion_error.periapsis_error_m | fabs < $WINDOW_M" guided.json
check "fly --guided: apoapsis within 5 km" jq -e ".insertion_error.apoapsis_error_m | fabs < $WINDOW_M" guided.json
check "fly --guided: the summary's guidance says reachable" jq -e '.guidance.reachable and .guidance.engaged' guided.json
rows=$(grep -c '^\[\[pitch\]\]' flown.toml)
check "--flown: at most 52 rows ($rows)" [ "$rows" -le 52 ]
"$BATCH" fly flown.toml --until $UNTIL -o replay.txt 2> /dev/null
check "--flown: flown open loop, the guided log byte for byte" cmp guided.txt replay.txt

# ---- a [guidance] table flies open loop wherever guidance is not asked for ----
"$BATCH" fly "$SOURCE/examples/two-stage-leo.toml" --until $UNTIL -o plain.txt 2> /dev/null
"$BATCH" fly leo.toml --until $UNTIL -o open.txt 2> /dev/null
check "fly: a design with [guidance] flies open loop without --guided" cmp plain.txt open.txt
check "fly: guided and open loop differ" bash -c "! cmp -s guided.txt open.txt"

# ---- a target out of reach ----
target 1000 1000 > high.toml
"$BATCH" fly high.toml --guided --until $UNTIL -o high.txt --summary high.json 2> high-err.txt
status=$?
check "out of reach: exit 0" [ $status -eq 0 ]
check "out of reach: said on one line, with the orbit and the m/s missing" \
    grep -q '^tavro-batch: guidance: the vehicle cannot reach the target orbit of 1000.0 x 1000.0 km: .* m/s short$' high-err.txt
check "out of reach: the summary says so" jq -e '(.guidance.reachable | not) and .guidance.dv_missing_m_s > 0' high.json
check "out of reach: every log line finite" bash -c "tail -n +2 high.txt | grep -Eqv '$LINE_RE' && exit 1 || exit 0"

# ---- mc --guided and summary ----
{ cat leo.toml; printf '\n[dispersion]\npitch_bias_deg = { sigma = 0.2 }\n[[dispersion.stage]]\n[[dispersion.stage]]\nthrust_n = { sigma_rel = 0.01 }\n'; } > disp.toml
"$BATCH" mc disp.toml --runs $RUNS --seed 3 -j 1 --until burnout --guided -o g.jsonl 2> /dev/null
"$BATCH" mc disp.toml --runs $RUNS --seed 3 -j 1 --until burnout -o o.jsonl 2> /dev/null
check "mc --guided: the run says guided, with the target" \
    [ "$(head -n 1 g.jsonl | jq -c '[.run.guided, .run.target]')" = '[true,{"periapsis_km":250,"apoapsis_km":250}]' ]
check "mc: open loop has the target but not the guided flag" \
    [ "$(head -n 1 o.jsonl | jq -c '[.run.guided, .run.target.periapsis_km, .guidance]')" = '[null,250,null]' ]
check "mc --guided: every line has the guidance's outcome" [ "$(jq -s 'map(.guidance.engaged) | all' g.jsonl)" = true ]
# The summary's share within the window, against jq's own count.
for f in g o; do
    "$BATCH" summary $f.jsonl --json > $f-sum.json
    "$BATCH" summary $f.jsonl > $f-sum.txt
    count=$(jq -s "[.[] | select(.orbit_at_burnout.status == \"orbit\") | select((.orbit_at_burnout.periapsis_altitude_m - 250000 | fabs) <= $WINDOW_M and (.orbit_at_burnout.apoapsis_altitude_m - 250000 | fabs) <= $WINDOW_M)] | length" $f.jsonl)
    check "summary $f: flights within 5 km, as jq counts them ($count)" [ "$(jq .insertion.within_window $f-sum.json)" = "$count" ]
    check "summary $f: the text has the insertion" grep -q "within 5 km of both apsides: $count of $RUNS flights" $f-sum.txt
done
check "summary: guided flights land closer than open-loop ones" \
    [ "$(jq .insertion.within_window g-sum.json)" -gt "$(jq .insertion.within_window o-sum.json)" ]
mean=$(jq -s '[.[] | select(.orbit_at_burnout.status == "orbit") | .orbit_at_burnout.periapsis_altitude_m - 250000] | add / length' o.jsonl)
check "summary: the mean periapsis error, as jq sums it" \
    awk -v a="$(jq .insertion.periapsis_error_m.mean o-sum.json)" -v b="$mean" 'BEGIN { d = a - b; exit !(d < 1e-6 && d > -1e-6) }'
"$BATCH" mc "$SOURCE/batch/tests/data/builtin-dispersed.toml" --runs 2 --seed 3 -j 1 --until burnout -o plain.jsonl 2> /dev/null
"$BATCH" summary plain.jsonl --json > plain-sum.json
check "summary: no insertion without a target" [ "$(jq 'has("insertion")' plain-sum.json)" = false ]

# ---- summary counts the flights guidance judged out of reach ----
# At 225 km the nominal two-stage vehicle has next to no margin, so an Isp
# spread of 1 % on stage 2 leaves some flights short and some in reach.
{ target 225 225; printf '\n[dispersion]\n[[dispersion.stage]]\n[[dispersion.stage]]\nisp_s = { sigma_rel = 0.01 }\n'; } > mix.toml
"$BATCH" mc mix.toml --runs $RUNS --seed 3 -j 1 --until burnout --guided -o mix.jsonl 2> /dev/null
"$BATCH" summary mix.jsonl --json > mix-sum.json
"$BATCH" summary mix.jsonl > mix-sum.txt
short=$(jq -s 'map(select(.guidance.reachable | not)) | length' mix.jsonl)
near='def near: (. - 225000 | fabs) <= '$WINDOW_M';'
within=$(jq -s "$near"' [.[] | select(.guidance.reachable and .orbit_at_burnout.status == "orbit") | select((.orbit_at_burnout.periapsis_altitude_m | near) and (.orbit_at_burnout.apoapsis_altitude_m | near))] | length' mix.jsonl)
check "summary: a run with flights both in and out of reach ($short of $RUNS out)" [ "$short" -gt 0 -a "$short" -lt $RUNS ]
check "summary: the unreachable count, as jq counts it" \
    [ "$(jq -c '.insertion | [.guided_flights, .unreachable, .unreachable_short, .reachable]' mix-sum.json)" = "[$RUNS,$short,$short,$((RUNS - short))]" ]
check "summary: within 5 km of the flights in reach, as jq counts them ($within)" \
    [ "$(jq .insertion.within_window_reachable mix-sum.json)" = "$within" ]
check "summary text: the flights out of reach" \
    grep -q "guidance judged the target out of reach: $short of $RUNS guided flights ($short short of speed, 0 with an excess" mix-sum.txt
check "summary text: within 5 km of the flights in reach" \
    grep -q "within 5 km of both apsides, of the flights in reach: $within of $((RUNS - short)) " mix-sum.txt
check "summary: no unreachable count for an open-loop run" [ "$(jq '.insertion | has("unreachable")' o-sum.json)" = false ]

# ---- bad command lines ----
refused() {  # refused STATUS PATTERN ARGS...
    local want=$1 pattern=$2
    shift 2
    "$BATCH" "$@" > /dev/null 2> err.txt
    local got=$?
    [ $got -eq "$want" ] && grep -q -- "$pattern" err.txt && head -n 1 err.txt | grep -q '^tavro-batch: ' ||
        { echo "  status $got, stderr: $(cat err.txt)"; return 1; }
}
check "--guided without [guidance]: exit 1" refused 1 "needs a \[guidance\] table" fly "$SOURCE/examples/two-stage-leo.toml" --guided -o out.txt
check "mc --guided without [guidance]: exit 1" refused 1 "needs a \[guidance\] table" mc "$SOURCE/examples/two-stage-leo.toml" --runs 1 --seed 1 --guided
check "--flown without --guided: exit 2" refused 2 "--flown needs --guided" fly leo.toml --flown f.toml -o out.txt
check "--guided with --answers: exit 2" refused 2 "not --answers" fly --answers "$SOURCE/examples/two-stage-leo.txt" --guided -o out.txt

e2e_finish
