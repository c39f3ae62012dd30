#!/usr/bin/env bash
# Command line: tavro-batch fly (its ends, its summary), design (a flight of
# a run flown again on its own), summary (figures against jq's own sums,
# the plot), and bad input: a one-line message, exit status 1 for bad data
# and 2 for a bad command line, and nothing written.
# Usage: test_misc.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

DESIGN=$SOURCE/batch/tests/data/builtin-dispersed.toml
EXAMPLES=$SOURCE/examples
RUNS=40
SEED=5
FLIGHT=7           # the flight flown again on its own
BUILTIN_ORBIT_STEPS=302671  # steps: the built-in flight to one orbit after burnout (t = 30186.5 s)
REL_TOL=1e-9       # 1: the summary's sums against jq's

# ---- fly ----
"$BATCH" fly "$EXAMPLES/builtin.toml" -o builtin.txt --summary builtin.json 2> builtin-err.txt
"$BATCH" fly --answers "$EXAMPLES/builtin-instant.txt" -o answers.txt 2> /dev/null
check "fly: a design and its answer file fly the same log" cmp builtin.txt answers.txt
check "fly: by default one orbit after burnout" [ $(($(wc -l < builtin.txt) - 1)) -eq $BUILTIN_ORBIT_STEPS ]
check "fly: the default end is said on stderr" grep -q "stopped one orbit after burnout, at t = 30186.5 s (302671 steps)" builtin-err.txt
check "fly: the log starts with tavro's header" [ "$(head -n 1 builtin.txt)" = "$HEADER" ]
check "fly: summary: burnout at the third separation" [ "$(jq -r '.burnout.time_s * 10 | round' builtin.json)" = 8436 ]
check "fly: summary: stages 1 and 2 down, stage 3 in orbit" \
    [ "$(jq -c '[.dropped_stages[] | .impact != null]' builtin.json)" = "[true,true,false]" ]
check "fly: summary: the report's orbit keys" \
    [ "$(jq -c '.orbit_at_burnout | keys_unsorted' builtin.json)" = '["time_s","status","semi_major_axis_m","eccentricity","apoapsis_altitude_m","periapsis_altitude_m","period_s","position_holds"]' ]
"$BATCH" fly --answers "$EXAMPLES/builtin-instant.txt" --steps 1000 -o steps.txt
check "fly --steps 1000: 1000 lines, the log's first" cmp steps.txt <(head -n 1001 builtin.txt)
"$BATCH" fly --answers "$EXAMPLES/builtin-instant.txt" --until 500 -o until.txt
check "fly --until 500: up to the first step at t >= 500 s" [ "$(tail -n 1 until.txt | cut -d, -f1)" = 500.0 ]
"$BATCH" fly --answers "$EXAMPLES/sounding-rocket.txt" -o - 2> sounding-err.txt | tail -n 1 > last.txt
check "fly: a flight that falls back ends by itself, nothing said" [ ! -s sounding-err.txt ]
check "fly: ... at 1000 m below the surface" awk -F, '{ exit !($10 <= -1000) }' last.txt

# ---- mc, summary and design on one run ----
"$BATCH" mc "$DESIGN" --runs $RUNS --seed $SEED -o runs.jsonl
"$BATCH" summary runs.jsonl > summary.txt
"$BATCH" summary runs.jsonl --json > summary.json
"$BATCH" summary runs.jsonl --plot plot.png > /dev/null
check "summary: every flight" [ "$(jq .flights summary.json)" = $RUNS ]
in_orbit=$(jq -s '[.[] | select(.orbit_at_burnout.status == "orbit")] | length' runs.jsonl)
check "summary: the flights in orbit, as jq counts them" [ "$(jq .in_orbit summary.json)" = "$in_orbit" ]
check "summary: the share in the text" grep -q "^Reaching orbit at burnout: $in_orbit of $RUNS" summary.txt
# near A B: relative difference below REL_TOL
near() { awk -v a="$1" -v b="$2" -v e=$REL_TOL 'BEGIN { d = a - b; if (d < 0) d = -d; s = (b < 0 ? -b : b); exit !(a != "" && d <= e * s) }'; }
stat_of() { jq -r --arg k "$1" --arg s "$2" '.results[] | select(.key == $k) | .[$s]' summary.json; }
check "summary: mean thrust of stage 1 as jq sums it" \
    near "$(stat_of inputs.stage_1_thrust_n mean)" "$(jq -s 'map(.inputs.stage_1_thrust_n) | add / length' runs.jsonl)"
