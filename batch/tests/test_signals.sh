#!/usr/bin/env bash
# The stop signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM), to the command alone
# or to its whole process group, as a closing terminal, Ctrl-C, a batch
# system's cancel or kill send them:
# - every command that writes a temporary removes it and ends by the
#   signal (status 128 + signal); fly keeps its log of the steps flown;
# - a Monte Carlo run whose workers the same signal ended is interrupted,
#   not failed: its .part resumes to the uninterrupted run; tavro-tune's
#   search ends by the signal too, with nothing written.
# Every signal is sent once the command is seen at work (its temporary,
# its lines or its workers there), never after a sleep.
# Usage: test_signals.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE, TAVRO_BUILD)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${TAVRO_BUILD:-$(cd "$(dirname "$BATCH")/.." && pwd)}
TUNE=$BUILD/tune/tavro-tune
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd /; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
[ -x "$TUNE" ] || { echo "skipped: $TUNE is not built"; exit 77; }
ulimit -c 0  # SIGQUIT dumps no core here

cp "$SOURCE/batch/tests/data/builtin-dispersed.toml" d.toml
WAITS=2400   # looks, 0.05 s apart, for a command to show it is at work: a hang, not a pace
status_of() { echo $((128 + $(kill -l "$1"))); }
# until_seen COMMAND...: look until COMMAND succeeds or WAITS looks are spent.
until_seen() {
    local n=0
    until "$@"; do
        [ $n -ge $WAITS ] && return 1
        sleep 0.05
        n=$((n + 1))
    done
}
temp_of() { compgen -G ".$1.*" > /dev/null; }  # temp_of NAME: NAME's temporary is there
lines_in() { [ "$(cat "$2" 2> /dev/null | wc -l)" -ge "$1" ]; }

# ---- fly: every stop signal keeps the log and leaves no temporary ----
# A flight of a hundred million steps at most: it is stopped long before.
mkdir fly && cd fly || exit 1
for sig in HUP QUIT INT TERM; do
    for to in alone group; do
        rm -f big.txt err.txt
        setsid "$BATCH" fly ../d.toml --until 1000000 --max-steps 100000000 -o big.txt 2> err.txt &
        pid=$!
        until_seen temp_of big.txt
        if [ $to = group ]; then kill -$sig -- -$pid; else kill -$sig $pid; fi
        wait $pid 2> /dev/null
        rc=$?
        check "fly, SIG$sig to the command $to: ends by it (status $rc)" [ $rc -eq "$(status_of $sig)" ]
        check "fly, SIG$sig $to: the log of the steps flown, no temporary" \
            bash -c "[ -s big.txt ] && grep -q 'interrupted at t = ' err.txt && [ \"\$(ls -A | sort | tr '\n' ' ')\" = 'big.txt err.txt ' ]"
    done
done
cd .. || exit 1

# ---- merge: a temporary removed, whatever the signal ----
# The second part is a pipe that holds back its second line: the merge
# waits there with its temporary open.
for k in 1 2; do "$BATCH" mc d.toml --runs 6 --seed 1 --until burnout -j 1 --shard $k/2 -o p$k.jsonl; done
mkdir merge && cd merge || exit 1
for sig in HUP TERM; do
    mkfifo held.jsonl
    "$BATCH" merge ../p1.jsonl held.jsonl -o merged.jsonl 2> err.txt &
    pid=$!
    exec 3> held.jsonl
    head -n 1 ../p2.jsonl >&3
    until_seen temp_of merged.jsonl
    kill -$sig $pid
    wait $pid 2> /dev/null
    rc=$?
    exec 3>&-
    rm -f held.jsonl err.txt
    check "merge, SIG$sig while it writes: ends by it (status $rc), nothing left" \
        bash -c "[ $rc -eq $(status_of $sig) ] && [ -z \"\$(ls -A)\" ]"
done
cd .. || exit 1

# ---- mc: a worker ended by the signal that ended the run ----
RUNS=3000
"$BATCH" mc d.toml --runs $RUNS --seed 2 --until burnout -j 2 -o full.jsonl
# cut_run: a long run with two workers, seen at work.
cut_run() {
    rm -f cut.jsonl cut.jsonl.part
    setsid "$BATCH" mc d.toml --runs $RUNS --seed 2 --until burnout -j 2 -o cut.jsonl 2> cut-err.txt &
    pid=$!
    until_seen lines_in 5 cut.jsonl.part
    until_seen bash -c "[ \$(pgrep -P $pid | wc -l) -eq 2 ]"
}
interrupted() {  # interrupted SIGNAL: status, message and part of a run ended by SIGNAL
    [ "$rc" -eq "$(status_of "$1")" ] && grep -q 'interrupted after .*--resume finishes the run' cut-err.txt &&
        ! grep -q 'a worker ended' cut-err.txt && [ -s cut.jsonl.part ] && [ ! -e cut.jsonl ]
}
zombie() { [ "$(ps -o stat= -p "$1" 2> /dev/null | cut -c 1)" = Z ]; }
# The workers die of the signal first, the run held stopped (SIGSTOP)
# until they have, then it gets its own.
for sig in TERM HUP; do
    cut_run
    workers=$(pgrep -P $pid)
    kill -STOP $pid
    kill -$sig $workers
    for w in $workers; do until_seen zombie "$w"; done
    kill -$sig $pid
    kill -CONT $pid
    wait $pid 2> /dev/null
    rc=$?
    check "mc, the workers ended by SIG$sig before the run heard its own: an interruption (status $rc)" interrupted $sig ||
        cat cut-err.txt
done
"$BATCH" mc d.toml --runs $RUNS --seed 2 --until burnout -j 2 -o cut.jsonl --resume 2> /dev/null
check "mc: the run interrupted so resumes to the uninterrupted run" cmp -s full.jsonl cut.jsonl
# The signal to the whole group, a few times over: a run that heard of its
# workers' end just after its own signal came used to fail (status 1, "a
# worker ended in the middle of its flights"), in about one round of ten.
for sig in TERM HUP TERM HUP QUIT INT; do
    for round in 1 2 3; do
        cut_run
        kill -$sig -- -$pid
        wait $pid 2> /dev/null
        rc=$?
        check "mc, SIG$sig to the group (round $round): an interruption (status $rc)" interrupted $sig || cat cut-err.txt
    done
done
"$BATCH" mc d.toml --runs $RUNS --seed 2 --until burnout -j 2 -o cut.jsonl --resume 2> /dev/null
check "mc: the last of them resumes to the uninterrupted run" cmp -s full.jsonl cut.jsonl

# ---- tavro-tune: its search ends by the signal, nothing written ----
# (SIGINT is left out: a command started in the background of a script
# ignores it, and tavro-tune keeps it ignored.)
mkdir tune && cd tune || exit 1
for sig in TERM HUP; do
    setsid "$TUNE" "$SOURCE/examples/builtin.toml" --periapsis 200 --apoapsis 300 --starts 400 -j 3 -o tuned.toml \
        > out.txt 2> err.txt &
    pid=$!
    until_seen bash -c "[ \$(pgrep -P $pid | wc -l) -eq 2 ]"
    kill -$sig -- -$pid
    wait $pid 2> /dev/null
    rc=$?
    check "tavro-tune, SIG$sig to the group: ends by it (status $rc), no message of a worker" \
        bash -c "[ $rc -eq $(status_of $sig) ] && ! grep -q 'worker' err.txt"
    rm -f out.txt err.txt
    check "tavro-tune, SIG$sig: no tuned file, no temporary" [ -z "$(ls -A)" ]
done
cd .. || exit 1

e2e_finish
