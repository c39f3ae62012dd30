#!/usr/bin/env bash
# The bytes a change to the step, the log line or the workers must not
# move: long flight logs and summaries of every example, dispersed Monte
# Carlo runs to burnout and to the stages' impacts (one and two workers),
# and a tuning solve. Prints one "sha256  name" line per file; run it with
# the binaries before and after a change and compare the two listings:
#
#   bench/identity.sh OLD_BUILD > old.sha; bench/identity.sh NEW_BUILD > new.sha; diff old.sha new.sha
#
# BUILD is a build directory (batch/tavro-batch and tune/tavro-tune in it)
# or a directory holding the two binaries. TAVRO_IDENTITY_RUNS sets the
# flights of each Monte Carlo run (default 3000). Not a test: it takes
# minutes.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath "${1:?usage: bench/identity.sh BUILD_DIR}")
runs=${TAVRO_IDENTITY_RUNS:-3000}
find_bin() { if [ -x "$dir/$1/$2" ]; then echo "$dir/$1/$2"; else echo "$dir/$2"; fi; }
batch=$(find_bin batch tavro-batch)
tune=$(find_bin tune tavro-tune)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Every example: its whole flight (one orbit after burnout, or down) and
# a long one of 30 000 steps, log and summary.
for f in "$src"/examples/*.toml; do
    n=$(basename "$f" .toml)
    "$batch" fly "$f" -o "$n.log" --summary "$n.json" > /dev/null
    "$batch" fly "$f" --steps 30000 -o "$n-30000.log" --summary "$n-30000.json" > /dev/null
done
"$batch" fly --answers "$src/examples/builtin-instant.txt" -o answers.log --summary answers.json > /dev/null
# Dispersed runs: every design with a dispersion table, to burnout and to
# the impacts, with two workers; the built-in one also with one worker.
for f in "$src"/batch/tests/data/*.toml; do
    n=$(basename "$f" .toml)
    for u in burnout impacts; do
        "$batch" mc "$f" --runs "$runs" --seed 7 --until $u -j 2 -o "mc-$n-$u.jsonl" --no-progress > /dev/null 2>&1 || echo "exit $?" > "mc-$n-$u.status"
    done
done
"$batch" mc "$src/batch/tests/data/builtin-dispersed.toml" --runs "$runs" --seed 7 --until burnout -j 1 \
    -o mc-builtin-j1.jsonl --no-progress > /dev/null
"$batch" summary mc-builtin-dispersed-impacts.jsonl > summary.txt 2>&1 || true
# A tuning solve, with one worker and with two.
for j in 1 2; do
    "$tune" "$src/examples/two-stage-leo.toml" --periapsis 300 --apoapsis 300 -j $j --json -o tuned-j$j.toml > tuned-j$j.json 2>&1 || true
done
# The solve's own wall time may differ, and with two workers the flights
# counted (how far the second got ahead depends on timing); the answer and
# the tuned design may not.
sed -i -E 's/"seconds": *[-+.0-9eE]+/"seconds": 0/' tuned-j*.json
sed -i -E 's/"flights": *[0-9]+/"flights": 0/' tuned-j2.json
sha256sum -- * | sort -k2