check "summary: median periapsis as jq sorts it" \
    near "$(stat_of orbit_at_burnout.periapsis_altitude_m p50)" \
    "$(jq -s 'map(.orbit_at_burnout.periapsis_altitude_m) | sort | (.[19] + .[20]) / 2' runs.jsonl)"
check "summary: sd of stage 2's impact distance as jq works it" \
    near "$(stat_of stage_2.impact_downrange_m sd)" \
    "$(jq -s 'map(.dropped_stages[1].impact.downrange_m) | (add / length) as $m | (map((. - $m) * (. - $m)) | add / (length - 1)) | sqrt' runs.jsonl)"
check "summary: three ellipses of the orbit" [ "$(jq '.orbit_ellipses.ellipses | length' summary.json)" = 3 ]
check "summary: stage 1 and 2 impact zones, stage 3 never down" \
    [ "$(jq -c '[.impact_zones[] | .landed]' summary.json)" = "[$RUNS,$RUNS,0]" ]
check "summary: the plot is a PNG image" [ "$(head -c 4 plot.png | tail -c 3)" = PNG ]
check "summary: no temporary file is left" [ ! -e plot.png.tmp ]

"$BATCH" design "$DESIGN" --seed $SEED --index $FLIGHT -o flight.toml
steps=$(jq -r "select(.index == $FLIGHT) | .steps" runs.jsonl)
"$BATCH" fly flight.toml --steps "$steps" -o /dev/null --summary flight.json
check "design: the written vehicle has no dispersion" bash -c "! grep -q dispersion flight.toml"
check "fly -o /dev/null writes into the device, not over it" [ -c /dev/null ]
for key in burnout orbit_at_burnout max_dynamic_pressure max_acceleration dropped_stages; do
    check "design: flight $FLIGHT flown on its own has the run's $key" \
        [ "$(jq -c ".$key" flight.json)" = "$(jq -c "select(.index == $FLIGHT) | .$key" runs.jsonl)" ]
done

# ---- bad input: message, status, nothing written ----
cp "$DESIGN" negative.toml
sed -i 's/^payload_mass_kg = { sigma_rel = 0.01 }/payload_mass_kg = { sigma = -3 }/' negative.toml
neg_line=$(grep -n 'sigma = -3' negative.toml | cut -d: -f1)
cp "$DESIGN" relative-bias.toml
sed -i 's/^pitch_bias_deg = { sigma = 0.2 }/pitch_bias_deg = { sigma_rel = 0.2 }/' relative-bias.toml
bias_line=$(grep -n 'sigma_rel = 0.2 }' relative-bias.toml | cut -d: -f1)
echo "t :, mass :" > data.txt
# refused STATUS PATTERN ARGS...: exit status, one line with the pattern, no out.* file.
refused() {
    local want=$1 pattern=$2
    shift 2
    rm -f out.*
    "$BATCH" "$@" > stdout.txt 2> err.txt
    local got=$?
    if [ $got -ne "$want" ] || ! grep -q -- "$pattern" err.txt || ! head -n 1 err.txt | grep -q '^tavro-batch: '; then
        echo "  status $got, stderr: $(cat err.txt)"
        return 1
    fi
    [ -z "$(ls out.* 2> /dev/null)" ] && [ "$(wc -l < err.txt)" -eq 1 ]
}
check "0 runs: exit 2" refused 2 "--runs must be 1 or more" mc "$DESIGN" --runs 0 --seed 1 -o out.jsonl
check "shard 4/3: exit 2" refused 2 "--shard must be K/N with 1 <= K <= N, not '4/3'" mc "$DESIGN" --runs 9 --seed 1 --shard 4/3 -o out.jsonl
check "shard 0/3: exit 2" refused 2 "not '0/3'" mc "$DESIGN" --runs 9 --seed 1 --shard 0/3 -o out.jsonl
check "0 workers: exit 2" refused 2 "--jobs must be 1 or more" mc "$DESIGN" --runs 9 --seed 1 -j 0 -o out.jsonl
check "an unknown end rule: exit 2" refused 2 "--until must be impacts, burnout or a time" mc "$DESIGN" --runs 9 --seed 1 --until later -o out.jsonl
check "no seed: exit 2" refused 2 "seed" mc "$DESIGN" --runs 9 -o out.jsonl
check "--resume to standard output: exit 2" refused 2 "--resume needs -o FILE" mc "$DESIGN" --runs 9 --seed 1 --resume
check "a negative sigma: exit 1, file, line and key" \
    refused 1 "negative.toml:$neg_line: dispersion.payload_mass_kg: a standard deviation must be 0 or more" mc negative.toml --runs 9 --seed 1 -o out.jsonl
