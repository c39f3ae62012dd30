#!/usr/bin/env bash
# tavro-report from the command line: what it prints and its exit status for
# good logs, damaged ones and wrong command lines. Needs no display.
# Usage: test_command_line.sh PATH-TO-TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
REPORT=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$(dirname "$0")/../../tests/e2e/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# run ARGS...: tavro-report with its output in out.txt, err.txt, status in $rc
run() {
    "$REPORT" "$@" > out.txt 2> err.txt
    rc=$?
}

# A short log: a burn, a separation in the third step, a coast.
good_log() {
    printf '%s\n' "$HEADER"
    printf '0.1,1000.0,89.9,0.1,0.0,20.0,0.0,2.0,0.0,0.0\n'
    printf '0.2,990.0,89.9,0.1,0.0,20.0,0.0,4.0,0.0,0.5\n'
    printf '0.3,200.0,89.9,0.1,0.0,-9.8,0.0,3.0,0.0,0.8\n'
    printf '0.4,200.0,89.9,0.1,0.0,-9.8,0.0,2.0,0.0,1.0\n'
}

good_log > data.txt
run
check "default file data.txt: status 0" [ $rc -eq 0 ]
check "default file data.txt: the summary names it" grep -q '^Flight report: data.txt$' out.txt
check "the separation is found" grep -q '^  1\. t = 0.3 s, altitude 0.8 m, speed 3.0 m/s, mass 990.0 -> 200.0 kg$' out.txt
check "a flight that never left is suborbital" grep -q '^Orbit at the end of the log (t = 0.4 s): suborbital; impact' out.txt

run data.txt --json --plot flight.png
check "--json with --plot: status 0" [ $rc -eq 0 ]
check "--json: JSON with the staging list" grep -q '"staging": \[' out.txt
check "--json: the orbit's status" grep -q '"status": "suborbital; impact"' out.txt
check "--plot: a PNG image" [ "$(head -c 4 flight.png | tail -c 3)" = "PNG" ]
check "--plot: 1500 x 900 pixels" [ "$(identify -format '%w %h' flight.png 2>/dev/null)" = "1500 900" ]

{ good_log; printf '0.5,200.0,89.9,0.1,0.0,-9.8,0.0,1.0,0.0,1.'; } > cut.txt
run cut.txt
check "cut-short last line: status 0" [ $rc -eq 0 ]
check "cut-short last line: a warning naming file and line 6" grep -q '^tavro-report: cut.txt:6: warning: the last line is cut short' err.txt
check "cut-short last line: the rest is reported" grep -q '^Duration: 0.4 s in 4 steps' out.txt

# bad CASE MESSAGE: the file CASE.txt is refused with status 1 and MESSAGE.
bad() {
    run "$1.txt"
    check "$1: status 1" [ $rc -eq 1 ]
    check "$1: says '$2'" grep -qF "$2" err.txt
    check "$1: prints no report" [ ! -s out.txt ]
}
: > empty.txt
bad empty "empty.txt: empty file"
printf '%s\n' "$HEADER" > header-only.txt
bad header-only "no data lines"
{ printf 'time,mass\n'; good_log | tail -n +2; } > wrong-header.txt
bad wrong-header "tavro-report: wrong-header.txt:1: not the header of a Tavro flight log"
{ good_log | head -n 2; printf '0.2,990.0,89.9\n'; good_log | tail -n 2; } > malformed.txt
bad malformed "tavro-report: malformed.txt:3: expected 10 comma-separated values, found 3"
bad missing "missing.txt: cannot open: No such file or directory"
mkdir dir.txt
bad dir "dir.txt: cannot read"

run data.txt --plot /nonexistent/flight.png
check "unwritable plot: status 1" [ $rc -eq 1 ]
check "unwritable plot: says which file" grep -qF "cannot write /nonexistent/flight.png" err.txt

# ---- plot formats, by the name's extension ----
# kind FILE: the format the file's bytes show.
kind() {
    case "$(head -c 5 "$1" | tr -d '\0')" in
        $'\x89PNG'*) echo png ;;
        %PDF*) echo pdf ;;
        '<?xml') grep -q '<svg' "$1" && echo svg ;;
        *) echo other ;;
    esac
}
for ext in png svg pdf PNG; do
    rm -f "flight.$ext"
    run data.txt --plot "flight.$ext"
    want=$(echo "$ext" | tr 'A-Z' 'a-z')
    check "--plot flight.$ext: status 0" [ $rc -eq 0 ]
    check "--plot flight.$ext: a $want file" [ "$(kind "flight.$ext")" = "$want" ]
    check "--plot flight.$ext: no temporary file left" [ ! -e "flight.$ext.tmp" ]
