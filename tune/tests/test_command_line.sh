#!/usr/bin/env bash
# tavro-tune from the command line: exit status, messages, the files it
# writes (and does not), the JSON keys, and the progress line kept off
# anything but a terminal. Needs no display.
# Usage: test_command_line.sh PATH-TO-TAVRO-TUNE SOURCE-DIR PATH-TO-TAVRO-BATCH
set -u
TUNE=$(readlink -f "$1")
SOURCE=$(readlink -f "$2")
BATCH=$(readlink -f "$3")
EXAMPLES=$SOURCE/examples
. "$SOURCE/tests/e2e/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

GOAL_KM=1      # km: the default goal for each apsis
SHORT=(--starts 4)   # a shorter search where the test only needs the verdict

# run ARGS...: tavro-tune with its output in out.txt, err.txt, status in $rc
run() {
    "$TUNE" "$@" > out.txt 2> err.txt
    rc=$?
}
# within A B TOL: |A - B| <= TOL
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= t) }'; }

# ---- help and version ----
run --help
check "--help: status 0" [ $rc -eq 0 ]
check "--help: names the target options" grep -q -- '--periapsis' out.txt
check "--help: names --max-payload" grep -q -- '--max-payload' out.txt
run --version
check "--version: status 0 and the version" grep -qx 'tavro-tune [0-9]*\.[0-9]*\.[0-9]*' out.txt

# ---- wrong command lines: status 2, one message, nothing written ----
bad() {
    local what=$1 pattern=$2
    shift 2
    run "$@"
    check "$what: status 2" [ $rc -eq 2 ]
    check "$what: says why" grep -q "^tavro-tune: .*$pattern" err.txt
    check "$what: in one line" [ "$(wc -l < err.txt)" -eq 1 ]
    check "$what: no design written" [ -z "$(ls ./*.toml 2>/dev/null)" ]
}
bad "no apoapsis" "apoapsis" "$EXAMPLES/builtin.toml" --periapsis 200
bad "apoapsis below periapsis" "must not be below the periapsis" "$EXAMPLES/builtin.toml" --periapsis 300 --apoapsis 200
bad "negative periapsis" "0 km or more" "$EXAMPLES/builtin.toml" --periapsis -5 --apoapsis 200
bad "periapsis not a number" "periapsis" "$EXAMPLES/builtin.toml" --periapsis high --apoapsis 200
bad "unknown option" "unknown option '--fast'" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 --fast
bad "unknown option before the missing ones" "unknown option '--fast'" --fast
bad "no workers" "--jobs" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 -j 0
bad "no workers (--jobs)" "--jobs" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 --jobs 0
bad "no workers (--workers, the old name)" "--jobs" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 --workers 0
bad "a negative angle-of-attack limit" "max-alpha" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 --max-alpha -1
bad "sweep without --max-payload" "give --max-payload" "$SOURCE/tune/tests/data/one-stage.toml" --sweep 300:400:100
bad "sweep with an apoapsis" "no --apoapsis" "$SOURCE/tune/tests/data/one-stage.toml" --max-payload --sweep 300:400:100 --apoapsis 300
bad "sweep, not FROM:TO:STEP" "FROM:TO:STEP" "$SOURCE/tune/tests/data/one-stage.toml" --max-payload --sweep 300:400
bad "sweep downwards" "TO at least FROM" "$SOURCE/tune/tests/data/one-stage.toml" --max-payload --sweep 400:300:100
bad "sweep, apoapsis below the periapsis" "below the periapsis" "$SOURCE/tune/tests/data/one-stage.toml" --max-payload --periapsis 350 --sweep 300:400:100
ENG=$EXAMPLES/engineering/small-launcher.toml
bad "--max-payload on an engineering design" "--max-payload is for teaching designs" "$ENG" --periapsis 250 --apoapsis 250 --max-payload
bad "--refine-evals on an engineering design" "--refine-evals is for teaching designs" "$ENG" --periapsis 250 --apoapsis 250 --refine-evals 10
bad "--inclination on a teaching design" "--inclination is for engineering designs" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 --inclination 30
bad "--coast on a teaching design" "--coast is for engineering designs" "$EXAMPLES/builtin.toml" --periapsis 200 --apoapsis 200 --coast
bad "--inclination above 180 deg" "--inclination" "$ENG" --periapsis 250 --apoapsis 250 --inclination 190
bad "sweep, a plot of no known format" "must end in" "$SOURCE/tune/tests/data/one-stage.toml" --max-payload --sweep 300:400:100 --plot chart.gif
bad "--csv without --sweep" "table of --sweep" "$SOURCE/tune/tests/data/one-stage.toml" --periapsis 300 --apoapsis 300 --csv x.csv

