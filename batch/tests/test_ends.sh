#!/usr/bin/env bash
# Command line: how headless flights end and what they answer. A falling
# stage is followed to the ground after the payload's end (its impact
# speed against energy conservation), or the line says why not and the
# summary counts it; ascent maxima apart from the whole flight's (against
# tavro-report's own reading of the log); every flight has a step limit
# and a clock that stops ends it; a state out of the model's range ends a
# flight with no orbit, mc's summary leaves such flights out (which ones,
# against the drawn Isp's ideal delta-v), and tavro-design check refuses
# such designs; one judgement of a dispersion table in check and mc, and
# of a design without one in mc and design.
# Usage: test_ends.sh TAVRO-BATCH TAVRO-DESIGN TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
DESIGN_CMD=$(readlink -f "$2")
REPORT=$(readlink -f "$3")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

DATA=$SOURCE/batch/tests/data
EXAMPLES=$SOURCE/examples
GM=398866000000000      # m3/s2: the model's 6.67e-11 * 5.98e24
R_EARTH=6378000         # m
LIGHT=299792458         # m/s
G0=9.81                 # m/s2
SPEED_REL_TOL=0.001     # 1: Euler's drift of a stage's energy over a 760 s fall
Q_REL_TOL=0.001         # 1: dynamic pressure from the model's state and from the log's rounded columns
Q_TIME_TOL=1            # s: where a flat maximum falls, by the two readings
LIGHT_MARGIN=0.01       # 1: ideal delta-v this far from c either way decides the end (overburn, gravity)
DEFAULT_MAX_STEPS=1000000
CLOCK_STOP=16777216     # s: 2^24: from here on t + 1 s rounds back to t in single precision

jqe() { jq -e "$@" > /dev/null; }
near_rel() { jq -ne --argjson a "$1" --argjson b "$2" --argjson tol "$3" '(($a - $b) / $b | fabs) <= $tol' > /dev/null; }
# The one-line message and exit status of a refused command.
refused() {  # refused STATUS PATTERN CMD...
    local want=$1 pattern=$2
    shift 2
    "$@" > out.txt 2> err.txt
    local got=$?
    [ $got -eq "$want" ] && grep -q -- "$pattern" err.txt && [ "$(wc -l < err.txt)" -eq 1 ]
}

# ---- a flight that never ends: the step limit and the stopped clock ----
cat > coast.toml <<'TOML'
name = "Coasting payload"
time_step_s = 1
plot_scale_m = 400000
payload_mass_kg = 1000
stage = []
pitch = []
[start]
speed_x_m_s = 7700
speed_z_m_s = 0
altitude_m = 400000
TOML
"$BATCH" fly coast.toml --until 1e8 -o coast.txt --summary coast.json 2> coast-err.txt
check "until 1e8 s: cut at the default limit of $DEFAULT_MAX_STEPS steps" \
    [ "$(jq -r '[.steps, .end_reason] | @tsv' coast.json)" = "$DEFAULT_MAX_STEPS	step_limit" ]
check "until 1e8 s: the log holds those steps only" [ "$(wc -l < coast.txt)" -eq $((DEFAULT_MAX_STEPS + 1)) ]
check "until 1e8 s: it says so, and how to fly on" grep -q -- "limit of $DEFAULT_MAX_STEPS steps.*--max-steps" coast-err.txt
"$BATCH" fly coast.toml --until 1e8 --max-steps 20000000 -o /dev/null --summary clock.json 2> clock-err.txt
check "a clock that stops: the flight ends at t = 2^24 s, step 2^24" \
    [ "$(jq -r '[.steps, .end_time_s, .end_reason] | @tsv' clock.json)" = "$CLOCK_STOP	$CLOCK_STOP	clock_stopped" ]
check "a clock that stops: it says why" grep -q "the clock no longer advances" clock-err.txt
"$BATCH" fly coast.toml --max-steps 0 -o zero.txt 2> zero-err.txt
zero_status=$?
check "--max-steps 0 is a usage error, and nothing is flown" [ $zero_status -eq 2 -a ! -e zero.txt ]
check "--max-steps 0: it says why" grep -q "max-steps must be 1 or more" zero-err.txt

# ---- a falling stage followed past the payload's end ----
"$BATCH" fly "$DATA/payload-dives.toml" -o dive.txt --summary dive.json 2> dive-err.txt
check "payload first: the flight ends by itself, its log as tavro writes it" \
    [ "$(jq -r .end_reason dive.json)" = flight_end -a "$(jq .steps dive.json)" -eq $(($(wc -l < dive.txt) - 1)) ]
check "payload first: stage 1 is flown on, unlogged, to its impact after the payload's end" \
    jqe '.steps_after_end > 0 and .dropped_stages[0].impact.time_s > .end_time_s and .dropped_stages[0].impact_missing == null' dive.json
# Drag-free: v2 at the surface = v2 at separation + 2 GM (1/R - 1/(R + h)).
energy_speed=$(jq --argjson gm $GM --argjson r $R_EARTH \
    '.dropped_stages[0].separation | (.speed_m_s * .speed_m_s + 2 * $gm * (1 / $r - 1 / ($r + .altitude_m))) | sqrt' dive.json)