done
for name in flight.jpg flight.svgz flight; do
    run data.txt --plot "$name"
    check "--plot $name: status 2" [ $rc -eq 2 ]
    check "--plot $name: says which names it takes" grep -qF "must end in .png, .svg or .pdf" err.txt
    check "--plot $name: nothing written, no report" bash -c "[ ! -e '$name' ] && [ ! -s out.txt ]"
done

# A plot that the file size limit cuts short is reported and left out,
# never left behind looking whole.
rm -f big.png big.png.tmp
(trap '' XFSZ; ulimit -f 4; "$REPORT" data.txt --plot big.png > /dev/null 2> err.txt)
rc=$?
check "plot cut short by the file size limit: status 1" [ $rc -eq 1 ]
check "plot cut short: says it cannot write big.png" grep -qF "cannot write big.png" err.txt
check "plot cut short: no big.png and no temporary file" bash -c "[ ! -e big.png ] && [ ! -e big.png.tmp ]"
if [ -w /dev/full ]; then
    "$REPORT" data.txt --json > /dev/full 2> err.txt
    rc=$?
    check "standard output full: status 1" [ $rc -eq 1 ]
    check "standard output full: says so" grep -qF "tavro-report: cannot write standard output" err.txt
fi

# ---- the angle of attack of an orbital flight ----
# In the coast after burnout the attitude is the program's while the
# velocity turns round the Earth: drawn there, the angle would saw through
# +-180 deg and stretch the angles panel to tick labels of -100 and below.
BATCH=${TAVRO_BUILD:+$TAVRO_BUILD/batch/tavro-batch}
if [ -n "$BATCH" ] && [ -x "$BATCH" ]; then
    "$BATCH" fly "$SOURCE/examples/two-stage-leo.toml" -o leo.txt 2> /dev/null
    run leo.txt --plot leo.svg
    perl -CS -pe 's/&#x([0-9a-fA-F]+);/chr(hex($1))/ge' leo.svg > leo-text.svg
    check "orbital flight --plot: status 0" [ $rc -eq 0 ]
    check "the key says where the angle of attack is drawn" grep -qF "angle of attack, engine burning or q >= 100 Pa" leo-text.svg
    check "the coast's angle of attack is left out: no tick label of -100 deg or below" \
        bash -c "! grep -qE '>-1[0-9]{2}<' leo-text.svg"
fi

# ---- the time window of the plot ----
run data.txt --plot window.png --from 0.2 --to 0.3
check "--from 0.2 --to 0.3: status 0 and a PNG" bash -c "[ $rc -eq 0 ] && [ -s window.png ]"
run data.txt --plot window.png --from 0.3 --to 0.2
check "--from after --to: status 2" bash -c "[ $rc -eq 2 ] && grep -qF -- '--from must come before --to' err.txt"
run data.txt --from 0.2
check "--from without --plot: status 2" [ $rc -eq 2 ]
run data.txt --plot window.png --from 50 --to 60
check "a window without any line: status 2" bash -c "[ $rc -eq 2 ] && grep -qF 'lies between --from and --to' err.txt"
run data.txt --plot window.png --to nan
check "--to nan: status 2" [ $rc -eq 2 ]

# ---- several logs side by side ----
run data.txt cut.txt
check "two logs: status 0" [ $rc -eq 0 ]
check "two logs: a comparison of 2 logs" grep -q '^Flight comparison: 2 logs$' out.txt
check "two logs: a column for each, named" grep -Eq '^ +data\.txt +cut\.txt$' out.txt
check "two logs: the cut line still warned about" grep -q '^tavro-report: cut.txt:6: warning' err.txt
run data.txt cut.txt --json
check "two logs --json: a list of two" bash -c "[ $rc -eq 0 ] && [ \"\$(grep -c '^    \"file\": ' out.txt)\" -eq 2 ] && head -c 1 out.txt | grep -q '\['"
run data.txt cut.txt --plot compare.svg
check "two logs --plot: status 0 and an SVG" bash -c "[ $rc -eq 0 ] && grep -q '<svg' compare.svg"
run data.txt missing.txt
check "one log missing among two: status 1, named" bash -c "[ $rc -eq 1 ] && grep -qF 'missing.txt: cannot open' err.txt && [ ! -s out.txt ]"

