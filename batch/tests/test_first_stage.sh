#!/usr/bin/env bash
# A first stage spent in its first step would have the model fly the
# vehicle on from the Earth's centre: tavro-design check refuses such a
# design, and tavro-batch fly agrees, with the same reason and status 1 and
# nothing written. A load that lasts into the second step flies as before.
# Usage: test_first_stage.sh PATH-TO-TAVRO-BATCH PATH-TO-TAVRO-DESIGN   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
TD=$(readlink -f "$2")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

# The two-stage example's first stage: 1800000 N at Isp 280 s burns
# 1800000 / (280 x 9.81) x 0.1 = 65.5308 kg in a 0.1 s step.
with_load() { sed "0,/^propellant_mass_kg = .*/s//propellant_mass_kg = $1/" "$SOURCE/examples/two-stage-leo.toml"; }
REASON="stage[1].propellant_mass_kg: stage 1 burns out in the first step"
while read -r load verdict; do
    with_load "$load" > d.toml
    "$TD" check d.toml > check-out.txt 2> check-err.txt
    check_rc=$?
    rm -f log.txt
    "$BATCH" fly d.toml --steps 100 -o log.txt 2> fly-err.txt
    fly_rc=$?
    if [ "$verdict" = refused ]; then
        check "check of a first stage of $load kg: status 1, the line and the reason" \
            bash -c "[ $check_rc -eq 1 ] && [ \$(wc -l < check-err.txt) -eq 1 ] && grep -qF 'tavro-design: d.toml:21: $REASON (its $load kg' check-err.txt"
        check "fly of a first stage of $load kg: status 1, the same reason, no log" \
            bash -c "[ $fly_rc -eq 1 ] && [ \"\$(cat fly-err.txt)\" = \"\$(sed 's/^tavro-design: /tavro-batch: /' check-err.txt)\" ] && [ ! -e log.txt ]"
    else
        check "check of a first stage of $load kg: accepted" [ $check_rc -eq 0 ]
        check "fly of a first stage of $load kg: flown" bash -c "[ $fly_rc -eq 0 ] && [ \$(wc -l < log.txt) -eq 101 ]"
    fi
done <<'EOF'
0 refused
65.5308 refused
65.53081 accepted
EOF
# A time step of 1e30 s spends the example's first stage in its first step.
sed 's/^time_step_s = 0.1 /time_step_s = 1e30/' "$SOURCE/examples/two-stage-leo.toml" > dt.toml
"$TD" check dt.toml > /dev/null 2> check-err.txt
check_rc=$?
rm -f log.txt
"$BATCH" fly dt.toml -o log.txt 2> fly-err.txt
fly_rc=$?
check "check of a time step of 1e30 s: status 1, the first stage burns out in the first step" \
    bash -c "[ $check_rc -eq 1 ] && grep -qF 'tavro-design: dt.toml:21: $REASON (its 100000 kg of propellant are no more than one step burns, 6.55308e+32 kg)' check-err.txt"
check "fly of a time step of 1e30 s: status 1, the same reason, no log" \
    bash -c "[ $fly_rc -eq 1 ] && [ \"\$(cat fly-err.txt)\" = \"\$(sed 's/^tavro-design: /tavro-batch: /' check-err.txt)\" ] && [ ! -e log.txt ]"
e2e_finish
