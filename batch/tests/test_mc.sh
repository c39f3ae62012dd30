#!/usr/bin/env bash
# Command line: tavro-batch mc on one machine and across several. The run
# file is the same byte for byte whatever the number of workers; three
# shards merged (by hand, and by a GNU parallel line) are the single run;
# merge refuses gaps, overlaps, cut parts and parts of other runs; a run
# stopped by a signal leaves whole lines and --resume finishes it, byte for
# byte; the progress bar shows on a terminal only.
# Usage: test_mc.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

DESIGN=$SOURCE/batch/tests/data/builtin-dispersed.toml
RUNS=48          # flights of the runs compared
LONG_RUNS=400    # flights of the run that is stopped part-way
SEED=11
SIGTERM_STATUS=143  # 128 + 15: the run ends by the signal it was sent
SIGINT_STATUS=130   # 128 + 2
mc() { "$BATCH" mc "$DESIGN" --seed $SEED --until burnout "$@"; }

# Every line a whole JSON object, the file ending with a newline.
whole_lines() { [ ! -s "$1" ] || { [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] && jq -e . "$1" > /dev/null; }; }
indices() { jq -r .index "$1" | tr '\n' ' '; }
# The error message and exit status of a refused merge.
refused() {  # refused STATUS PATTERN CMD...
    local want=$1 pattern=$2
    shift 2
    "$@" > /dev/null 2> err.txt
    local got=$?
    [ $got -eq "$want" ] && grep -q -- "$pattern" err.txt && [ "$(wc -l < err.txt)" -eq 1 ]
}

# ---- one machine: the file does not depend on the workers ----
mc --runs $RUNS -j 1 -o one.jsonl
mc --runs $RUNS -j 2 -o two.jsonl
mc --runs $RUNS -j 3 -o three.jsonl
mc --runs $RUNS -j 2 > stdout.jsonl
check "one worker: $RUNS lines, in index order" [ "$(indices one.jsonl)" = "$(seq -s ' ' 0 $((RUNS - 1))) " ]
check "two workers write the same bytes as one" cmp one.jsonl two.jsonl
check "three workers write the same bytes as one" cmp one.jsonl three.jsonl
check "standard output gets the same bytes" cmp one.jsonl stdout.jsonl
check "no part file is left" [ ! -e one.jsonl.part ]
check "every flight burns out, and its thrust is its own draw" \
    [ "$(jq -r '[.end_reason, .inputs.stage_1_thrust_n] | @tsv' one.jsonl | sort -u | wc -l)" -eq $RUNS ]
check "the lines carry the run: seed, runs, end rule" \
    [ "$(jq -c '.run | [.seed, .runs, .until]' one.jsonl | sort -u)" = "[$SEED,$RUNS,\"burnout\"]" ]

# ---- three shards, merged in any order ----
for k in 1 2 3; do mc --runs $RUNS -j 1 --shard $k/3 -o part$k.jsonl; done
check "shard 2 of 3 holds the flights i % 3 == 1" [ "$(indices part2.jsonl)" = "$(seq -s ' ' 1 3 $((RUNS - 1))) " ]
check "a shard's line is the single run's line" bash -c "grep '\"index\":4,' one.jsonl | cmp - <(grep '\"index\":4,' part2.jsonl)"
"$BATCH" merge part1.jsonl part2.jsonl part3.jsonl -o merged.jsonl
check "merged shards are the single run, byte for byte" cmp one.jsonl merged.jsonl
"$BATCH" merge part3.jsonl part1.jsonl part2.jsonl > merged2.jsonl
check "the order of the parts does not matter" cmp one.jsonl merged2.jsonl

# More shards than flights: the last shard is empty and merges as nothing.
for k in 1 2 3; do mc --runs 2 -j 1 --shard $k/3 -o small$k.jsonl; done
mc --runs 2 -j 1 -o small.jsonl
"$BATCH" merge small1.jsonl small2.jsonl small3.jsonl -o small-merged.jsonl
check "an empty shard (2 flights in 3 shards) merges as nothing" \
    bash -c "[ ! -s small3.jsonl ] && cmp small.jsonl small-merged.jsonl"

# ---- merge refuses what does not make one run ----
check "a missing part: a gap, exit 1" refused 1 "flight 2 is in no part" "$BATCH" merge part1.jsonl part2.jsonl -o gap.jsonl
check "a gap writes no file" [ ! -e gap.jsonl -a ! -e gap.jsonl.tmp ]
check "a part given twice: an overlap, exit 1" refused 1 "flight 0 is in part1.jsonl too: the parts overlap" \
    "$BATCH" merge part1.jsonl part2.jsonl part3.jsonl part1.jsonl -o overlap.jsonl
check "an overlap writes no file" [ ! -e overlap.jsonl ]
"$BATCH" mc "$DESIGN" --seed $((SEED + 1)) --until burnout --runs $RUNS -j 1 --shard 3/3 -o other3.jsonl
check "a part of another run (another seed), exit 1" refused 1 "a flight of another run" \
    "$BATCH" merge part1.jsonl part2.jsonl other3.jsonl -o other.jsonl
head -c -20 part3.jsonl > cut3.jsonl
check "a part cut short, exit 1" refused 1 "cut3.jsonl:$(wc -l < part3.jsonl): the last line is cut short" \
    "$BATCH" merge part1.jsonl part2.jsonl cut3.jsonl -o cut.jsonl
