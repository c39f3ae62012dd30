#!/usr/bin/env bash
# Outputs named every way a user can name them, through the real commands
# (tavro-batch, tavro-design, tavro-report, tavro-tune):
# - a symbolic link that names no file yet gets that file, where it
#   points, the link kept; one whose file cannot be made fails before the
#   work, with the message the write would end with;
# - fly's own outputs: --flown that is the design, the log or the summary,
#   and two outputs on standard output, are refused (status 2);
# - two Monte Carlo runs into one file by two names (a link, a hard link)
#   meet one lock;
# - a renamed output is flushed to the disk before the rename, its folder
#   after it.
# Usage: test_outputs.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE, TAVRO_BUILD)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${TAVRO_BUILD:-$(cd "$(dirname "$BATCH")/.." && pwd)}
DESIGNER=$BUILD/design/tavro-design
REPORT=$BUILD/report/tavro-report
TUNE=$BUILD/tune/tavro-tune
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd /; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
for cmd in "$DESIGNER" "$REPORT" "$TUNE"; do
    [ -x "$cmd" ] || { echo "skipped: $cmd is not built"; exit 77; }
done

EXAMPLES=$SOURCE/examples
cp "$SOURCE/batch/tests/data/builtin-dispersed.toml" d.toml
cp "$EXAMPLES/builtin-instant.txt" a.txt
"$BATCH" fly d.toml --steps 200 -o log.txt 2> /dev/null
for k in 1 2; do "$BATCH" mc d.toml --runs 4 --seed 1 --until burnout -j 1 --shard $k/2 -o p$k.jsonl; done
"$BATCH" merge p1.jsonl p2.jsonl -o runs.jsonl
check "fixture: a run file of 4 flights" [ "$(wc -l < runs.jsonl)" -eq 4 ]

# Each command, with OUT where its output goes, the extension its name
# needs, and what it would have done had it started: a file it writes
# first, or "stdout" for what it prints.
commands=(
    "design-import|toml|-|$DESIGNER import $WORK/a.txt -o OUT"
    "batch-design|toml|-|$BATCH design $WORK/d.toml --seed 1 --index 2 -o OUT"
    "fly-log|txt|-|$BATCH fly $WORK/d.toml --steps 200 -o OUT"
    "fly-summary|json|$WORK/first.txt|$BATCH fly $WORK/d.toml --steps 200 -o $WORK/first.txt --summary OUT"
    "mc|jsonl|-|$BATCH mc $WORK/d.toml --runs 4 --seed 3 --until burnout -j 1 -o OUT"
    "merge|jsonl|-|$BATCH merge $WORK/p1.jsonl $WORK/p2.jsonl -o OUT"
    "summary-plot|png|stdout|$BATCH summary $WORK/runs.jsonl --plot OUT"
    "report-plot|png|stdout|$REPORT $WORK/log.txt --plot OUT"
    "tune|toml|stdout|$TUNE $EXAMPLES/builtin.toml --periapsis 200 --apoapsis 300 --starts 4 -j 2 -o OUT"
)
only_these() {  # only_these NAME...: nothing else in the folder (no temporary)
    [ "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" = "$(ls -A | sort | tr '\n' ' ')" ]
}
mkdir links && cd links || exit 1
for entry in "${commands[@]}"; do
    IFS='|' read -r name ext first cmd <<< "$entry"
    ${cmd//OUT/$WORK/links/ref.$ext} > /dev/null 2>&1
    ln -s "new.$ext" "link.$ext"
    ${cmd//OUT/link.$ext} > /dev/null 2> err.txt
    rc=$?
    check "$name: a link to no file yet: status 0 ($rc)" [ $rc -eq 0 ]
    check "$name: the link stays a link, to the file made where it points" \
        bash -c "[ -L link.$ext ] && [ \"\$(readlink link.$ext)\" = new.$ext ] && [ -f new.$ext ] && [ ! -L new.$ext ]"
    case $name in
        summary-plot | report-plot) check "$name: a whole plot" [ -s "new.$ext" ] ;;
        *) check "$name: the bytes the command writes to a plain file" cmp -s "ref.$ext" "new.$ext" ;;
    esac
    rm -f err.txt
    check "$name: no temporary left" only_these "link.$ext" "new.$ext" "ref.$ext"
    rm -f "link.$ext" "new.$ext" "ref.$ext"

    # A link into a folder that is not there: refused before the work.
    ln -s "missing/new.$ext" "bad.$ext"
    rm -f "$WORK/first.txt"
    ${cmd//OUT/bad.$ext} > out.txt 2> err.txt
    rc=$?
    check "$name: a link into a missing folder: status 1, the write's own message" \
        bash -c "[ $rc -eq 1 ] && grep -qx '[a-z-]*: cannot write [^ ]*: No such file or directory' err.txt"
    check "$name: ... said before the work: nothing else said" [ "$(wc -l < err.txt)" -eq 1 ]
    case $first in
        -) ;;
        stdout) check "$name: ... nothing printed" [ ! -s out.txt ] ;;
        *) check "$name: ... the first output not written" [ ! -e "$first" ] ;;
    esac
    rm -f out.txt err.txt
    check "$name: ... nothing left" only_these "bad.$ext"
    rm -f "bad.$ext"