check "a relative pitch bias: exit 1, file and line" \
    refused 1 "relative-bias.toml:$bias_line: dispersion.pitch_bias_deg: a relative spread" mc relative-bias.toml --runs 9 --seed 1 -o out.jsonl
check "a missing design: exit 1" refused 1 "missing.toml: cannot read it" mc missing.toml --runs 9 --seed 1 -o out.jsonl
check "a design the check refuses: exit 1" refused 1 "negative.toml:$neg_line:" design negative.toml --seed 1 --index 0 -o out.toml
check "a negative flight index: exit 2" refused 2 "--index must be 0 or more" design "$DESIGN" --seed 1 --index -1 -o out.toml
check "summary of a flight log: exit 1" refused 1 "data.txt:1: not a JSON line" summary data.txt --plot out.png
check "summary of a missing file: exit 1, and why" refused 1 "nothing.jsonl: cannot read it: No such file or directory" summary nothing.jsonl
check "an unknown option: named as itself" refused 2 "unknown option '--bogus'" --bogus
check "an unknown option of a subcommand, before a missing argument" refused 2 "unknown option '--fast'" mc --fast
check "an unknown option after a subcommand's arguments" refused 2 "unknown option '--fast'" summary runs.jsonl --fast
check "merge of a missing part: exit 1" refused 1 "nothing.jsonl: cannot read it" merge runs.jsonl nothing.jsonl -o out.jsonl
check "fly --until 0: exit 2" refused 2 "--until must be a time above 0 s" fly "$EXAMPLES/builtin.toml" --until 0 -o out.txt
check "fly --steps 0: exit 2" refused 2 "--steps must be 1 or more" fly "$EXAMPLES/builtin.toml" --steps 0 -o out.txt
check "fly --until and --steps: exit 2" refused 2 "excludes" fly "$EXAMPLES/builtin.toml" --until 9 --steps 9 -o out.txt
check "fly without a design: exit 2" refused 2 "a design file or --answers FILE is needed" fly -o out.txt
printf '2\n2\n0.1\n' > short.txt
check "fly of answers that end early: exit 1" refused 1 "short.txt: the answers end before the dialogue is complete" \
    fly --answers short.txt -o out.txt
check "no subcommand: exit 2" refused 2 "subcommand" 
check "an unknown subcommand: exit 2" refused 2 "fling" fling
check "a directory that does not exist: exit 1" refused 1 "cannot write nowhere/out.jsonl.part" mc "$DESIGN" --runs 2 --seed 1 --until burnout -o nowhere/out.jsonl
check "a full disk: exit 1" bash -c "! '$BATCH' fly '$EXAMPLES/builtin.toml' --steps 100000 -o - > /dev/full 2> full.txt && grep -q 'cannot write standard output: No space left on device' full.txt"
check "--help: exit 0" bash -c "'$BATCH' mc --help > /dev/null"
check "--version: the project's version" bash -c "'$BATCH' --version | grep -q '^tavro-batch [0-9]'"

e2e_finish
