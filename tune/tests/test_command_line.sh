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

# ---- an output that cannot be written ----
run "$EXAMPLES/two-stage-leo.toml" --periapsis 300 --apoapsis 300 -o no-such-dir/x.toml --first-found
check "unwritable output: status 1" [ $rc -eq 1 ]
check "unwritable output: says so" grep -q '^tavro-tune: cannot write no-such-dir/x.toml: No such file or directory' err.txt

e2e_finish
