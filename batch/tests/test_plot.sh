#!/usr/bin/env bash
# tavro-batch summary --plot: the format by the name, the same refusals as
# tavro-report, a picture that names its run, checked whole before it is
# written (regular files whole or not at all, devices in place), and the
# plotting library loaded only when a plot is asked for.
# Usage: test_plot.sh PATH-TO-TAVRO-BATCH   (env TAVRO_SOURCE, TAVRO_BUILD)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${TAVRO_BUILD:-$(dirname "$(dirname "$BATCH")")}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
export TMPDIR=$WORK/tmp   # where the plot is drawn before it is written: nothing may be left there
mkdir -p "$TMPDIR"

RUNS=30
SEED=3
"$BATCH" mc "$SOURCE/batch/tests/data/builtin-dispersed.toml" --runs $RUNS --seed $SEED --until burnout -o runs.jsonl 2> /dev/null
in_orbit=$(jq -s '[.[] | select(.orbit_at_burnout.status == "orbit")] | length' runs.jsonl)
share=$(awk -v a="$in_orbit" -v n=$RUNS 'BEGIN { printf "%.1f", 100 * a / n }')

# kind FILE: the format the file's bytes show, and whether it is whole.
kind() {
    case "$(head -c 5 "$1" | tr -d '\0')" in
        $'\x89PNG'*) tail -c 8 "$1" | grep -q IEND && echo png ;;
        %PDF*) tail -c 8 "$1" | grep -q '%%EOF' && echo pdf ;;
        '<?xml') tail -c 8 "$1" | grep -q '</svg>' && echo svg ;;
        *) echo other ;;
    esac
}
# The text of an SVG, its character references decoded.
svg_text() { perl -CS -pe 's/&#x([0-9a-fA-F]+);/chr(hex($1))/ge' "$1"; }

for name in plot.png plot.svg plot.pdf PLOT.SVG; do
    want=$(echo "${name##*.}" | tr 'A-Z' 'a-z')
    "$BATCH" summary runs.jsonl --plot "$name" > out.txt 2> err.txt
    rc=$?
    check "--plot $name: status 0, no message" bash -c "[ $rc -eq 0 ] && [ ! -s err.txt ]"
    check "--plot $name: a whole $want file" [ "$(kind "$name")" = "$want" ]
    check "--plot $name: the summary printed too" grep -q "^Flights: $RUNS of $RUNS" out.txt
done
check "no temporary file left anywhere" bash -c "[ -z \"\$(ls -A '$TMPDIR')\" ] && ! ls *.tmp *.part > /dev/null 2>&1"
# The SVG keeps its text as text: the title names the run and its outcome.
svg_text plot.svg > plot-text.svg
check "SVG: text as text elements" grep -q '<text' plot.svg
check "SVG: the title names the run file, the seed and the flights" \
    grep -qF "Monte Carlo run runs.jsonl: design $(jq -r '.run.design_fnv1a64' runs.jsonl | head -n 1), seed $SEED, $RUNS of $RUNS flights, $share % in orbit at burnout" plot-text.svg
check "SVG: every panel's title" bash -c "for t in 'Orbit at burnout' 'Periapsis at burnout' 'Apoapsis at burnout' 'Ascent: maximum dynamic pressure' 'Ascent: maximum acceleration' 'Periapsis: what drives it' 'Apoapsis: what drives it'; do grep -qF \"\$t\" plot-text.svg || exit 1; done"
check "SVG: no PLplot exponent label (x10)" bash -c "! grep -q '(x10' plot-text.svg"
check "PNG: 3 panels across, 3 down (5 of figures, 2 of what drives the apsides), under a title band" [ "$(identify -format '%w %h' plot.png 2>/dev/null)" = "1560 1320" ]

# Refused names: status 2, a one-line message, nothing written, no summary.
for name in plot.jpg plot.svgz plot other.jsonl; do
    "$BATCH" summary runs.jsonl --plot "$name" > out.txt 2> err.txt
    rc=$?
    check "--plot $name: status 2" [ $rc -eq 2 ]
    check "--plot $name: one line naming the names it takes" \
        bash -c "[ \$(wc -l < err.txt) -eq 1 ] && grep -qF 'must end in .png, .svg or .pdf' err.txt"
    check "--plot $name: nothing written, no summary" bash -c "[ ! -s out.txt ] && { [ ! -e '$name' ] || [ '$name' = runs.jsonl ]; }"
done
cp runs.jsonl runs.png
"$BATCH" summary runs.png --plot ./runs.png > out.txt 2> err.txt
check "--plot over its own run file: status 2, the run untouched" \
    bash -c "[ $? -eq 2 ] && cmp -s runs.png runs.jsonl && grep -q 'is the run file itself' err.txt"

# A plot that cannot be written whole is reported, never left cut.
(trap '' XFSZ; ulimit -f 8; "$BATCH" summary runs.jsonl --plot big.png > /dev/null 2> err.txt)
rc=$?
check "plot over the file size limit: status 1, says which plot" bash -c "[ $rc -eq 1 ] && grep -qF 'cannot write big.png' err.txt"
check "plot over the file size limit: no big.png, nothing left" bash -c "[ ! -e big.png ] && [ -z \"\$(ls -A '$TMPDIR')\" ]"
ln -s /dev/null null.svg
"$BATCH" summary runs.jsonl --plot null.svg > /dev/null 2> err.txt
check "a symlink to /dev/null: written in place, status 0" bash -c "[ $? -eq 0 ] && [ -L null.svg ] && [ -c /dev/null ]"
if [ -w /dev/full ]; then
    ln -s /dev/full full.pdf
    "$BATCH" summary runs.jsonl --plot full.pdf > /dev/null 2> err.txt
    check "a full device: status 1 and the reason" bash -c "[ $? -eq 1 ] && grep -qF 'cannot write full.pdf: No space left on device' err.txt"
fi
echo '{"not":"a run"}' > bad.jsonl
"$BATCH" summary bad.jsonl --plot bad.png > /dev/null 2> err.txt
check "a bad run file with --plot: status 1, no plot" bash -c "[ $? -eq 1 ] && [ ! -e bad.png ]"

# PLplot is loaded with the plot, not at start-up: no command links it, and
# a command run without --plot does not load it.
for c in report/tavro-report batch/tavro-batch design/tavro-design tune/tavro-tune; do
    [ -x "$BUILD/$c" ] || continue
    check "$(basename $c) does not link the plotting library" bash -c "! ldd '$BUILD/$c' | grep -q libplplot"
done
LD_DEBUG=files "$BATCH" summary runs.jsonl > /dev/null 2> ld.txt
check "summary without --plot does not load PLplot" bash -c "! grep -q 'libplplot' ld.txt"
LD_DEBUG=files "$BATCH" summary runs.jsonl --plot ld.png > /dev/null 2> ld.txt
check "summary --plot loads it, through the plotting module" bash -c "grep -q 'tavro-plot.so' ld.txt && grep -q 'libplplot' ld.txt"
TAVRO_PLOT_MODULE=$WORK/none.so "$BATCH" summary runs.jsonl --plot none.png > /dev/null 2> err.txt
check "a missing plotting module: status 1 and which file" bash -c "[ $? -eq 1 ] && grep -qF 'cannot load the plotting module $WORK/none.so' err.txt && [ ! -e none.png ]"

e2e_finish
