#!/usr/bin/env bash
# Time tavro-tune on the example designs: wall time, flights, flights per
# second, with one worker and with every core, and the load average before
# and after each solve (the machine is shared: read the load with the time).
# Not a test.
#
#   bench/tune.sh [TAVRO-TUNE]     (default: build/tune/tavro-tune)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tune=$(realpath "${1:-$src/build/tune/tavro-tune}")
ex=$src/examples
cd "$work"

# solve LABEL WORKERS ARGS...: one solve, one table row.
solve() {
    local label=$1 j=$2 before t0 t1 rc
    shift 2
    before=$(load)
    t0=$(date +%s.%N)
    rc=0
    "$tune" "$@" -j "$j" --json -o out.toml > out.json 2> /dev/null || rc=$?
    t1=$(date +%s.%N)
    jq -r --arg name "$label" --arg j "$j" --arg wall "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" --arg load "$before/$(load)" \
        '[$name, $j, (.reached | tostring), ($wall | tonumber | . * 10 | round / 10 | tostring),
          (.search.flights | tostring), (.search.flights / ($wall | tonumber) | round | tostring),
          ((.orbit_at_burnout.periapsis_altitude_m / 100 | round) / 10 | tostring),
          ((.orbit_at_burnout.apoapsis_altitude_m // 0) / 100 | round / 10 | tostring),
          (.payload_mass_kg | tostring), $load] | join(" | ") | "| " + . + " |"' out.json
}

echo "tavro-tune $("$tune" --version | cut -d' ' -f2) on $(nproc) cores: $(cpu_model)"
echo
echo "| Solve | Workers | Reached | Wall (s) | Flights | Flights/s | Periapsis (km) | Apoapsis (km) | Payload (kg) | Load before/after |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for j in 1 "$(nproc)"; do
    solve "built-in, 200 x 200 km" "$j" "$ex/builtin.toml" --periapsis 200 --apoapsis 200
    solve "built-in, 200 x 20000 km" "$j" "$ex/builtin.toml" --periapsis 200 --apoapsis 20000
    solve "built-in, 200 x 35786 km" "$j" "$ex/builtin.toml" --periapsis 200 --apoapsis 35786
    solve "built-in, 2000 x 2000 km (out of reach)" "$j" "$ex/builtin.toml" --periapsis 2000 --apoapsis 2000
    solve "two-stage, 300 x 300 km" "$j" "$ex/two-stage-leo.toml" --periapsis 300 --apoapsis 300
    solve "two-stage, 250 x 2000 km" "$j" "$ex/two-stage-leo.toml" --periapsis 250 --apoapsis 2000
    solve "sounding rocket, 50000 x 50000 km (out of reach)" "$j" "$ex/sounding-rocket.toml" --periapsis 50000 --apoapsis 50000
done
# The least-steering answer (starts stopped by the rule, or every start to
# its end) against the first found.
solve "two-stage, 300 x 300 km, --patience 0 (every start)" "$(nproc)" "$ex/two-stage-leo.toml" --periapsis 300 --apoapsis 300 --patience 0
solve "two-stage, 250 x 250 km" "$(nproc)" "$ex/two-stage-leo.toml" --periapsis 250 --apoapsis 250
solve "two-stage, 250 x 250 km, --patience 0 (every start)" "$(nproc)" "$ex/two-stage-leo.toml" --periapsis 250 --apoapsis 250 --patience 0
solve "two-stage, 300 x 300 km, --first-found" "$(nproc)" "$ex/two-stage-leo.toml" --periapsis 300 --apoapsis 300 --first-found
solve "two-stage, 300 x 300 km, earlier search (no limits, first found)" "$(nproc)" "$ex/two-stage-leo.toml" --periapsis 300 --apoapsis 300 \
    --max-alpha 0 --first-found --refine-evals 0
solve "built-in, 200 x 200 km, --max-payload" "$(nproc)" "$ex/builtin.toml" --periapsis 200 --apoapsis 200 --max-payload
solve "two-stage, 300 x 300 km, --max-payload" "$(nproc)" "$ex/two-stage-leo.toml" --periapsis 300 --apoapsis 300 --max-payload
