#!/usr/bin/env bash
# Two builds side by side on the machine as it is: Monte Carlo runs of the
# built-in dispersed vehicle (-j 2 and -j 1, to burnout and to the
# impacts) and tavro-tune -j 1 against -j 2 with every core kept busy by
# spinning processes, each run of one build straight after the same run of
# the other, so that both see the same load. Prints the wall times with
# the load average, and the medians; the files written must be the same
# bytes. Not a test.
#
#   bench/compare.sh OLD_BUILD NEW_BUILD
#
# BUILD: a build directory (batch/tavro-batch, tune/tavro-tune) or a
# directory holding both binaries. Environment: TAVRO_BENCH_MC_RUNS
# (flights of each run, default 2000), TAVRO_BENCH_PAIRS (rounds, default
# 3), TAVRO_BENCH_PARTS (mc, tune or "mc tune", default both).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
find_bin() { if [ -x "$1/$2/$3" ]; then realpath "$1/$2/$3"; else realpath "$1/$3"; fi; }
old_batch=$(find_bin "${1:?usage: bench/compare.sh OLD_BUILD NEW_BUILD}" batch tavro-batch)
old_tune=$(find_bin "$1" tune tavro-tune)
new_batch=$(find_bin "${2:?usage: bench/compare.sh OLD_BUILD NEW_BUILD}" batch tavro-batch)
new_tune=$(find_bin "$2" tune tavro-tune)
runs=${TAVRO_BENCH_MC_RUNS:-2000}
pairs=${TAVRO_BENCH_PAIRS:-3}
parts=${TAVRO_BENCH_PARTS:-mc tune}
design=$src/batch/tests/data/builtin-dispersed.toml
cd "$work"
# timed FILE CMD...: append the wall time of CMD to FILE.
timed() { local f=$1; shift; local t0; t0=$(date +%s.%N); "$@" > /dev/null 2>&1; awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }' >> "$f"; }

echo "$(nproc) cores: $(cpu_model); load average before: $(load)"
if [[ $parts == *mc* ]]; then
    echo
    echo "| Monte Carlo, $runs flights | load | old wall (s), median | new wall (s), median | new / old |"
    echo "|---|---|---|---|---|"
    for until in burnout impacts; do
        for j in 2 1; do
            : > old; : > new
            l0=$(load)
            for ((p = 1; p <= pairs; p++)); do
                timed old "$old_batch" mc "$design" --runs "$runs" --seed 1 --until $until -j $j -o old.jsonl --no-progress
                timed new "$new_batch" mc "$design" --runs "$runs" --seed 1 --until $until -j $j -o new.jsonl --no-progress
                cmp -s old.jsonl new.jsonl || { echo "the run files differ: --until $until -j $j"; exit 1; }
            done
            a=$(median < old); b=$(median < new)
            echo "| --until $until -j $j | $l0–$(load) | $(printf %.2f "$a") | $(printf %.2f "$b") | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }') |"
        done
    done
fi
if [[ $parts == *tune* ]]; then
    start_spinning
    echo
    echo "tavro-tune two-stage-leo.toml 300 x 300 km, every core spinning"
    echo
    echo "| Build | load | -j 1 wall (s), median | -j 2 wall (s), median | -j 2 / -j 1 |"
    echo "|---|---|---|---|---|"
    for b in old new; do : > $b.1; : > $b.2; done
    l0=$(load)
    for ((p = 1; p <= pairs; p++)); do
        for b in old new; do
            t=old_tune; [ $b = new ] && t=new_tune
            for j in 1 2; do
                timed $b.$j "${!t}" "$src/examples/two-stage-leo.toml" --periapsis 300 --apoapsis 300 -j $j -o $b-$j.toml
            done
            cmp -s $b-1.toml $b-2.toml || { echo "the $b -j 1 and -j 2 designs differ"; exit 1; }
        done
        cmp -s old-1.toml new-1.toml || { echo "the old and new designs differ"; exit 1; }
    done
    for b in old new; do
        a=$(median < $b.1); c=$(median < $b.2)
        echo "| $b | $l0–$(load) | $(printf %.2f "$a") | $(printf %.2f "$c") | $(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.2f", c / a }') |"
    done
    echo
    echo "every pair, -j 2 / -j 1:"
    for b in old new; do echo "$b: $(paste $b.1 $b.2 | awk '{ printf " %.2f", $2 / $1 }')"; done
    stop_spinning
fi
echo
echo "load average after: $(load)"