check "payload first: stage 1's impact speed as energy conservation gives it" \
    near_rel "$(jq .dropped_stages[0].impact.speed_m_s dive.json)" "$energy_speed" $SPEED_REL_TOL
lines=$(($(wc -l < dive.txt) - 1))
"$BATCH" fly "$DATA/payload-dives.toml" --max-steps $((lines + 10)) -o cut.txt --summary cut.json 2> cut-err.txt
check "step limit before the stage is down: the summary says why it has no impact" \
    jqe '.dropped_stages[0].impact == null and .dropped_stages[0].impact_missing == "step_limit"' cut.json
check "step limit before the stage is down: and so does the command" grep -q "stage 1 was still falling.*step_limit" cut-err.txt
check "step limit past the payload's end: the log is the same" cmp dive.txt cut.txt

RUNS=6
"$BATCH" mc "$DATA/payload-dives.toml" --runs $RUNS --seed 1 -j 2 -o dives.jsonl
"$BATCH" summary dives.jsonl --json > dives-summary.json
check "mc: every flight brings stage 1 down" jqe '.impact_zones[0] | .stage == 1 and .landed == '$RUNS' and .not_down == {}' dives-summary.json
"$BATCH" mc "$DATA/payload-dives.toml" --runs $RUNS --seed 1 -j 2 --max-steps 3000 -o short.jsonl
"$BATCH" summary short.jsonl --json > short-summary.json
"$BATCH" summary short.jsonl > short-summary.txt
check "mc cut short: every line says why stage 1 has no impact" \
    [ "$(jq -r '.dropped_stages[0].impact_missing' short.jsonl | sort -u)" = step_limit ]
check "mc cut short: the summary counts those flights" jqe '.impact_zones[0].not_down == {"step_limit": '$RUNS'}' short-summary.json
check "mc cut short: and says so in its text" grep -q "Stage 1 impact: on the ground in 0 of the $RUNS flights.*$RUNS more.*step_limit $RUNS" short-summary.txt
"$BATCH" mc "$DATA/payload-dives.toml" --runs $RUNS --seed 1 -j 2 --until burnout -o burnout.jsonl
"$BATCH" summary burnout.jsonl --json > burnout-summary.json
check "mc to burnout: stages not followed are counted as stopped" jqe '.impact_zones[0].not_down == {"stopped": '$RUNS'}' burnout-summary.json

# ---- ascent maxima apart from the fall back ----
sed 's/^propellant_mass_kg = 12000 /propellant_mass_kg = 6000  /' "$EXAMPLES/two-stage-leo.toml" > short.toml
"$BATCH" fly short.toml -o short.txt --summary short.json 2> /dev/null
check "suborbital: the whole flight's max q is on the way down, the ascent's before burnout" \
    jqe '.max_dynamic_pressure.time_s > .burnout.time_s and .ascent_max_dynamic_pressure.time_s <= .burnout.time_s and
           .ascent_max_dynamic_pressure.pressure_pa < .max_dynamic_pressure.pressure_pa' short.json
"$REPORT" --json short.txt > short-report.json
for key in ascent_max_dynamic_pressure max_dynamic_pressure; do
    check "suborbital: $key as tavro-report reads it from the log" \
        near_rel "$(jq .$key.pressure_pa short.json)" "$(jq .$key.pressure_pa short-report.json)" $Q_REL_TOL
    check "suborbital: $key at the time tavro-report finds" \
        jq -ne --argjson a "$(jq .$key.time_s short.json)" --argjson b "$(jq .$key.time_s short-report.json)" \
        "(\$a - \$b | fabs) <= $Q_TIME_TOL"
done
check "suborbital: the ascent's max acceleration is before burnout" \
    jqe '.ascent_max_acceleration.time_s <= .burnout.time_s' short.json
"$BATCH" summary dives.jsonl > dives-summary.txt
row() { grep -n "^$1 " dives-summary.txt | cut -d: -f1; }
ascent_row=$(row ascent_max_dynamic_pressure.pressure_pa)
whole_row=$(row max_dynamic_pressure.pressure_pa)
before() { [ -n "$1" ] && [ -n "$2" ] && [ "$1" -lt "$2" ]; }
check "summary: the ascent's maxima come before the whole flight's" before "$ascent_row" "$whole_row"

# ---- states out of the model's range ----
two=$EXAMPLES/two-stage-leo.toml
# A time step of 1e30 s, and an Isp of 1e35 s so that stage 1 burns only
# 1.8 kg a step: it thrusts through the first step, and the position
# overflows there (with its own Isp it would be spent in the first step,
# which check and fly refuse: test_first_stage.sh).
sed -e 's/^time_step_s = 0.1 /time_step_s = 1e30/' -e '0,/^isp_s = 280 /s//isp_s = 1e35 /' "$two" > dt.toml
sed 's/^thrust_n = 150000 /thrust_n = 3e38/' "$two" > thrust.toml
sed 's/^speed_x_m_s = 0 /speed_x_m_s = 3e38/' "$two" > speed.toml
for d in dt thrust speed; do
    "$BATCH" fly $d.toml -o $d.txt --summary $d.json 2> $d-err.txt
    check "$d: the flight ends out of the model's range, with no burnout nor orbit" \
        jqe '.end_reason == "not_finite" and .burnout == null and .orbit_at_burnout == null' $d.json
    check "$d: it stops there, not a million lines later" [ "$(wc -l < $d.txt)" -eq $(($(jq .steps $d.json) + 1)) -a "$(jq .steps $d.json)" -lt 2000 ]
    check "$d: check refuses the design" refused 1 "the flight overflows" "$DESIGN_CMD" check $d.toml
