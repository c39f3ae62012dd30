#!/usr/bin/env bash
# Command line: input files with odd names (a newline, an escape sequence,
# a byte that is not UTF-8, a lone continuation byte, a valid é). Each
# writer that names its input in the header comment of a design file
# (tavro-design import, tavro-batch design, fly --guided --flown) writes
# the name escaped, \xNN and \\, so that check takes the file back; é
# stays as it is. fly --summary writes valid JSON for every such name.
# Usage: test_names.sh TAVRO-BATCH TAVRO-DESIGN TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
DESIGN_CMD=$(readlink -f "$2")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

EXAMPLES=$SOURCE/examples
DATA=$SOURCE/batch/tests/data
UNTIL=450   # s: past the two-stage example's burnout (411.6 s)

# name | how the header comment writes it
NAMES=(
    $'new\nline'      'new\x0Aline'
    $'esc\e[31mred'   'esc\x1B[31mred'
    $'ff\xffbyte'     'ff\xFFbyte'
    $'cont\x80byte'   'cont\x80byte'
    $'back\\slash'    'back\\slash'
    'é-accent'        'é-accent'
)

# written FILE ESCAPED: check takes FILE, and its first line names the input escaped
written() {
    "$DESIGN_CMD" check "$1" > /dev/null 2> check-err.txt || { echo "  check: $(cat check-err.txt)"; return 1; }
    head -n 1 "$1" | grep -qF -- "$2" || { echo "  first line: $(head -n 1 "$1" | od -c | head -n 3)"; return 1; }
}

for ((k = 0; k < ${#NAMES[@]}; k += 2)); do
    name=${NAMES[k]}
    escaped=${NAMES[k + 1]}
    shown=$(printf '%q' "$name")
    mkdir "case-$k" && cd "case-$k" || exit 1

    cp "$EXAMPLES/builtin-instant.txt" "$name.txt"
    "$DESIGN_CMD" import "$name.txt" -o import.toml 2> err.txt
    check "$shown: import writes its file" [ -s import.toml ]
    check "$shown: import's header names it escaped, and check takes it" written import.toml "from $escaped.txt"

    cp "$DATA/builtin-dispersed.toml" "$name.toml"
    "$BATCH" design "$name.toml" --seed 1 --index 0 -o flight.toml 2> err.txt
    check "$shown: design writes its file" [ -s flight.toml ]
    check "$shown: design's header names it escaped, and check takes it" written flight.toml "run of $escaped.toml"

    { cat "$EXAMPLES/two-stage-leo.toml"; printf '\n[guidance]\nperiapsis_km = 250\napoapsis_km = 250\n'; } > "$name-leo.toml"
    "$BATCH" fly "$name-leo.toml" --guided --flown flown.toml --until $UNTIL -o guided.txt --summary guided.json 2> err.txt
    status=$?
    check "$shown: fly --guided --flown --summary: status 0" [ $status -eq 0 ]
    check "$shown: --flown's header names it escaped, and check takes it" written flown.toml "for $escaped-leo.toml"
    check "$shown: --summary is valid JSON with the source" jq -e '.source | endswith("-leo.toml")' guided.json
    cd .. || exit 1
done

# Valid UTF-8 keeps its bytes in the JSON too.
check "é: the summary's source, byte for byte" \
    bash -c "[ \"\$(jq -r .source case-10/guided.json)\" = 'é-accent-leo.toml' ]"

e2e_finish
