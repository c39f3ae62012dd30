#!/usr/bin/env bash
# The companion commands fly through the window library's stand-in
# (nowindow/) exactly as through the real library: tavro-batch and
# tavro-design linked with the stand-in, and the same sources linked with
# liballeg (the reference builds), write the same bytes for every example
# answer file and design file (logs and summaries, the built-in flight one
# orbit past burnout), a guided flight, a Monte Carlo run with two workers
# (each flight on a 1 x 1 screen) and every example's check. The reference
# builds fly under SYSTEM_NONE, as the headless flight always does; that
# tavro in its window writes the same log as tavro-batch is
# tests/e2e/test_batch_fly.sh.
# Usage: test_same_flights.sh BATCH DESIGN REPORT TUNE BATCH-REAL DESIGN-REAL
set -u
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
BATCH=$(readlink -f "$1")
DESIGN=$(readlink -f "$2")
BATCH_REAL=$(readlink -f "$5")
DESIGN_REAL=$(readlink -f "$6")
EXAMPLES=$SOURCE/examples
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

MC_RUNS=16        # flights of the Monte Carlo run compared
MC_SEED=7
GUIDED_UNTIL=450  # s: past the two-stage example's burnout (411.6 s)
MIN_BYTES=300     # output and files of a run that did its work: more than a line of error

# same NAME CMD-STANDIN CMD-REAL: run both, each in its own folder, and
# compare their exit status, standard output and every file they wrote.
same() {
    local name=$1 standin=$2 real=$3
    mkdir -p "$name/standin" "$name/real"
    (cd "$name/standin" && eval "$standin" > stdout.txt 2> stderr.txt; echo $? > status.txt)
    (cd "$name/real" && eval "$real" > stdout.txt 2> stderr.txt; echo $? > status.txt)
    check "$name: the run wrote something ($(cat "$name/standin/status.txt"), $(ls "$name/standin" | wc -l) files)" \
        [ "$(cat "$name"/standin/* | wc -c)" -gt $MIN_BYTES ]
    check "$name: the same status, output and files, byte for byte" diff -r "$name/standin" "$name/real"
}

for answers in "$EXAMPLES"/*.txt; do
    name=$(basename "$answers" .txt)
    same "answers-$name" "'$BATCH' fly --answers '$answers' -o log.txt --summary summary.json" \
                         "'$BATCH_REAL' fly --answers '$answers' -o log.txt --summary summary.json"
done
for design in "$EXAMPLES"/*.toml; do
    name=$(basename "$design" .toml)
    same "design-$name" "'$BATCH' fly '$design' -o log.txt --summary summary.json" \
                        "'$BATCH_REAL' fly '$design' -o log.txt --summary summary.json"
    same "check-$name" "'$DESIGN' check --json '$design'" "'$DESIGN_REAL' check --json '$design'"
done
check "the built-in flight was flown past burnout into its orbit" \
    grep -q '"end_reason"' design-builtin/standin/summary.json
{ cat "$EXAMPLES/two-stage-leo.toml"; printf '\n[guidance]\nperiapsis_km = 250\napoapsis_km = 250\n'; } > leo.toml
same guided "'$BATCH' fly '$WORK/leo.toml' --guided --flown flown.toml --until $GUIDED_UNTIL -o log.txt --summary summary.json" \
            "'$BATCH_REAL' fly '$WORK/leo.toml' --guided --flown flown.toml --until $GUIDED_UNTIL -o log.txt --summary summary.json"
same mc "'$BATCH' mc '$SOURCE/batch/tests/data/builtin-dispersed.toml' --runs $MC_RUNS --seed $MC_SEED -j 2 --until impacts -o run.jsonl" \
        "'$BATCH_REAL' mc '$SOURCE/batch/tests/data/builtin-dispersed.toml' --runs $MC_RUNS --seed $MC_SEED -j 2 --until impacts -o run.jsonl"
check "mc: every flight in the run file" [ "$(wc -l < mc/standin/run.jsonl)" -eq $MC_RUNS ]
e2e_finish