done
cd "$WORK" || exit 1

# A run of many flights into a link that cannot be made stops at once:
# no flight is flown.
ln -s missing/new.jsonl far.jsonl
"$BATCH" mc d.toml --runs 200 --seed 1 -j 1 -o far.jsonl 2> err.txt
rc=$?
check "mc --runs 200 into a link into a missing folder: status 1, no flight flown" \
    bash -c "[ $rc -eq 1 ] && ! grep -q 'flights written' err.txt && grep -q 'cannot write' err.txt"
rm -f far.jsonl

# ---- fly's outputs against each other and against its input ----
{
    cat "$EXAMPLES/two-stage-leo.toml"
    printf '\n[guidance]\nperiapsis_km = 250\napoapsis_km = 250\n'
} > leo.toml
cp leo.toml leo.before
echo "log before" > glog.txt
echo "summary before" > gsum.json
ln -s leo.toml leo-link.toml
flown=(
    "the design|leo.toml|--flown leo.toml is leo.toml, an input of this command"
    "the design, through a link|leo-link.toml|--flown leo-link.toml is leo.toml, an input of this command"
    "the log|glog.txt|fly: --flown glog.txt is the flight log's file too"
    "the log, by another path|../$(basename "$WORK")/glog.txt|fly: --flown ../$(basename "$WORK")/glog.txt is the flight log's file too"
    "the summary|gsum.json|fly: --flown gsum.json is the summary's file too"
)
said_once() {  # said_once STATUS WANTED TEXT: status 2 and one line starting "tavro-batch: TEXT"
    [ "$1" -eq "$2" ] && [ "$(wc -l < err.txt)" -eq 1 ] && [ "$(head -c $((${#3} + 13)) err.txt)" = "tavro-batch: $3" ]
}
for entry in "${flown[@]}"; do
    IFS='|' read -r what out said <<< "$entry"
    "$BATCH" fly leo.toml --guided --until 450 -o glog.txt --summary gsum.json --flown "$out" > /dev/null 2> err.txt
    rc=$?
    check "fly --guided --flown $what: status 2, one line" said_once $rc 2 "$said"
    check "fly --guided --flown $what: every file as it was" \
        bash -c "cmp -s leo.toml leo.before && [ \"\$(cat glog.txt)\" = 'log before' ] && [ \"\$(cat gsum.json)\" = 'summary before' ]"
done
stdouts=(
    "-o - --summary -|-o - and --summary -"
    "-o /dev/null --summary - --guided --flown -|--summary - and --flown -"
)
for entry in "${stdouts[@]}"; do
    IFS='|' read -r args said <<< "$entry"
    "$BATCH" fly leo.toml --until 450 $args > out.txt 2> err.txt
    rc=$?
    check "fly $args: status 2, nothing printed" \
        bash -c "[ $rc -eq 2 ] && [ ! -s out.txt ] && grep -q -- '^tavro-batch: fly: $said both go to standard output' err.txt"

