#!/usr/bin/env bash
# Command line: the outputs of tavro-batch fly of an engineering design
# follow the teaching fly's rules. Every output (-o, --summary, --kml) is
# checked before the flight: one that cannot be written is refused with
# nothing flown or written. --kml is an output like the others: it may not
# be an input (through any name), another output's file, or standard
# output beside another one; through a dangling link it makes the file
# the link names. A stop signal (HUP, INT, QUIT, TERM, to the command or
# its process group) ends the flight at its next row: the log of the rows
# flown is kept whole, no temporary is left, no summary or KML is written,
# and the command ends by the signal (status 128 + signal). Signals are
# sent once the log's temporary holds rows, never after a sleep.
# Usage: test_eng_outputs.sh TAVRO-BATCH ...   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
ulimit -c 0  # SIGQUIT dumps no core here

cp "$SOURCE/batch/tests/data/engineering/orbit.toml" orbit.toml
ORBIT_BYTES=$(sha256sum < orbit.toml)
# temp_rows NAME N: NAME's temporary holds N lines or more.
temp_rows() {
    local t
    for t in ."$1".*; do [ -f "$t" ] && [ "$(wc -l < "$t")" -ge "$2" ] && return 0; done
    return 1
}
only() { [ "$(ls -A | sort | tr '\n' ' ')" = "$1" ]; }  # only 'A B ': the folder holds these
# refused STATUS PATTERN CMD...: one line of message with PATTERN, the status.
refused() {
    local want=$1 pattern=$2
    shift 2
    "$@" > out.txt 2> err.txt
    local got=$?
    [ $got -eq "$want" ] && grep -q -- "$pattern" err.txt && [ "$(wc -l < err.txt)" -eq 1 ]
}

# ---- every output checked before the flight ----
# Each case: the option that cannot be written; the others are fine and
# must not appear.
while read -r option; do
    mkdir case && cd case || exit 1
    args=(-o log.csv --summary sum.json --kml track.kml)
    for i in 0 2 4; do [ "${args[$i]}" = "$option" ] && args[$((i + 1))]=nodir/out; done
    check "$option nodir/out: refused before the flight" refused 1 "cannot write nodir/out" \
        "$BATCH" fly ../orbit.toml "${args[@]}"
    check "$option nodir/out: nothing written" only 'err.txt out.txt '
    cd .. && rm -rf case
done <<'CASES'
-o
--summary
--kml
CASES

# ---- --kml, an output like the others ----
ln -s orbit.toml link.kml
while IFS='|' read -r what status pattern args; do
    # shellcheck disable=SC2086  # args are words
    check "$what: refused ($status)" refused "$status" "$pattern" "$BATCH" fly orbit.toml $args
done <<'CASES'
--kml the design|2|--kml orbit.toml is orbit.toml, an input of this command|-o l.csv --kml orbit.toml
--kml a link to the design|2|--kml link.kml is orbit.toml, an input of this command|-o l.csv --kml link.kml
--kml the log's file|2|--kml l.csv is another output's file too|-o l.csv --kml l.csv
-o - and --kml -|2|fly: -o - and --kml - both go to standard output|-o - --kml -
--summary - and --kml -|2|fly: --summary - and --kml - both go to standard output|-o l.csv --summary - --kml -
CASES
check "... the design as it was, no log" bash -c "[ \"\$(sha256sum < orbit.toml)\" = '$ORBIT_BYTES' ] && [ ! -e l.csv ]"
rm -f out.txt err.txt link.kml
ln -s made.kml dangling.kml
check "--kml through a dangling link: flies" "$BATCH" fly orbit.toml --until 200 -o l.csv --kml dangling.kml 2> /dev/null
check "... the file the link names is made, the link stays" bash -c '[ -L dangling.kml ] && grep -q "</kml>" made.kml'
rm -f l.csv made.kml dangling.kml

# The folder after a stopped flight: the log and the message only.
stopped_as_said() {
    only 'err.txt log.csv ' && grep -q '^tavro-batch: interrupted at t = .*; the log holds the [0-9]* rows flown' err.txt
}
# The log: its header, as many rows as the message says, each of 14
# columns, the last one ended by its newline.
log_whole() {
    local rows
    rows=$(sed -n 's/.*the log holds the \([0-9]*\) rows.*/\1/p' err.txt)
    [ "$(head -n 1 log.csv | cut -d, -f1)" = 'time (s)' ] && [ $(($(wc -l < log.csv) - 1)) -eq "$rows" ] &&
        awk -F, 'NR > 1 && NF != 14 { bad = 1 } END { exit bad }' log.csv && [ -z "$(tail -c 1 log.csv | tr -d '\n')" ]
}

# ---- stop signals: the log kept whole, no temporary, the signal's status ----
# --until 2 000 000 s: a flight stopped long before its end.
mkdir sig && cd sig || exit 1
for sig in HUP QUIT INT TERM; do
    for to in alone group; do
        rm -f log.csv err.txt
        setsid "$BATCH" fly ../orbit.toml --until 2000000 -o log.csv --summary sum.json --kml track.kml 2> err.txt &
        pid=$!
        until_seen temp_rows log.csv 100
        if [ $to = group ]; then kill -$sig -- -$pid; else kill -$sig $pid; fi
        wait $pid 2> /dev/null
        rc=$?
        check "SIG$sig to the command $to: ends by it (status $rc)" [ $rc -eq "$(status_of $sig)" ]
        check "SIG$sig $to: the log and the message, no temporary, summary or KML" \
            stopped_as_said
        check "SIG$sig $to: the log holds its header and the rows said, each whole" log_whole
    done
done
cd .. || exit 1

e2e_finish
