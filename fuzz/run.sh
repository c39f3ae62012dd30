#!/usr/bin/env bash
# Fuzz one target and print the number of executions. Every stored input
# runs first, so an input that once crashed is a regression case. New
# inputs go to a scratch folder, never into the stored inputs. On a crash or
# a hang the input is kept and shown.
#
# Two ways to fuzz:
#   fixed (the default, what the fuzz.* tests run): from a fixed seed for a
#     fixed number of runs, so that one build runs the same inputs every
#     time. libFuzzer steers by the code an input reaches and keeps the
#     values it sees compared; both depend on addresses (the standard
#     library compares pointers), so the run goes without address-space
#     randomization (setarch -R) and without tracing comparisons
#     (-use_cmp=0). The counts keep each target to tens of seconds on two
#     busy cores with the sanitizers; a hang is an input that makes no
#     progress for 60 s, never the run's total time.
#   open-ended (--seconds N, or FUZZ_SECONDS=N): for N seconds from a
#     random seed, with everything libFuzzer has, an input running 10 s a
#     hang. For people hunting new faults:
#       fuzz/run.sh --seconds 300 design . build
#
# Usage: run.sh [--seconds N] TARGET SOURCE-DIR BUILD-DIR   (exit 77: skipped)
#   TARGET  dialogue   the set-up dialogue (fuzz/fuzz_dialogue.cpp)
#           log_parse  the flight-log reader and summary (report/fuzz/fuzz_log_parse.cpp)
#           design     design files: loader, check, writer (design/fuzz/fuzz_design.cpp)
# The target is BUILD-DIR/fuzz/target/fuzz_TARGET. In the fixed way
# FUZZ_SEED (default 1) and FUZZ_RUNS (default: the target's count below)
# choose another fixed run.
set -u
seconds=${FUZZ_SECONDS:-}
if [ "${1:-}" = --seconds ]; then
    seconds=${2:-}
    shift 2
fi
if [ -n "$seconds" ] && ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: --seconds (FUZZ_SECONDS) must be a whole number of seconds above 0, not '$seconds'"
    exit 2
fi
if [ $# -ne 3 ]; then
    echo "usage: run.sh [--seconds N] TARGET SOURCE-DIR BUILD-DIR"
    exit 2
fi
name=$1
src=$(readlink -f "$2")
build=$(readlink -f "$3")
fuzzer=$build/fuzz/target/fuzz_$name
work=$build/fuzz/run/$name

case $name in
    dialogue)
        # About 1200 executions a second on one quiet core, 200 on a busy one.
        runs=40000
        # A full 10-stage, 52-segment design is about 1 KB; memory use past 2 GB is a fault.
        options=(-max_len=8192 -rss_limit_mb=2048 -dict="$src/fuzz/dialogue.dict")
        inputs=("$src/fuzz/corpus" "$src/examples")
        ;;
    log_parse)
        runs=100000   # about 10 000 a second
        options=(-max_len=4096 -rss_limit_mb=1024)
        inputs=("$src/report/fuzz/corpus")
        ;;
    design)
        runs=20000    # about 1500 a second
        # The largest design file is about 7 KB.
        options=(-max_len=8192 -rss_limit_mb=2048 -dict="$src/design/fuzz/design.dict")
        inputs=("$src/design/fuzz/corpus" "$src/examples")
        ;;
    *)
        echo "run.sh: no fuzz target named $name"
        exit 2
        ;;
esac

if [ ! -x "$fuzzer" ]; then
    echo "fuzz.$name skipped: no libFuzzer build (clang++ with libclang-rt-dev is needed)"
    exit 77
fi

stored=0
for d in "${inputs[@]}"; do stored=$((stored + $(find "$d" -maxdepth 1 -type f | wc -l))); done

launcher=()
if [ -n "$seconds" ]; then
    way="for $seconds s from a random seed"
    options+=(-max_total_time="$seconds" -timeout=10)
else
    seed=${FUZZ_SEED:-1}
    runs=${FUZZ_RUNS:-$runs}
    way="$runs runs from seed $seed"
    options+=(-seed="$seed" -runs="$runs" -use_cmp=0 -timeout=60)
    if setarch "$(uname -m)" -R true 2> /dev/null; then
        launcher=(setarch "$(uname -m)" -R)
    else
        way="$way (address-space randomization cannot be turned off here: the fuzzed inputs may vary)"
    fi
fi

rm -rf "$work"
mkdir -p "$work/found" "$work/artifacts"

# New inputs go to the first folder; the stored inputs are read, never written.
start=$SECONDS
"${launcher[@]}" "$fuzzer" "${options[@]}" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
    "$work/found" "${inputs[@]}" > "$work/fuzz.log" 2>&1
rc=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)
echo "fuzz.$name: $stored stored inputs, then $way: ${execs:-?} executions in $((SECONDS - start)) s," \
    "$(ls "$work/found" | wc -l) new inputs, exit status $rc"
if [ $rc -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|fuzz_[a-z_]*:|runtime error|deadly signal|timeout' "$work/fuzz.log" | head -n 20
    for a in "$work"/artifacts/*; do
        [ -f "$a" ] || continue
        echo "input that failed: $a"
        od -c "$a" | head -n 20
    done
    tail -n 40 "$work/fuzz.log"
    exit 1
fi
exit 0
