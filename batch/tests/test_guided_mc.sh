#!/usr/bin/env bash
# Guided Monte Carlo on a vehicle with a large margin (the built-in one to
# 1000 km, about 16 %) and one with a small margin (the two-stage example
# to 300 km, about 2.5 %), under the documented dispersions (the pitch bias
# on the guided rows too): of the flights in reach, at least 99 % within
# 1 km of both apsides; no flight with a margin above 1 m/s called out of
# reach, and the Δv a flight out of reach is said to miss near the
# shortfall foreseen at takeover. Fixed seed and draws: the counts are the
# same on every machine and for any -j.
# Usage: test_guided_mc.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

RUNS=200
WINDOW_M=1000   # m
MIN_SHARE=0.99  # of the flights in reach
MARGIN_M_S=1    # m/s: a flight with more than this is in reach

for name in builtin-1000 two-stage-300; do
    design=$SOURCE/batch/tests/data/guided/$name.toml
    "$BATCH" mc "$design" --runs $RUNS --seed 11 -j 2 --until burnout --guided -o $name.jsonl --no-progress 2> /dev/null
    check "$name: $RUNS flights" [ "$(wc -l < $name.jsonl)" -eq $RUNS ]
    peri=$(head -n 1 $name.jsonl | jq '.run.target.periapsis_km * 1000')
    apo=$(head -n 1 $name.jsonl | jq '.run.target.apoapsis_km * 1000')
    read -r reach within <<< "$(jq -rs --argjson p "$peri" --argjson a "$apo" --argjson w $WINDOW_M '
        map(select(.guidance.reachable)) | [length, (map(select(.orbit_at_burnout.status == "orbit"
            and ((.orbit_at_burnout.periapsis_altitude_m - $p) | fabs) <= $w
            and ((.orbit_at_burnout.apoapsis_altitude_m - $a) | fabs) <= $w)) | length)] | @tsv' $name.jsonl)"
    check "$name: $within of $reach flights in reach within 1 km of both apsides (at least 99 %)" \
        awk -v n="$within" -v d="$reach" -v m=$MIN_SHARE 'BEGIN { exit !(d > 0 && n >= m * d) }'
    check "$name: most flights in reach ($reach of $RUNS)" [ "$reach" -ge $((RUNS * 9 / 10)) ]
    false_calls=$(jq -s --argjson m $MARGIN_M_S 'map(select((.guidance.reachable | not) and .guidance.margin_m_s > $m)) | length' $name.jsonl)
    check "$name: no flight with a margin above 1 m/s called out of reach ($false_calls)" [ "$false_calls" -eq 0 ]
    # A flight short of speed is said to miss about what the efficient law
    # lacked at takeover (the vehicle's shortfall, not the law's).
    worst=$(jq -s 'map(select((.guidance.reachable | not) and .guidance.excess_m_s == 0) | (.guidance.dv_missing_m_s + .guidance.margin_m_s) | fabs) | max // 0' $name.jsonl)
    check "$name: the Δv missing said agrees with the shortfall at takeover within 2 m/s ($worst)" \
        awk -v x="$worst" 'BEGIN { exit !(x <= 2) }'
done
e2e_finish