done
# A burnout mass lost to rounding: 1e-40 kg of payload under 3e38 kg of propellant.
sed -e 's/^payload_mass_kg = 1 .*/payload_mass_kg = 1e-40/' -e 's/^propellant_mass_kg = 1.718281828.*/propellant_mass_kg = 3e38/' \
    -e '/^\[dispersion\]/,$d' "$DATA/isp-near-light.toml" > figures.toml
check "figures that overflow: check refuses them" refused 1 "ideal delta-v is inf, not a finite number" "$DESIGN_CMD" check figures.toml
"$DESIGN_CMD" check --json figures.toml > figures.json
check "figures that overflow: no total in the JSON" jqe '.total_delta_v_m_s == null and (.errors | length) == 1' figures.json

RUNS=40
"$BATCH" mc "$DATA/isp-near-light.toml" --runs $RUNS --seed 3 -j 2 -o light.jsonl 2> light-err.txt
"$BATCH" summary light.jsonl --json > light-summary.json
"$BATCH" summary light.jsonl > light-summary.txt
# Ideal delta-v = Isp g0 ln(e) = Isp g0.
beyond=$(jq -s --argjson c $LIGHT --argjson g $G0 --argjson m $LIGHT_MARGIN \
    '[.[] | select(.inputs.stage_1_isp_s * $g > $c * (1 + $m)) | .end_reason] | unique' light.jsonl)
within=$(jq -s --argjson c $LIGHT --argjson g $G0 --argjson m $LIGHT_MARGIN \
    '[.[] | select(.inputs.stage_1_isp_s * $g < $c * (1 - $m)) | .end_reason] | unique' light.jsonl)
check "mc: every flight whose ideal delta-v passes c leaves the model's range" [ "$(echo $beyond | jq -c .)" = '["not_finite"]' ]
check "mc: no flight well below c does" [ "$(echo $within | jq -c .)" = '["impacts"]' ]
out=$(jq -s '[.[] | select(.end_reason == "not_finite")] | length' light.jsonl)
check "mc: it counts them apart" grep -q "^tavro-batch: $out of the $RUNS flights flown left the model's range" light-err.txt
check "summary: the flights out of range counted apart" jqe ".out_of_range == $out and $out > 0" light-summary.json
check "summary: and left out of the figures" \
    jqe '.results[] | select(.key == "inputs.stage_1_isp_s") | .n == '$((RUNS - out))' and .max * 9.81 < 299792458' light-summary.json
check "summary: the text says how many are left out" grep -q "Left out: $out flights" light-summary.txt

# ---- one judgement of a dispersion table ----
for spread in 'pitch_bias_deg = { sigma_rel = 0.1 }' 'segment_time_offset_s = { low_rel = -0.1, high_rel = 0.1 }'; do
    key=${spread%% *}
    { sed '/^\[dispersion\]/,$d' "$DATA/payload-dives.toml"; printf '[dispersion]\n%s\n' "$spread"; } > rel.toml
    line=$(grep -n "^$key" rel.toml | cut -d: -f1)
    check "$key relative: check refuses it" refused 1 "rel.toml:$line: dispersion.$key: a relative spread" "$DESIGN_CMD" check rel.toml
    check "$key relative: mc refuses it with the same words" \
        refused 1 "rel.toml:$line: dispersion.$key: a relative spread" "$BATCH" mc rel.toml --runs 2 --seed 1 -o rel.jsonl
    check "$key relative: mc writes nothing" [ ! -e rel.jsonl -a ! -e rel.jsonl.part ]
done
sed '/^\[dispersion\]/,$d' "$DATA/payload-dives.toml" > plain.toml
check "no [dispersion]: mc refuses the run" refused 1 "no \[dispersion\] table" "$BATCH" mc plain.toml --runs 3 --seed 1 -o plain.jsonl
check "no [dispersion]: and writes nothing" [ ! -e plain.jsonl -a ! -e plain.jsonl.part ]
"$BATCH" mc plain.toml --runs 3 --seed 1 -o plain.jsonl 2> mc-plain.txt
"$BATCH" design plain.toml --seed 1 --index 0 -o plain-0.toml 2> design-plain.txt
check "no [dispersion]: design refuses it too" refused 1 "no \[dispersion\] table" "$BATCH" design plain.toml --seed 1 --index 0 -o plain-0.toml
check "no [dispersion]: design with mc's very line" cmp mc-plain.txt design-plain.txt
check "no [dispersion]: design writes nothing" [ ! -e plain-0.toml ]

e2e_finish
