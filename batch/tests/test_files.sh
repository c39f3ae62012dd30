#!/usr/bin/env bash
# Files in a shared workspace, through the real commands (tavro-batch,
# tavro-design, tavro-report, tavro-tune):
# - an output that is a device, a pipe or a symbolic link is written
#   through, never replaced; a regular file appears whole, and no temporary
#   stays behind;
# - an output that is one of the command's own inputs, by any path, is
#   refused with status 2 and the input left as it was;
# - a failed write to standard output is a failure (status 1, one line);
# - two runs with one output: a run file is one run's, whole, and the run
#   that meets another's .part says so; a stale .part is not overwritten;
# - memory bounded by the work: /dev/zero, a sparse 2 GiB file and a folder
#   as inputs are refused at once under a small ulimit -v, numbers out of
#   range are usage errors, and a run of 10^9 flights starts at once;
# - mc's count of flights written is the count of whole lines on disk.
# Usage: test_files.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE, TAVRO_BUILD)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${TAVRO_BUILD:-$(cd "$(dirname "$BATCH")/.." && pwd)}
DESIGNER=$BUILD/design/tavro-design
REPORT=$BUILD/report/tavro-report
TUNE=$BUILD/tune/tavro-tune
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
cleanup() {
    cd /
    mountpoint -q "$WORK/small" 2> /dev/null && umount "$WORK/small"
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1
for cmd in "$DESIGNER" "$REPORT" "$TUNE"; do
    [ -x "$cmd" ] || { echo "skipped: $cmd is not built"; exit 77; }
done

DISPERSED=$SOURCE/batch/tests/data/builtin-dispersed.toml
EXAMPLES=$SOURCE/examples
MEMORY_KB=400000     # KiB of address space for the commands that must not load a wrong file
FAST_S=20            # s: a refusal that takes longer than this has read the whole input
cp "$DISPERSED" d.toml
cp "$EXAMPLES/builtin-instant.txt" a.txt
"$BATCH" fly d.toml --steps 200 -o log.txt 2> /dev/null
for k in 1 2 3; do "$BATCH" mc d.toml --runs 6 --seed 1 --until burnout -j 1 --shard $k/3 -o p$k.jsonl; done
"$BATCH" merge p1.jsonl p2.jsonl p3.jsonl -o runs.jsonl
check "fixture: a run file of 6 flights" [ "$(wc -l < runs.jsonl)" -eq 6 ]

# Each output-writing command, with OUT where its output goes. The
# reference run writes to a regular file, ref.NAME.
commands=(
    "design-import|$DESIGNER import $WORK/a.txt -o OUT"
    "batch-design|$BATCH design $WORK/d.toml --seed 1 --index 2 -o OUT"
    "fly-log|$BATCH fly $WORK/d.toml --steps 200 -o OUT"
    "fly-summary|$BATCH fly $WORK/d.toml --steps 200 -o /dev/null --summary OUT"
    "mc|$BATCH mc $WORK/d.toml --runs 4 --seed 3 --until burnout -j 1 -o OUT"
    "merge|$BATCH merge $WORK/p1.jsonl $WORK/p2.jsonl $WORK/p3.jsonl -o OUT"
)
run_with() {  # run_with COMMAND OUT: run it with OUT in place of the word OUT
    local cmd=${1//OUT/$2}
    $cmd 2> err.txt
}
# Nothing but the names given is left in the folder (no temporary).
only_these() {
    local want got
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    got=$(ls -A | sort | tr '\n' ' ')
    [ "$want" = "$got" ] || { echo "  left: $got"; return 1; }
}
for entry in "${commands[@]}"; do
    name=${entry%%|*}
    cmd=${entry#*|}
    run_with "$cmd" "$WORK/ref.$name" > /dev/null
    check "$name: writes a regular file" [ -s "ref.$name" ]
done

# ---- outputs: devices, pipes and links written through ----
mkdir dev && cd dev || exit 1
have_nodes=yes
mknod null c 1 3 2> /dev/null && mknod full c 1 7 2> /dev/null || have_nodes=no
for entry in "${commands[@]}"; do
    name=${entry%%|*}
    cmd=${entry#*|}
    if [ $have_nodes = yes ]; then
        run_with "$cmd" null > /dev/null
        check "$name -o a null node: status 0, the node stays a device" bash -c "[ $? -eq 0 ] && [ -c null ]"
        run_with "$cmd" full > /dev/null
        rc=$?
        check "$name -o a full node: status 1, said, the node stays a device" \
            bash -c "[ $rc -eq 1 ] && grep -q 'No space left on device' err.txt && [ -c full ]"
    fi
    ln -sf /proc/self/fd/1 stdout
    run_with "$cmd" stdout > redirected.txt
    rc=$?
    check "$name -o a link to standard output: status 0, the link kept, the bytes in the redirected file" \
        bash -c "[ $rc -eq 0 ] && [ -L stdout ] && cmp -s redirected.txt ../ref.$name"
    run_with "$cmd" stdout | cat > piped.txt
    check "$name -o a link to standard output, a pipe: the bytes through the pipe" cmp -s piped.txt "../ref.$name"
    echo old > target.txt
    ln -sf target.txt link
    run_with "$cmd" link > /dev/null
    check "$name -o a link to a regular file: the link kept, its target replaced whole" \
        bash -c "[ -L link ] && cmp -s target.txt ../ref.$name"
    rm -f redirected.txt piped.txt
    if [ $have_nodes = yes ]; then
        check "$name: no temporary left" only_these null full stdout link target.txt err.txt
    else
        check "$name: no temporary left" only_these stdout link target.txt err.txt
    fi
done
[ $have_nodes = yes ] || echo "note: mknod is not permitted here: the device-node cases were skipped"
cd "$WORK" || exit 1

# A file system that fills up: the old file stays, no temporary is left.
mkdir small
if mount -t tmpfs -o size=64k tmpfs small 2> /dev/null; then
    echo old > small/out.txt
    "$BATCH" fly d.toml --steps 2000 -o small/out.txt 2> err.txt
    rc=$?
    check "a full file system: status 1, said, the old file kept, no temporary" \
        bash -c "[ $rc -eq 1 ] && grep -q 'No space left on device' err.txt && [ \"\$(cat small/out.txt)\" = old ] && [ \"\$(ls -A small)\" = out.txt ]"
    umount small
else
    echo "note: mounting a tmpfs is not permitted here: the full-file-system case was skipped"
fi

# ---- outputs that are inputs: refused, status 2, the input untouched ----
ln runs.jsonl runs-link.jsonl
cp log.txt log.png
ln -s d.toml d-link.toml
clashes=(
    "summary --plot over its run file|$BATCH summary runs.jsonl --plot ./runs.jsonl|runs.jsonl"
    "mc -o its design|$BATCH mc d.toml --runs 2 --seed 1 -o d-link.toml|d.toml"
    "fly -o its design|$BATCH fly d.toml -o ./d.toml|d.toml"
    "fly --summary its design|$BATCH fly d.toml -o /dev/null --summary d-link.toml|d.toml"
    "fly -o its answers|$BATCH fly --answers a.txt -o $WORK/a.txt|a.txt"
    "design -o its design|$BATCH design d.toml --seed 1 --index 0 -o d-link.toml|d.toml"
    "merge -o a part|$BATCH merge p1.jsonl p2.jsonl p3.jsonl -o ./p1.jsonl|p1.jsonl"
    "merge -o a hard link to a part|$BATCH merge runs-link.jsonl -o runs.jsonl|runs.jsonl"
    "import -o its answers|$DESIGNER import a.txt -o ./a.txt|a.txt"
    "report --plot over its log|$REPORT log.png --plot ./log.png|log.png"
    "fly -o and --summary one file|$BATCH fly d.toml -o same.txt --summary ./same.txt|d.toml"
)
for entry in "${clashes[@]}"; do
    IFS='|' read -r what cmd input <<< "$entry"
    cp "$input" before.bak
    $cmd > /dev/null 2> err.txt
    rc=$?
    check "$what: status 2, one line naming the clash" bash -c "[ $rc -eq 2 ] && grep -q 'would be destroyed\|give them two names' err.txt"
    check "$what: the input untouched" cmp -s "$input" before.bak
done
check "no output of a refused command was written" [ ! -e same.txt ]

# ---- standard output checked to its end ----
full_stdout=(
    "$BATCH summary runs.jsonl"
    "$BATCH summary runs.jsonl --json"
    "$BATCH merge p1.jsonl p2.jsonl p3.jsonl"
    "$BATCH mc d.toml --runs 3 --seed 1 --until burnout -j 1"
    "$BATCH design d.toml --seed 1 --index 0"
    "$BATCH fly d.toml --steps 200 -o -"
    "$DESIGNER answers d.toml"
    "$DESIGNER check $EXAMPLES/builtin.toml"
    "$DESIGNER import a.txt"
    "$REPORT log.txt"
)
for cmd in "${full_stdout[@]}"; do
    $cmd > /dev/full 2> err.txt
    rc=$?
    check "$cmd > /dev/full: status 1, one line" \
        bash -c "[ $rc -eq 1 ] && grep -q 'cannot write standard output' err.txt && [ \$(wc -l < err.txt) -eq 1 ]"
done

# ---- two runs, one output ----
# The first run is under way (its .part holds a line) when the second starts.
"$BATCH" mc d.toml --runs 300 --seed 1 --until burnout -j 1 --no-progress -o both.jsonl 2> first.err &
first=$!
for _ in $(seq 600); do [ -s both.jsonl.part ] && break; sleep 0.05; done
"$BATCH" mc d.toml --runs 300 --seed 2 --until burnout -j 1 --no-progress -o both.jsonl 2> second.err
second_rc=$?
wait $first
first_rc=$?
check "mc, a second run on the first's output: status 1, the lock said" \
    bash -c "[ $second_rc -eq 1 ] && grep -q 'being written by another run' second.err"
check "mc, the first run: status 0, its own 300 flights in the file" \
    bash -c "[ $first_rc -eq 0 ] && [ \"\$(jq -c .run.seed both.jsonl | sort -u)\" = 1 ] && [ \$(wc -l < both.jsonl) -eq 300 ]"
# Started together: whoever wins, the file is one run's, whole, and a run
# that says it is done finds its own flights there.
rm -f both.jsonl
for seed in 1 2; do
    "$BATCH" mc d.toml --runs 50 --seed $seed --until burnout -j 1 --no-progress -o both.jsonl 2> "together$seed.err" &
    eval "pid$seed=$!"
done
wait "$pid1"; rc1=$?
wait "$pid2"; rc2=$?
seeds=$(jq -c .run.seed both.jsonl | sort -u | tr '\n' ' ')
check "mc started together: one seed in the file, all 50 flights ($seeds)" \
    bash -c "[ \"$seeds\" = '1 ' -o \"$seeds\" = '2 ' ] && [ \$(wc -l < both.jsonl) -eq 50 ] && [ ! -e both.jsonl.part ]"
check "mc started together: the one that failed said why ($rc1, $rc2)" \
    bash -c "[ $rc1 -eq 0 ] && [ $rc2 -eq 0 ] || grep -qh 'being written by another run\|holds flights of a stopped run' together*.err"
check "mc started together: the last run to exit 0 is the one in the file" \
    bash -c "[ $rc1 -ne 0 -a $rc2 -ne 0 ] || [ $rc1 -eq 0 -a \"$seeds\" = '1 ' ] || [ $rc2 -eq 0 -a \"$seeds\" = '2 ' ]"
# Two flight logs of different designs to one name: one of them, whole.
"$BATCH" fly "$EXAMPLES/builtin.toml" --steps 3000 -o one.txt 2> /dev/null
"$BATCH" fly "$EXAMPLES/two-stage-leo.toml" --steps 3000 -o two.txt 2> /dev/null
"$BATCH" fly "$EXAMPLES/builtin.toml" --steps 3000 -o same-log.txt 2> /dev/null &
p=$!
"$BATCH" fly "$EXAMPLES/two-stage-leo.toml" --steps 3000 -o same-log.txt 2> /dev/null
wait $p
check "fly started together: the log is one design's, whole" bash -c "cmp -s same-log.txt one.txt || cmp -s same-log.txt two.txt"
check "fly started together: no temporary left" bash -c "[ -z \"\$(ls -A | grep '^\.same-log')\" ]"

# A stale .part without --resume: refused, kept as it was.
head -n 2 p1.jsonl > stale.jsonl.part
cp stale.jsonl.part stale.bak
"$BATCH" mc d.toml --runs 6 --seed 1 --until burnout -j 1 --shard 1/3 -o stale.jsonl 2> err.txt
rc=$?
check "a stale .part without --resume: status 1, names --resume, the part kept" \
    bash -c "[ $rc -eq 1 ] && grep -q -- '--resume' err.txt && cmp -s stale.jsonl.part stale.bak && [ ! -e stale.jsonl ]"
"$BATCH" mc d.toml --runs 6 --seed 1 --until burnout -j 1 --shard 1/3 -o stale.jsonl --resume 2> /dev/null
check "... and --resume finishes it to the uninterrupted part" cmp -s stale.jsonl p1.jsonl

# mc's count of flights written is whole lines on disk: a file system that
# fills mid-run.
if mount -t tmpfs -o size=12k tmpfs small 2> /dev/null; then
    "$BATCH" mc d.toml --runs 40 --seed 1 --until burnout -j 1 -o small/cut.jsonl 2> err.txt
    rc=$?
    said=$(sed -n 's/.*; \([0-9]*\) of 40 flights written.*/\1/p' err.txt)
    whole=$(grep -c '' small/cut.jsonl.part)
    check "mc on a full file system: status 1, '$said of 40 written', $whole whole lines in the part" \
        bash -c "[ $rc -eq 1 ] && [ \"$said\" = $whole ] && [ -z \"\$(tail -c 1 small/cut.jsonl.part)\" ]"
    umount small
fi
# ... and a closed pipe.
"$BATCH" mc d.toml --runs 200 --seed 1 --until burnout -j 1 2> err.txt | head -c 1 > /dev/null
said=$(sed -n 's/.*; \([0-9]*\) of 200 flights written.*/\1/p' err.txt)
check "mc into a closed pipe: says fewer than 200 flights written ($said)" bash -c "[ -n \"$said\" ] && [ \"$said\" -lt 200 ]"

# ---- a digest on every line: hand edits are caught ----
# Each case: what, the sed script that edits a whole run file, and the
# first line refused.
strip_digest='s/,"digest":"[0-9a-f]*"}$/}/'
edit_number='2s/"index":1,"inputs":{"\([a-z_0-9]*\)":\([0-9]\)/"index":1,"inputs":{"\1":1\2/'
edits=(
    "a number changed|$edit_number|2"
    "a line cut down to its run and index|2s/,\"inputs\".*/}/|2"
    "its digest dropped|2$strip_digest|2"
    "a digest changed|2s/\"digest\":\"./\"digest\":\"x/|2"
    "every digest dropped, then a number changed (as if from before digests)|$strip_digest;$edit_number|1"
)
for entry in "${edits[@]}"; do
    IFS='|' read -r what script at <<< "$entry"
    sed "$script" runs.jsonl > edited.jsonl
    check "fixture: $what: the file changed" bash -c "! cmp -s edited.jsonl runs.jsonl"
    for cmd in "summary edited.jsonl" "merge edited.jsonl -o merged-edit.jsonl"; do
        "$BATCH" $cmd > /dev/null 2> err.txt
        rc=$?
        check "$cmd, $what: status 1, line $at named" bash -c "[ $rc -eq 1 ] && grep -q 'edited.jsonl:$at: .*digest' err.txt"
    done
    head -n 2 edited.jsonl > edit.jsonl.part
    "$BATCH" mc d.toml --runs 6 --seed 1 --until burnout -j 1 -o edit.jsonl --resume > /dev/null 2> err.txt
    rc=$?
    check "mc --resume, $what: status 1, line $at named" bash -c "[ $rc -eq 1 ] && grep -q 'line $at: .*digest' err.txt"
    rm -f edit.jsonl.part
done
check "no merged file of edited lines" [ ! -e merged-edit.jsonl ]

# ---- memory bounded by the work ----
truncate -s 2G sparse.txt
mkdir folder.toml
zero_inputs=(
    "design file|$BATCH mc /dev/zero --runs 2 --seed 1"
    "design file|$BATCH fly /dev/zero"
    "design file|$BATCH design /dev/zero --seed 1 --index 0"
    "design file|$DESIGNER check /dev/zero"
    "design file|$DESIGNER answers /dev/zero"
    "design file|$TUNE /dev/zero --periapsis 200 --apoapsis 200"
    "design file|$BATCH mc sparse.txt --runs 2 --seed 1"
    "design file|$BATCH fly folder.toml"
    "answer file|$BATCH fly --answers /dev/zero"
    "answer file|$DESIGNER import /dev/zero"
    "answer file|$DESIGNER import sparse.txt"
    "flight log|$REPORT /dev/zero"
    "flight log|$REPORT sparse.txt"
    "run file|$BATCH summary /dev/zero"
    "run file|$BATCH merge /dev/zero"
    "run file|$BATCH summary sparse.txt"
)
for entry in "${zero_inputs[@]}"; do
    IFS='|' read -r kind cmd <<< "$entry"
    start=$SECONDS
    (ulimit -v $MEMORY_KB; timeout $FAST_S $cmd > /dev/null 2> err.txt)
    rc=$?
    check "$cmd: refused as no $kind (status $rc): $(head -c 120 err.txt)" \
        bash -c "[ $rc -eq 1 ] && [ \$(wc -l < err.txt) -eq 1 ] && grep -q 'not an\? $kind\|holds at most\|folder' err.txt"
done
ln -s /dev/zero zero.jsonl.part
(ulimit -v $MEMORY_KB; timeout $FAST_S "$BATCH" mc d.toml --runs 2 --seed 1 -o zero.jsonl --resume > /dev/null 2> err.txt)
rc=$?
check "mc --resume of a part that is /dev/zero: refused, status 1" bash -c "[ $rc -eq 1 ] && grep -q 'not a regular file' err.txt && [ -L zero.jsonl.part ] && [ ! -e zero.jsonl ]"

numbers=(
    "--runs|mc d.toml --runs 99999999999999999999 --seed 1"
    "--runs|mc d.toml --runs 9223372036854775807 --seed 1"
    "--runs|mc d.toml --runs 9007199254740993 --seed 1"
    "--runs|mc d.toml --runs 1e9 --seed 1"
    "--seed|mc d.toml --runs 2 --seed -1"
    "--seed|mc d.toml --runs 2 --seed 18446744073709551616"
    "--index|design d.toml --seed 1 --index 99999999999999999999"
    "--seed|design d.toml --seed -1 --index 0"
    "--max-steps|mc d.toml --runs 2 --seed 1 --max-steps 99999999999999999999"
    "--steps|fly d.toml --steps 99999999999999999999"
)
for entry in "${numbers[@]}"; do
    IFS='|' read -r option args <<< "$entry"
    "$BATCH" $args -o out.jsonl > /dev/null 2> err.txt
    rc=$?
    check "tavro-batch $args: status 2, names $option" bash -c "[ $rc -eq 2 ] && grep -q -- '$option' err.txt && [ ! -e out.jsonl ]"
done
tune_numbers=(
    "--tolerance 0|--tolerance"
    "--tolerance nan|--tolerance"
    "--apoapsis 1e306|apoapsis"
    "--max-payload --payload-step 1e-30|--payload-step"
    "--seed -1|--seed"
    "--seed 18446744073709551616|--seed"
)
for entry in "${tune_numbers[@]}"; do
    IFS='|' read -r args option <<< "$entry"
    apo="--apoapsis 300"
    case $args in --apoapsis*) apo= ;; esac
    "$TUNE" d.toml --periapsis 200 $apo $args -o out.toml > /dev/null 2> err.txt
    rc=$?
    check "tavro-tune $args: status 2, one short line naming $option" \
        bash -c "[ $rc -eq 2 ] && grep -q -- '$option' err.txt && [ \$(head -n 1 err.txt | wc -c) -lt 160 ] && [ ! -e out.toml ]"
done

# A run of 10^9 flights, streamed by index: flying at once, in little memory;
# stopped, it keeps whole lines.
(ulimit -v $MEMORY_KB; exec "$BATCH" mc d.toml --runs 1000000000 --seed 1 --until burnout -j 1 --no-progress -o huge.jsonl 2> err.txt) &
huge=$!
for _ in $(seq 400); do [ -s huge.jsonl.part ] && break; sleep 0.05; done
kill -TERM $huge
wait $huge
rc=$?
check "mc --runs 1000000000 under ulimit -v: flew, stopped by SIGTERM (status $rc), whole lines" \
    bash -c "[ $rc -eq 143 ] && [ -s huge.jsonl.part ] && [ -z \"\$(tail -c 1 huge.jsonl.part)\" ] && grep -q 'interrupted after' err.txt"

e2e_finish
