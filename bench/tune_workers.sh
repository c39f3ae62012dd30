#!/usr/bin/env bash
# What a second worker does to a tavro-tune solve: the same solves with
# -j 1 and -j 2, back to back, on the machine as it is and with every core
# kept busy by the benchmark's own spinning processes (the case where the
# second worker has no core of its own). The tuned designs must be the
# same; the table gives the wall times and their ratio. Not a test.
#
#   bench/tune_workers.sh [TAVRO-TUNE]      (default: build/tune/tavro-tune)
#
# Environment: TAVRO_BENCH_PAIRS (pairs per row, default 3),
# TAVRO_BENCH_SOLVES (the first 1, 2 or 3 solves of each load, default 3),
# TAVRO_BENCH_LOADS ("idle busy", the default, or either alone).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tune=$(realpath "${1:-$src/build/tune/tavro-tune}")
pairs=${TAVRO_BENCH_PAIRS:-3}
ex=$src/examples
cd "$work"

now() { date +%s.%N; }

# row LABEL ARGS...: pairs of solves, -j 1 then -j 2; one table row.
row() {
    local label=$1
    shift
    : > j1; : > j2
    for ((p = 1; p <= pairs; p++)); do
        # Every other pair in the other order, so that a machine that
        # speeds up or slows down over the row favours neither column.
        for j in $( ((p % 2)) && echo 1 2 || echo 2 1); do
            t0=$(now)
            "$tune" "$@" -j $j --json -o out$j.toml > out$j.json 2> /dev/null || true
            awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }' >> j$j
        done
        cmp -s out1.toml out2.toml || { echo "the -j 1 and -j 2 designs differ: $label"; exit 1; }
    done
    local a b
    a=$(median < j1)
    b=$(median < j2)
    echo "| $label | $(load) | $(printf %.2f "$a") ($(spread < j1)) | $(printf %.2f "$b") ($(spread < j2)) | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }') |"
}

# The lowest and highest of the numbers on standard input, "LOW–HIGH": how
# far single solves wander, against which the ratio of the medians is read.
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f–%.2f", lo, hi }'; }

solves() {
    local load=$1 n=${TAVRO_BENCH_SOLVES:-3}
    row "two-stage, 300 x 300 km, $load" "$ex/two-stage-leo.toml" --periapsis 300 --apoapsis 300
    [ "$n" -ge 2 ] || return 0
    row "two-stage, 250 x 2000 km, $load" "$ex/two-stage-leo.toml" --periapsis 250 --apoapsis 2000
    [ "$n" -ge 3 ] || return 0
    row "built-in, 200 x 200 km, $load" "$ex/builtin.toml" --periapsis 200 --apoapsis 200
}

echo "tavro-tune on $(nproc) cores: $(cpu_model); medians of $pairs"
echo
echo "| Solve | Load average | -j 1 wall (s), median (range) | -j 2 wall (s), median (range) | -j 2 / -j 1 |"
echo "|---|---|---|---|---|"
loads=${TAVRO_BENCH_LOADS:-idle busy}
[[ " $loads " = *" idle "* ]] && solves "as the machine is"
if [[ " $loads " = *" busy "* ]]; then
    start_spinning
    solves "every core spinning"
    stop_spinning
fi
