#!/usr/bin/env bash
# The figures of tavro-batch: headless steps per second with the log
# written, Monte Carlo flights per second, a 10 000-flight run on every
# core, and what a second worker adds. Nothing here is a test.
#
#   bench/batch.sh [BUILD_DIR]       (default: build-bench)
#
# Environment: TAVRO_BENCH_MC_RUNS (flights of the big run, default 10000),
# TAVRO_BENCH_SCALE_RUNS (flights of each 1- and 2-worker run, default
# 2000), TAVRO_BENCH_PAIRS (1- and 2-worker runs back to back, default 3),
# TAVRO_BENCH_CALLGRIND=0 to skip the instruction counts.
# The machine is shared and noisy: the load average is printed before and
# after; read medians and instruction counts, not single timings.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$src/build-bench}")
mc_runs=${TAVRO_BENCH_MC_RUNS:-10000}
scale_runs=${TAVRO_BENCH_SCALE_RUNS:-2000}
pairs=${TAVRO_BENCH_PAIRS:-3}
reps=5                 # repetitions of each Google Benchmark
until_s=1843.6         # s: the built-in flight's burnout (843.6 s) and 1000 s beyond
design=$src/batch/tests/data/builtin-dispersed.toml

cmake -S "$src" -B "$build" -DTAVRO_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target tavro-batch tavro_bench_batch > /dev/null
batch=$build/batch/tavro-batch
# wall SECONDS-FILE CMD...: run, keep "wall user sys" in the file.
wall() { local f=$1; shift; /usr/bin/time -f '%e %U %S' -o "$f" "$@"; }

echo "Machine: $(cpu_model), $(nproc) cores"
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== Google Benchmark (CPU time, one core; median of $reps) =="
"$build/bench/tavro_bench_batch" --benchmark_repetitions=$reps --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { for (i = 1; i <= NF; i++) if ($i ~ /^time_per_item=/) { split($i, kv, "="); print $1, kv[2] } }'

if [ "${TAVRO_BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind > /dev/null; then
    echo
    echo "== Instructions per step, fly with the log (callgrind; the load does not change them) =="
    ir() {
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$batch" fly "$src/examples/builtin.toml" "$@" \
            -o "$work/log.txt" 2>&1 | sed -n 's/.*refs: *//p' | tr -d ,
    }
    one=$(ir --steps 1)
    many=$(ir --until $until_s)
    steps=$(($(wc -l < "$work/log.txt") - 2))
    echo "built-in to t = $until_s s: $(( (many - one) / steps )) instructions a step over $steps steps"

    echo
    echo "== Who does the work in a 2-worker run (callgrind, $((2 * 40)) flights): the parent only hands out and writes =="
    mkdir -p "$work/cg"
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg/%p" "$batch" mc "$design" \
        --runs 80 --seed 3 --until burnout -j 2 -o "$work/cg.jsonl" --no-progress > /dev/null 2>&1
    # The parent is the first process: the lowest pid.
    for f in $(ls "$work/cg" | sort -n); do
        echo "$(sed -n 's/^summary: //p' "$work/cg/$f")"
    done | awk 'NR == 1 { parent = $1 } { total += $1; n++; w[n] = $1 }
        END { printf "parent %.3f %% of the instructions; workers:", 100 * parent / total
              for (i = 2; i <= n; i++) printf " %.1f %%", 100 * w[i] / total; print "" }'
fi

echo
echo "== $mc_runs-flight Monte Carlo of the built-in vehicle to burnout, every core (-j $(nproc)) =="
wall "$work/big.time" "$batch" mc "$design" --runs "$mc_runs" --seed 1 --until burnout -o "$work/big.jsonl" --no-progress
read -r w u s < "$work/big.time"
echo "wall $w s, CPU $u s user + $s s system; $(awk -v n="$mc_runs" -v w="$w" 'BEGIN { printf "%.0f", n / w }') flights/s"

echo
echo "== The same $mc_runs flights to the impact of every falling stage (--until impacts) =="
wall "$work/impacts.time" "$batch" mc "$design" --runs "$mc_runs" --seed 1 --until impacts -o "$work/impacts.jsonl" --no-progress
read -r w u s < "$work/impacts.time"
echo "wall $w s, CPU $u s user + $s s system; $(awk -v n="$mc_runs" -v w="$w" 'BEGIN { printf "%.0f", n / w }') flights/s"

echo
echo "== One worker against two: $pairs pairs of $scale_runs flights, back to back =="
for ((p = 1; p <= pairs; p++)); do
    wall "$work/j1.time" "$batch" mc "$design" --runs "$scale_runs" --seed 2 --until burnout -j 1 -o "$work/j1.jsonl" --no-progress
    wall "$work/j2.time" "$batch" mc "$design" --runs "$scale_runs" --seed 2 --until burnout -j 2 -o "$work/j2.jsonl" --no-progress
    cmp -s "$work/j1.jsonl" "$work/j2.jsonl" || { echo "the 1- and 2-worker files differ"; exit 1; }
    read -r w1 u1 s1 < "$work/j1.time"
    read -r w2 u2 s2 < "$work/j2.time"
    echo "$w1 $w2 $(awk -v a="$w1" -v b="$w2" 'BEGIN { print a / b }') $(awk -v a="$u1" -v b="$s1" -v c="$u2" -v d="$s2" 'BEGIN { print (c + d) / (a + b) }')" >> "$work/pairs"
    echo "pair $p: 1 worker $w1 s, 2 workers $w2 s wall"
done
echo "median speed-up of 2 workers over 1 (wall): $(cut -d' ' -f3 "$work/pairs" | median)"
echo "median CPU of 2 workers over 1 (the cost of sharing the work): $(cut -d' ' -f4 "$work/pairs" | median)"
echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