echo "t :, mass :" > log.txt
check "a file that is not a run, exit 1" refused 1 "log.txt:1: not a JSON line" "$BATCH" merge part1.jsonl log.txt

# ---- the GNU parallel line of docs/batch.md, for real ----
parallel -j 2 "$BATCH" mc "$DESIGN" --runs $RUNS --seed $SEED --until burnout -j 1 --shard {}/3 -o shard{}.jsonl ::: 1 2 3
"$BATCH" merge shard1.jsonl shard2.jsonl shard3.jsonl -o parallel.jsonl
check "GNU parallel: three shards merged are the single run" cmp one.jsonl parallel.jsonl

# ---- stopped and resumed ----
mc --runs $LONG_RUNS -j 2 -o full.jsonl
# stopped_run SIGNAL [group]: start a long run in a session of its own, stop
# it with SIGNAL once some lines are out: sent to the command alone, or to
# its whole process group (workers too), as Ctrl-C at a terminal does.
stopped_run() {
    rm -f cut.jsonl cut.jsonl.part
    setsid "$BATCH" mc "$DESIGN" --seed $SEED --until burnout --runs $LONG_RUNS -j 2 -o cut.jsonl 2> stop-err.txt &
    local pid=$! waited=0
    while [ "$(cat cut.jsonl.part 2> /dev/null | wc -l)" -lt 10 ] && [ $waited -lt 600 ]; do
        sleep 0.05
        waited=$((waited + 1))
    done
    if [ "${2:-}" = group ]; then kill -"$1" -- -$pid; else kill -"$1" $pid; fi
    wait $pid 2> /dev/null
    stop_status=$?
}
stopped_run TERM
lines=$(wc -l < cut.jsonl.part)
check "SIGTERM: the run ends by the signal" [ $stop_status -eq $SIGTERM_STATUS ]
check "SIGTERM: stopped part-way ($lines of $LONG_RUNS lines), under the part name only" \
    [ "$lines" -lt $LONG_RUNS -a ! -e cut.jsonl ]
check "SIGTERM: only whole lines" whole_lines cut.jsonl.part
check "SIGTERM: the lines are the first ones of the run" cmp cut.jsonl.part <(head -n "$lines" full.jsonl)
check "SIGTERM: it says how to go on" grep -q -- "--resume finishes the run" stop-err.txt
mc --runs $LONG_RUNS -j 2 -o cut.jsonl --resume 2> resume-err.txt
check "resumed: byte for byte the uninterrupted run" cmp full.jsonl cut.jsonl
check "resumed: it says where it went on" grep -q "resuming cut.jsonl.part after $lines of $LONG_RUNS flights" resume-err.txt
check "resumed: no part file is left" [ ! -e cut.jsonl.part ]

stopped_run INT group
lines=$(wc -l < cut.jsonl.part)
check "Ctrl-C (SIGINT to the group): the run ends by the signal" [ $stop_status -eq $SIGINT_STATUS ]
check "Ctrl-C: only whole lines, the run's first $lines" cmp cut.jsonl.part <(head -n "$lines" full.jsonl)
mc --runs $LONG_RUNS -j 3 -o cut.jsonl --resume 2> /dev/null
check "Ctrl-C: resumed with 3 workers to the uninterrupted run" cmp full.jsonl cut.jsonl

stopped_run KILL
head -c -7 cut.jsonl.part > cut.tmp && mv cut.tmp cut.jsonl.part   # as if killed in the middle of a line
mc --runs $LONG_RUNS -j 1 -o cut.jsonl --resume 2> resume-err.txt
check "killed, last line cut: the cut line is dropped" grep -q "dropped its cut last line" resume-err.txt
check "killed, last line cut: resumed to the uninterrupted run" cmp full.jsonl cut.jsonl
check "resuming a complete run does nothing" bash -c "'$BATCH' mc '$DESIGN' --seed $SEED --until burnout --runs $LONG_RUNS -o cut.jsonl --resume 2>&1 | grep -q 'already complete'"
head -n 5 one.jsonl > wrong.jsonl.part
check "resuming another run's part is refused, exit 1" refused 1 "wrong.jsonl.part: line 1: a flight of another run" \
    mc --runs $LONG_RUNS -o wrong.jsonl --resume
printf 'x\0y\n' > binary.jsonl
mc --runs $LONG_RUNS -o binary.jsonl --resume 2> binary-err.txt
check "resuming onto a file that is no run file: refused, the file named once" \
    grep -qx "tavro-batch: binary.jsonl: line 1 holds a NUL byte: not a run file" binary-err.txt

# ---- the progress bar: on a terminal only ----
script -qec "'$BATCH' mc '$DESIGN' --seed $SEED --until burnout --runs $RUNS -j 2 -o tty.jsonl" /dev/null > tty.txt
check "on a terminal: a bar with the rate and the time left" grep -q "flights/s" tty.txt
check "on a terminal: the same run file" cmp one.jsonl tty.jsonl
mc --runs $RUNS -j 2 -o quiet.jsonl 2> quiet.txt
check "not on a terminal: no bar" [ ! -s quiet.txt ]

e2e_finish
