#!/usr/bin/env bash
# The engineering model's Monte Carlo: the validation sounding rocket
# (examples/engineering/sounding-rocket.toml) with its launch azimuth,
# thrust and drag dispersed, flown to its impact by tavro-batch mc on 1, 4
# and every core. Prints, for each, the wall time, the CPU time, the
# speed-up over one worker, and the CPU per 1000 s of simulated flight
# beside the independent simulator's 147 ms for its 1000 s sample (the
# peer's legacy C++ on this machine, docs/engineering-model.md), and the
# machine's load before the runs: the speed-up is only as good as the cores
# that are free. Not a test: no figure here is asserted.
#
#   bench/eng_mc.sh [BUILD_DIR]     (env TAVRO_BENCH_ENG_RUNS: flights, default 2000)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build}")
runs=${TAVRO_BENCH_ENG_RUNS:-2000}
batch=$build/batch/tavro-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    grep -v '^#' "$src/examples/engineering/sounding-rocket.toml"
    printf '\n[dispersion]\nazimuth_bias_deg = { sigma = 0.5 }\n[[dispersion.stage]]\nthrust_vacuum_n = { sigma_rel = 0.01 }\ndrag_coefficient = { sigma_rel = 0.05 }\n'
} > "$work/rocket.toml"
echo "machine: $(nproc) cores; load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "$runs flights of the dispersed validation rocket, lift-off to impact"
printf '%-6s %10s %10s %9s %16s %18s\n' jobs wall_s cpu_s speedup ms_cpu_per_flight ms_cpu_per_1000s
base=""
for j in 1 4 "$(nproc)"; do
    start=$(date +%s.%N)
    # CPU of the run's processes: the children's user + system time.
    cpu=$( { TIMEFORMAT='%U %S'; time "$batch" mc "$work/rocket.toml" --runs "$runs" --seed 1 -j "$j" -o "$work/r$j.jsonl" --no-progress > /dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')
    end=$(date +%s.%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    simulated=$(jq -s 'map(.end_time_s) | add' "$work/r$j.jsonl")
    [ -z "$base" ] && base=$wall
    awk -v j="$j" -v w="$wall" -v c="$cpu" -v b="$base" -v n="$runs" -v s="$simulated" \
        'BEGIN { printf "%-6s %10.2f %10.2f %9.2f %16.3f %18.2f\n", j, w, c, b / w, 1000 * c / n, 1e6 * c / s }'
done
cmp -s "$work/r1.jsonl" "$work/r4.jsonl" && echo "run files of -j 1 and -j 4: the same bytes" || echo "run files of -j 1 and -j 4 DIFFER"
echo "peer: 147 ms of CPU per 1000 s (its sample); goal: 0.2 of it, 29.4 ms"
