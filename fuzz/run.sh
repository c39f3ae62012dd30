#!/usr/bin/env bash
# Fuzz the set-up dialogue for a bounded time and print the number of
# executions. Every starting input (fuzz/corpus, and the example designs in examples/
# when there are any) runs first, so an input that once crashed is a
# regression case. On a crash or a hang the input is kept and shown.
# Usage: run.sh FUZZ-BINARY SOURCE-DIR WORK-DIR   (exit 77: skipped)
# FUZZ_SECONDS sets the time budget (default 60 s).
set -u
fuzzer=${1:-}
src=$2
work=$3
seconds=${FUZZ_SECONDS:-60}
MAX_LEN=8192        # bytes: longest input tried; a full 10-stage, 52-segment design is about 1 KB
TIMEOUT=10          # s: one input running longer than this is a hang
RSS_LIMIT_MB=2048   # MB: memory use past this is a fault

if [ -z "$fuzzer" ] || [ ! -x "$fuzzer" ]; then
    echo "fuzz.dialogue skipped: no libFuzzer build (clang++ with libclang-rt-dev is needed)"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work/found" "$work/artifacts"
inputs=("$src/fuzz/corpus")
if [ -d "$src/examples" ] && [ -n "$(ls -A "$src/examples" 2>/dev/null)" ]; then
    inputs+=("$src/examples")
fi

# New inputs go to the first folder; the starting inputs are read, never written.
"$fuzzer" -max_total_time="$seconds" -max_len=$MAX_LEN -timeout=$TIMEOUT -rss_limit_mb=$RSS_LIMIT_MB \
    -dict="$src/fuzz/dialogue.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
    "$work/found" "${inputs[@]}" > "$work/fuzz.log" 2>&1
rc=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)
echo "fuzz.dialogue: ${execs:-?} executions in ${seconds} s, $(ls "$work/found" | wc -l) new inputs, exit status $rc"
if [ $rc -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|fuzz_dialogue:|runtime error|deadly signal|timeout' "$work/fuzz.log" | head -n 20
    for a in "$work"/artifacts/*; do
        [ -f "$a" ] || continue
        echo "input that failed: $a"
        od -c "$a" | head -n 20
    done
    tail -n 40 "$work/fuzz.log"
    exit 1
fi
exit 0