# ---- bad data: status 1 ----
run missing.toml --periapsis 200 --apoapsis 200
check "missing design: status 1" [ $rc -eq 1 ]
check "missing design: named in the message" grep -q '^tavro-tune: missing.toml' err.txt

sed 's/^thrust_n = 50000 .*/thrust_n = 10000/' "$EXAMPLES/sounding-rocket.toml" > heavy.toml
run heavy.toml --periapsis 200 --apoapsis 200
check "cannot lift off: status 1" [ $rc -eq 1 ]
check "cannot lift off: one clear line" grep -qx 'tavro-tune: heavy.toml: stage 1 cannot lift off: .*thrust-to-weight 0.64)' err.txt
check "cannot lift off: nothing written" [ ! -e heavy-tuned.toml ]

# ---- designs whose figures overflow the model: status 1, a message, no orbit of inf or NaN ----
for spoil in 's/^thrust_n = 1800000 .*/thrust_n = 3e38/' 's/^time_step_s = 0.1 .*/time_step_s = 1e30/' \
             's/^speed_x_m_s = 0 .*/speed_x_m_s = 3e38/'; do
    sed "$spoil" "$EXAMPLES/two-stage-leo.toml" > spoilt.toml
    check "overflow ($spoil): the design is spoilt as meant" [ -n "$(cmp spoilt.toml "$EXAMPLES/two-stage-leo.toml")" ]
    run spoilt.toml --periapsis 250 --apoapsis 250 "${SHORT[@]}"
    check "overflow ($spoil): status 1" [ $rc -eq 1 ]
    check "overflow ($spoil): one clear line" grep -qx "tavro-tune: spoilt.toml: the flight .*beyond what the model can fly" err.txt
    check "overflow ($spoil): no figure printed" [ ! -s out.txt ]
    check "overflow ($spoil): nothing written" [ ! -e spoilt-tuned.toml ]
done