done
"$BATCH" fly leo.toml --until 450 -o - --summary gsum.json > out.txt 2> /dev/null
check "fly -o - with a summary file: the log on standard output, as before" \
    bash -c "[ -s out.txt ] && jq -e '.steps > 0' gsum.json > /dev/null"

# ---- one lock for a file, whatever name reaches it ----
# locked_by_first NAME [EXISTING]: a long run into one.jsonl, and once it
# has written a line, a second run into NAME: refused, the first run's
# part left as it was.
locked_by_first() {
    rm -f one.jsonl one.jsonl.part
    [ "${2:-}" = existing ] && cp runs.jsonl one.jsonl
    setsid "$BATCH" mc d.toml --runs 100000 --seed 5 --until burnout -j 1 -o one.jsonl 2> first-err.txt &
    local pid=$! waited=0
    while [ "$(cat one.jsonl.part 2> /dev/null | wc -l)" -lt 1 ] && [ $waited -lt 1200 ] && kill -0 $pid 2> /dev/null; do
        sleep 0.05
        waited=$((waited + 1))
    done
    "$BATCH" mc d.toml --runs 4 --seed 3 --until burnout -j 1 -o "$1" 2> second-err.txt
    second=$?
    kill -TERM $pid
    wait $pid 2> /dev/null
}
ln -s one.jsonl soft.jsonl
locked_by_first soft.jsonl
check "a second run into a link to the first's file, not there yet: refused, status 1" \
    bash -c "[ $second -eq 1 ] && grep -q 'being written by another run' second-err.txt"
check "... the first run's part holds the first run only" \
    bash -c "[ ! -e soft.jsonl.part ] && ! grep -q '\"seed\":3' one.jsonl.part"
locked_by_first soft.jsonl existing
check "a second run into a link to the first's file, there already: refused, status 1" \
    bash -c "[ $second -eq 1 ] && grep -q 'being written by another run' second-err.txt"
cp runs.jsonl one.jsonl
ln -f one.jsonl hard.jsonl
rm -f one.jsonl.part
setsid "$BATCH" mc d.toml --runs 100000 --seed 5 --until burnout -j 1 -o one.jsonl 2> first-err.txt &
pid=$!
waited=0
while [ "$(cat one.jsonl.part 2> /dev/null | wc -l)" -lt 1 ] && [ $waited -lt 1200 ] && kill -0 $pid 2> /dev/null; do
    sleep 0.05
    waited=$((waited + 1))
done
"$BATCH" mc d.toml --runs 4 --seed 3 --until burnout -j 1 -o hard.jsonl 2> second-err.txt
second=$?
kill -TERM $pid
wait $pid 2> /dev/null
check "a second run into a hard link of the first's file: refused, status 1, the name given said" \
    bash -c "[ $second -eq 1 ] && grep -q '^tavro-batch: hard.jsonl is being written by another run' second-err.txt"
check "... and its empty part gone" [ ! -e hard.jsonl.part ]
check "... the file both names reach as it was" cmp -s runs.jsonl hard.jsonl

# ---- renamed outputs flushed to the disk ----
# In the system calls of a command, the temporary's fsync comes before its
# rename, and the folder's after it.
if strace -f -o /dev/null true 2> /dev/null; then
    durable() {  # durable TRACE: fsync, rename, fsync of another descriptor, in this order
        awk '/fsync\(/ { split($0, a, "[(,)]"); if (!renamed) before = a[2]; else if (before != "" && a[2] != "") after = 1 }
             /rename/ { if (before != "") renamed = 1 }
             END { exit !(renamed && after) }' "$1"
    }
    strace -f -e trace=fsync,rename,renameat,renameat2 -o design.trace "$BATCH" design d.toml --seed 1 --index 2 -o synced.toml
    check "design -o: fsync, rename, then the folder's fsync" durable design.trace
    strace -f -e trace=fsync,rename,renameat,renameat2 -o mc.trace "$BATCH" mc d.toml --runs 2 --seed 1 --until burnout -j 1 -o synced.jsonl
    check "mc -o: the part's fsync, its rename, then the folder's fsync" durable mc.trace
else
    echo "skipped: strace cannot trace here (the flushes to the disk are not checked)"
fi

e2e_finish