# ---- the delta-v budget needs the log's own design ----
run data.txt --design missing.toml
check "--design of a missing file: status 1, naming it" bash -c "[ $rc -eq 1 ] && grep -q '^tavro-report: missing.toml' err.txt && [ ! -s out.txt ]"
run data.txt --design "$SOURCE/examples/two-stage-leo.toml"
check "--design of another vehicle: status 1" [ $rc -eq 1 ]
check "--design of another vehicle: names the log's line and the mass" grep -q '^tavro-report: data.txt:2: mass 1000.0 kg in the log' err.txt

# ---- degenerate logs: one line ----
{ printf '%s\n' "$HEADER"; printf '0.1,1000.0,89.9,0.1,0.0,20.0,0.0,2.0,0.0,0.0\n'; } > one.txt
run one.txt --plot one.png
check "one line: status 0, a note and a plot" bash -c "[ $rc -eq 0 ] && grep -q 'single data line' out.txt && [ -s one.png ]"
check "one line: time step unknown" grep -q 'time step unknown' out.txt

# ---- the command line ----
run --frobnicate
check "unknown option: status 2" [ $rc -eq 2 ]
check "unknown option: one line naming it" bash -c "[ \$(wc -l < err.txt) -eq 1 ] && grep -q '^tavro-report: .*--frobnicate' err.txt"
run data.txt --plot
check "--plot without a file: status 2" [ $rc -eq 2 ]
run --help
check "--help: status 0 and the usage" bash -c "[ $rc -eq 0 ] && grep -q '^Usage: tavro-report' out.txt"
check "--help: names every option" bash -c "for o in --plot --json --from --to --design --version; do grep -q -- \"\$o\" out.txt || exit 1; done"
run --version
check "--version: status 0 and the version" bash -c "[ $rc -eq 0 ] && grep -Eq '^tavro-report [0-9]+\.[0-9]+\.[0-9]+$' out.txt"

# A log larger than the memory the process may have: one line and status 1,
# not an abort. The least limit that reads a short log is too little for a
# long one's blocks (report/paged.h: some 7 MB more). A larger limit reads the
# log, with the same report as without one.
ENOUGH_KB=320000    # KiB: far more than a long log's rows and track take
LONG_LINES=1500000
{ printf '%s\n' "$HEADER"; awk -v n=$LONG_LINES 'BEGIN { for (i = 1; i <= n; i++) printf "%.1f,1000.0,89.9,0.1,0.0,20.0,0.0,2.0,0.0,%.1f\n", i * 0.1, i * 0.2 }'; } > long.txt
good_log > short.txt
MEMORY_KB=$(least_memory_kb "$REPORT" short.txt)
(ulimit -v $MEMORY_KB; "$REPORT" short.txt > /dev/null 2> err.txt)
rc=$?
check "under ulimit -v $MEMORY_KB: a short log is read (status $rc)" [ $rc -eq 0 ]
(ulimit -v $MEMORY_KB; "$REPORT" long.txt > out.txt 2> err.txt)
rc=$?
check "under ulimit -v $MEMORY_KB, a log too large: status 1 ($rc)" [ $rc -eq 1 ]
check "under ulimit -v $MEMORY_KB, a log too large: one line that says so" \
    bash -c "[ \$(wc -l < err.txt) -eq 1 ] && grep -q '^tavro-report: out of memory' err.txt"
check "under ulimit -v $MEMORY_KB, a log too large: no report" [ ! -s out.txt ]
"$REPORT" long.txt --json > unlimited.json 2> /dev/null
(ulimit -v $ENOUGH_KB; "$REPORT" long.txt --json > limited.json 2> err.txt)
rc=$?
check "under ulimit -v $ENOUGH_KB: the long log is read (status $rc)" [ $rc -eq 0 ]
check "under ulimit -v $ENOUGH_KB: the same report as without a limit" cmp -s unlimited.json limited.json
check "the long log's report: all its steps" jq -e ".steps == $LONG_LINES" limited.json
rm -f long.txt

e2e_finish