# ---- odd bytes in the design's name: escaped in the tuned file's comment ----
# name | how the comment writes it (a newline, an escape sequence, a byte
# that is not UTF-8, a lone continuation byte; é stays as it is)
ODD=($'odd\n\e[31m\xff\x80.toml' 'odd\x0A\x1B[31m\xFF\x80.toml' 'é.toml' 'é.toml')
for ((k = 0; k < ${#ODD[@]}; k += 2)); do
    cp "$EXAMPLES/two-stage-leo.toml" "${ODD[k]}"
    run "${ODD[k]}" --periapsis 300 --apoapsis 300 --first-found -o odd-tuned.toml
    check "odd name $k: status 0" [ $rc -eq 0 ]
    check "odd name $k: the comment names it escaped" grep -qF "# Tuned by tavro-tune from ${ODD[k + 1]} for" odd-tuned.toml
    check "odd name $k: every line valid UTF-8 without control characters" \
        bash -c "iconv -f UTF-8 -t UTF-8 odd-tuned.toml > /dev/null && ! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' < odd-tuned.toml)"
    check "odd name $k: the file reads back as a design" "$BATCH" fly odd-tuned.toml --steps 1 -o odd-fly.txt
    rm -f "${ODD[k]}" odd-tuned.toml odd-fly.txt
done

# ---- a target in reach: the two-stage example to a 300 km circular orbit ----
run "$EXAMPLES/two-stage-leo.toml" --periapsis 300 --apoapsis 300 --json -o leo300.toml
check "in reach: status 0" [ $rc -eq 0 ]
check "in reach: nothing on stderr (no progress line off a terminal)" [ ! -s err.txt ]
check "in reach: the design is written" [ -s leo300.toml ]
check "in reach: no temporary file left" [ ! -e leo300.toml.tmp ]
check "in reach: reached" [ "$(jq -r .reached out.txt)" = true ]
for key in periapsis_altitude_m apoapsis_altitude_m semi_major_axis_m eccentricity period_s; do
    check "in reach: orbit_at_burnout has $key" [ "$(jq ".orbit_at_burnout | has(\"$key\")" out.txt)" = true ]
done
check "in reach: periapsis within $GOAL_KM km" within "$(jq .orbit_at_burnout.periapsis_altitude_m out.txt)" 300000 $((GOAL_KM * 1000))
check "in reach: apoapsis within $GOAL_KM km" within "$(jq .orbit_at_burnout.apoapsis_altitude_m out.txt)" 300000 $((GOAL_KM * 1000))
check "in reach: the pitch rows of the file are the reported ones" \
    [ "$(grep -c '^\[\[pitch\]\]' leo300.toml)" -eq "$(jq '.pitch | length' out.txt)" ]
check "in reach: the file says it was tuned" grep -q '^# Tuned by tavro-tune' leo300.toml
check "in reach: every byte before the pitch program is the design file's, comments included" \
    cmp -s <(sed '/^\[\[pitch\]\]/,$d' "$EXAMPLES/two-stage-leo.toml") <(sed '/^# Tuned by tavro-tune/,$d' leo300.toml)
check "in reach: the angle of attack within its limit" [ "$(jq '.ascent.max_alpha_deg <= .limits.max_alpha_deg and .ascent.within_limits' out.txt)" = true ]
for key in max_dynamic_pressure_pa max_q_alpha_pa_deg max_g; do
    check "in reach: ascent has $key" [ "$(jq ".ascent.$key > 0" out.txt)" = true ]
done
check "in reach: the delta-v losses add up with the ideal" \
    [ "$(jq '.ascent.delta_v_m_s | .ideal > .gravity_loss + .drag_loss + .steering_loss and .steering_loss <= .steering_loss_before_local_search' out.txt)" = true ]
check "in reach: the vehicle is unchanged" \
    diff <(sed -n '/^\[\[stage\]\]/,/^\[\[pitch\]\]/p' "$EXAMPLES/two-stage-leo.toml" | sed 's/ *#.*//' | grep '=') \
         <(sed -n '/^\[\[stage\]\]/,/^\[\[pitch\]\]/p' leo300.toml | sed 's/ *#.*//' | grep '=')

# The same as text, with the default output name in the current directory.
run "$EXAMPLES/two-stage-leo.toml" --periapsis 300 --apoapsis 300
check "text: status 0" [ $rc -eq 0 ]
check "text: reached" grep -Eq '^Reached at burnout \(t = 411.6 s\): periapsis (299|300|301)\.[0-9] km, apoapsis (299|300|301)\.[0-9] km' out.txt
check "text: the default output" [ -s two-stage-leo-tuned.toml ]
check "text: the same design as the JSON run (the same seed)" cmp -s two-stage-leo-tuned.toml leo300.toml
check "text: names the file written" grep -q '^Tuned design written to two-stage-leo-tuned.toml' out.txt
check "text: the limits" grep -q '^Limits: |angle of attack| at most 4 deg while q > 5 kPa, g-load free$' out.txt
check "text: the flown figures" grep -Eq '^Ascent flown: max q [0-9.]+ kPa, max q\*alpha [0-9.]+ kPa deg, max \|alpha\| [0-4]\.[0-9]+ deg while q > 5 kPa, max g-load [0-9.]+ g$' out.txt
check "text: the delta-v losses" grep -Eq '^Delta-v: ideal [0-9]+ m/s, lost to gravity [0-9]+ m/s, drag [0-9]+ m/s, steering [0-9]+ m/s$' out.txt

# ---- out of reach: the sounding rocket to a 50 000 km periapsis ----
run "$EXAMPLES/sounding-rocket.toml" --periapsis 50000 --apoapsis 50000 -o far.toml
check "out of reach: status 1" [ $rc -eq 1 ]
check "out of reach: says so" grep -q '^NOT REACHED. Closest orbit found' out.txt
check "out of reach: gives the delta-v missing" grep -q '^Missing: about [0-9]* m/s' out.txt
check "out of reach: and what leaving the payload would do" grep -q 'not even leaving the whole payload behind' out.txt
check "out of reach: a line on stderr" grep -q '^tavro-tune: .*sounding-rocket.toml: the target was not reached' err.txt
check "out of reach: no design written" [ ! -e far.toml ] && [ ! -e far.toml.tmp ]
run "$EXAMPLES/sounding-rocket.toml" --periapsis 50000 --apoapsis 50000 --json "${SHORT[@]}"
check "out of reach, JSON: reached false" [ "$(jq -r .reached out.txt)" = false ]
check "out of reach, JSON: delta-v missing above 1 km/s" [ "$(jq '.missing.delta_v_m_s > 1000' out.txt)" = true ]
check "out of reach, JSON: no payload light enough" [ "$(jq '.missing.payload_to_leave_kg' out.txt)" = null ]
check "out of reach, JSON: output null" [ "$(jq '.output' out.txt)" = null ]

# ---- the largest payload: the test vehicle of one stage, a search of two starts ----
# With seed 8 the probes of two starts miss 8000 kg and the confirmation of
# four starts reaches it (see TuneMaxPayload.TheConfirmationMovesTheAnswerUp).
ONE_STAGE=$SOURCE/tune/tests/data/one-stage.toml
PAYLOAD=(--periapsis 300 --apoapsis 300 --max-payload --max-alpha 0 --starts 2 --evals 200 --payload-step 50 --seed 8 -j 2)
run "$ONE_STAGE" "${PAYLOAD[@]}" --json -o heaviest.toml
check "max payload: status 0" [ $rc -eq 0 ]
answer=$(jq .payload_mass_kg out.txt)
failed=$(jq .payload_failed_above.payload_mass_kg out.txt)
check "max payload: heavier than the design's 100 kg" [ "$(jq '.payload_mass_kg > 100' out.txt)" = true ]
check "max payload: the next step up failed" [ "$(jq '.payload_failed_above.payload_mass_kg - .payload_mass_kg' out.txt)" = 50 ]
check "max payload: the failure was a confirmation: twice the starts, another seed" \
    [ "$(jq '.payload_failed_above | .starts == 4 and .seed != 8 and .seed < 9007199254740992' out.txt)" = true ]
check "max payload: the confirmation is the last probe, at the payload failed" \
    [ "$(jq -c '.payload_probes[-1] | [.payload_mass_kg, .starts, .reached]' out.txt)" = "[$failed,4,false]" ]
check "max payload: a confirmation reached where a probe of two starts failed" \
    [ "$(jq '[.payload_probes[] | select(.starts == 2 and (.reached | not)) | .payload_mass_kg] as $missed
             | [.payload_probes[] | select(.starts == 4 and .reached and (.payload_mass_kg as $p | $missed | index($p)))] | length' out.txt)" -ge 1 ]
check "max payload: no probe reached a payload heavier than the answer" \
    [ "$(jq "[.payload_probes[] | select(.reached and .payload_mass_kg > $answer)] | length" out.txt)" -eq 0 ]
check "max payload: the failed payload's closest orbit is off target" \
    [ "$(jq '.payload_failed_above.closest_orbit | (.periapsis_altitude_m - 300000 | fabs) > 1000 or (.apoapsis_altitude_m - 300000 | fabs) > 1000' out.txt)" = true ]
check "max payload: the file carries the payload found" grep -Eq "^payload_mass_kg = $answer( |$)" heaviest.toml
"$BATCH" fly heaviest.toml -o /dev/null --summary flown.json 2> /dev/null
check "max payload: the file, flown, reaches the tuner's orbit to the bit" \
    [ "$(jq -c .orbit_at_burnout flown.json)" = "$(jq -c .orbit_at_burnout out.txt)" ]
check "max payload: the file, flown, lands within $GOAL_KM km of the target" \
    within "$(jq .orbit_at_burnout.periapsis_altitude_m flown.json)" 300000 $((GOAL_KM * 1000))
check "max payload: apoapsis too" within "$(jq .orbit_at_burnout.apoapsis_altitude_m flown.json)" 300000 $((GOAL_KM * 1000))
run "$ONE_STAGE" "${PAYLOAD[@]}" -o heaviest-text.toml
check "max payload, text: the same design as the JSON run" cmp -s heaviest.toml heaviest-text.toml
check "max payload, text: the payload found" \
    grep -q "^Largest payload found that reaches the target: $answer kg (the design has 100 kg; searched to within 50 kg)$" out.txt
check "max payload, text: the next step up and its closest orbit" \
    grep -Eq "^Next payload up, not reached: $failed kg; its closest orbit at burnout: periapsis -?[0-9]+\.[0-9] km, apoapsis [0-9]+\.[0-9] km$" out.txt

# ---- the payload chart: --max-payload at each target of a sweep ----
SWEEP=(--max-payload --max-alpha 0 --starts 2 --evals 200 --payload-step 50 --seed 8 -j 2)
run "$ONE_STAGE" "${SWEEP[@]}" --sweep 300:400:100 --json --csv sweep.csv --plot sweep.png
check "sweep: status 0" [ $rc -eq 0 ]
check "sweep, JSON: two circular targets" [ "$(jq -c '[.swept, [.points[] | [.periapsis_km, .apoapsis_km]]]' out.txt)" = '["circular",[[300,300],[400,400]]]' ]
check "sweep, JSON: at 300 km the payload of the single --max-payload above" [ "$(jq '.points[0].payload_mass_kg' out.txt)" = "$answer" ]
check "sweep, JSON: both reached, the higher orbit lighter" [ "$(jq '.points | .[0].reached and .[1].reached and .[1].payload_mass_kg < .[0].payload_mass_kg' out.txt)" = true ]
check "sweep, JSON: each orbit at burnout within $GOAL_KM km of its target" \
    [ "$(jq '[.points[] | (.orbit_at_burnout.periapsis_altitude_m - .periapsis_km * 1000 | fabs) <= 1000 and (.orbit_at_burnout.apoapsis_altitude_m - .apoapsis_km * 1000 | fabs) <= 1000] | all' out.txt)" = true ]
check "sweep, CSV: read back, the JSON's rows" \
    [ "$(awk -F, 'NR > 1 { printf "%s %s %s %s;", $1, $2, $3, $4 }' sweep.csv)" = "$(jq -r '[.points[] | "\(.periapsis_km) \(.apoapsis_km) \(.reached) \(.payload_mass_kg);"] | join("")' out.txt)" ]
check "sweep, CSV: its header" [ "$(head -1 sweep.csv)" = 'periapsis_km,apoapsis_km,reached,payload_kg,burnout_periapsis_km,burnout_apoapsis_km' ]
check "sweep: the chart is a PNG" [ "$(head -c 8 sweep.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
check "sweep: no design written" [ -z "$(ls ./*one-stage*tuned*.toml 2>/dev/null)" ]
json_rows=$(jq -r '[.points[] | "\(.periapsis_km) \(.apoapsis_km) \(.payload_mass_kg)"] | join(";")' out.txt)
run "$ONE_STAGE" "${SWEEP[@]}" --sweep 300:400:100
check "sweep, text: status 0" [ $rc -eq 0 ]
check "sweep, text: the table read back is the JSON's" \
    [ "$(awk '$1 ~ /^[0-9.]+$/ && NF >= 3 { printf "%s%g %g %s", sep, $1, $2, $3; sep = ";" }' out.txt)" = "$json_rows" ]
run "$ONE_STAGE" "${SWEEP[@]}" --periapsis 300 --sweep 300:500:200 --json
check "sweep, apoapsis swept: the periapsis fixed" [ "$(jq -c '[.swept, .periapsis_km, [.points[] | [.periapsis_km, .apoapsis_km]]]' out.txt)" = '["apoapsis",300,[[300,300],[300,500]]]' ]
# ---- a [guidance] table follows the tune's target ----
{ cat "$ONE_STAGE"; printf '\n[guidance]   # steer for\nperiapsis_km = 250\napoapsis_km = 260   # km\ncycle_s = 4\n'; } > guided.toml
run guided.toml "${PAYLOAD[@]}" -o guided-tuned.toml
check "guidance: status 0" [ $rc -eq 0 ]
check "guidance: the periapsis is the target's" grep -qx 'periapsis_km = 300.0' guided-tuned.toml
check "guidance: the apoapsis too, its comment kept" grep -qx 'apoapsis_km = 300.0   # km' guided-tuned.toml
check "guidance: the rest of the table kept" grep -qx 'cycle_s = 4' guided-tuned.toml
check "guidance: the change is said" \
    grep -qx "tavro-tune: guided-tuned.toml: the \[guidance\] table's target, 250 x 260 km, is changed to the tune's, 300 x 300 km" err.txt
run "$ONE_STAGE" "${PAYLOAD[@]}" -o unguided.toml
check "no guidance: no table added" [ "$(grep -c '^\[guidance\]' unguided.toml)" -eq 0 ]  # the table, not a path that holds the word
check "no guidance: nothing said" [ ! -s err.txt ]

# ---- Ctrl-C: the best result so far, exit 130, nothing written ----
# interrupt PATTERN ARGS...: tavro-tune ARGS in the background, SIGINT once
# its progress on stderr matches PATTERN (given up after 600 s without it).
interrupt() {
    local pattern=$1
    shift
    "$TUNE" "$@" --progress > out.txt 2> err.txt &
    local pid=$! i
    for ((i = 0; i < 3000; i++)); do
        grep -Eq "$pattern" err.txt && break
        sleep 0.2
    done
    kill -INT $pid
    wait $pid
    rc=$?
}
# The two-stage example's first solve, at its own 1000 kg, reaches 300 km;
# the second solve has begun, of a search to 0.1 kg that runs for minutes.
interrupt 'solve [2-9]' "$EXAMPLES/two-stage-leo.toml" --periapsis 300 --apoapsis 300 --max-payload --payload-step 0.1 -j 2 -o stopped.toml
check "Ctrl-C, max payload: status 130" [ $rc -eq 130 ]
check "Ctrl-C, max payload: the heaviest payload reached so far" \
    grep -Eq '^Interrupted. Heaviest payload reached so far: [0-9.]+ kg; at burnout periapsis (299|300|301)\.[0-9] km, apoapsis (299|300|301)\.[0-9] km \(solves finished: [0-9]+\). No design written.$' out.txt
check "Ctrl-C, max payload: at least the design's payload" \
    awk '/^Interrupted/ { found = 1; ok = $7 + 0 >= 1000 } END { exit !(found && ok) }' out.txt
check "Ctrl-C, max payload: nothing written" [ ! -e stopped.toml ]
# A target out of reach, with starts that would run for hours: the
# closest flight of the first solve, as JSON.
interrupt 'solve 1: [1-9]' "$ONE_STAGE" --periapsis 30000 --apoapsis 30000 --starts 100000 -j 2 --json -o far.toml
check "Ctrl-C, out of reach: status 130" [ $rc -eq 130 ]
check "Ctrl-C, out of reach: the closest flight so far" \
    [ "$(jq -c '[.interrupted, .reached, .payload_mass_kg, .closest_km > 0, .output]' out.txt)" = '[true,false,100,true,null]' ]
check "Ctrl-C, out of reach: nothing written" [ ! -e far.toml ]

# ---- engineering designs ----
# The small launcher from 28.5 N to 250 km at 51.6 deg: the azimuth chosen
# for the inclination, the orbit and burnout that tavro-batch fly of the
# written design gives again to the bit, with the inclination beside them.
run "$ENG" --periapsis 250 --apoapsis 250 --inclination 51.6 --json -o eng.toml -j 2
check "engineering: status 0" [ $rc -eq 0 ]
check "engineering: reached" [ "$(jq -r '[.reached, .model] | join(" ")' out.txt)" = "true engineering" ]
check "engineering: inclination_deg within 0.05 deg" within "$(jq .inclination_deg out.txt)" 51.6 0.05
check "engineering: the inclination beside the apsides" [ "$(jq '.inclination_deg == .orbit_at_burnout.inclination_deg' out.txt)" = true ]
check "engineering: periapsis within $GOAL_KM km" within "$(jq .orbit_at_burnout.periapsis_altitude_m out.txt)" 250000 $((GOAL_KM * 1000))
check "engineering: apoapsis within $GOAL_KM km" within "$(jq .orbit_at_burnout.apoapsis_altitude_m out.txt)" 250000 $((GOAL_KM * 1000))
check "engineering: the formula's azimuth, northeast" within "$(jq .site.azimuth_formula_deg out.txt)" 42.665 0.001
"$BATCH" fly eng.toml -o eng.csv --summary eng.json 2> /dev/null
check "engineering, flown again: the same orbit" [ "$(jq -c .orbit_at_burnout out.txt)" = "$(jq -c .orbit_at_burnout eng.json)" ]
check "engineering, flown again: the same burnout" [ "$(jq -c .burnout out.txt)" = "$(jq -c .burnout eng.json)" ]
check "engineering: the written azimuth is the one reported, not the formula's" \
    within "$(awk '$1 == "azimuth_deg" { print $3 }' eng.toml)" "$(jq .site.azimuth_deg out.txt)" 0
check "engineering: the azimuth searched about the formula's" \
    within "$(jq .site.azimuth_deg out.txt)" "$(jq .site.azimuth_formula_deg out.txt)" 5
run "$ENG" --periapsis 250 --apoapsis 250 -o eng-text.toml -j 2
check "engineering, text: status 0" [ $rc -eq 0 ]
check "engineering, text: the orbit with its inclination" \
    grep -Eq '^Reached at burnout \(t = [0-9.]+ s\): periapsis (249|250|251)\.[0-9] km, apoapsis (249|250|251)\.[0-9] km, inclination 28\.[0-9]{3} deg$' out.txt
check "engineering, text: the file named" grep -qx 'Tuned design written to eng-text.toml' out.txt
run "$ENG" --periapsis 250 --apoapsis 250 --inclination 20 -o low.toml
check "engineering, 20 deg from 28.5 N: status 1" [ $rc -eq 1 ]
check "engineering, 20 deg from 28.5 N: says why" \
    grep -q 'tavro-tune: .*small-launcher.toml: an inclination of 20 deg is out of reach from latitude 28.5 deg (geocentric 28.339 deg) without a dog-leg' err.txt
check "engineering, 20 deg from 28.5 N: in one line" [ "$(wc -l < err.txt)" -eq 1 ]
check "engineering, 20 deg from 28.5 N: nothing written" [ ! -e low.toml ]
run "$ENG" --periapsis 3000 --apoapsis 3000 --starts 2 -j 2 --json -o high.toml
check "engineering, out of reach: status 1" [ $rc -eq 1 ]
check "engineering, out of reach: not reached" [ "$(jq -c '[.reached, .output]' out.txt)" = '[false,null]' ]
check "engineering, out of reach: nothing written" [ ! -e high.toml ]
check "engineering, out of reach: the delta-v missing" [ "$(jq '.missing.delta_v_m_s > 0' out.txt)" = true ]
check "engineering, out of reach: said" grep -q 'the target was not reached' err.txt
interrupt 'solve 1: [1-9]' "$ENG" --periapsis 30000 --apoapsis 30000 --starts 100000 -j 2 --json -o far.toml
check "engineering, Ctrl-C: status 130" [ $rc -eq 130 ]
check "engineering, Ctrl-C: the closest flight so far" \
    [ "$(jq -c '[.interrupted, .reached, .payload_mass_kg, .closest_km > 0, .output]' out.txt)" = '[true,false,300,true,null]' ]
check "engineering, Ctrl-C: nothing written" [ ! -e far.toml ]

# A hangup reaching the workers (the kernel sends one to every member of an
# orphaned process group with a stopped member, as a worker stopped for
# falling behind is): the search goes on, and Ctrl-C still ends it.
"$TUNE" "$ENG" --periapsis 30000 --apoapsis 30000 --starts 100000 -j 2 --progress -o hup.toml > out.txt 2> err.txt &
lead=$!
for ((i = 0; i < 3000; i++)); do
    grep -Eq 'solve 1: .*[1-9][0-9]* flights' err.txt && break
    sleep 0.2
done
workers=$(pgrep -P $lead)
check "hangup: the search has a worker" [ -n "$workers" ]
for w in $workers; do kill -HUP "$w"; done
sleep 1
check "hangup: the lead goes on" kill -0 $lead
kill -INT $lead
wait $lead
rc=$?
check "hangup: Ctrl-C still ends it, status 130" [ $rc -eq 130 ]
check "hangup: no worker died" bash -c "! grep -q 'died' err.txt"

# ---- an output that cannot be written ----
run "$EXAMPLES/two-stage-leo.toml" --periapsis 300 --apoapsis 300 -o no-such-dir/x.toml --first-found
check "unwritable output: status 1" [ $rc -eq 1 ]
check "unwritable output: says so" grep -q '^tavro-tune: cannot write no-such-dir/x.toml: No such file or directory' err.txt

e2e_finish
