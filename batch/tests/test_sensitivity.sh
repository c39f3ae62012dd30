#!/usr/bin/env bash
# tavro-batch summary's sensitivity against numpy's own least squares on
# the same run file: R2, each coefficient and each share of every fitted
# result; the same figures in the text, the JSON, the CSV; and the bars in
# the plot's bar charts.
# Usage: test_sensitivity.sh TAVRO-BATCH ...   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
PY=/usr/bin/python3
$PY -c 'import numpy' 2> /dev/null || { echo "numpy is not installed for $PY (tools/deps.sh run): skipped"; exit 77; }
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

"$BATCH" mc "$SOURCE/batch/tests/data/builtin-dispersed.toml" --runs 200 --seed 1 -j 2 -o runs.jsonl
"$BATCH" summary runs.jsonl --json --csv summary.csv > summary.json
"$BATCH" summary runs.jsonl > summary.txt

$PY - runs.jsonl summary.json summary.csv > numpy.txt 2>&1 <<'PY'
import csv, json, sys
import numpy as np
lines = [json.loads(l) for l in open(sys.argv[1])]
summary = json.load(open(sys.argv[2]))
rows = {r["key"]: r for r in csv.DictReader(open(sys.argv[3], newline=""))}
fits = summary["sensitivity"]
assert len(fits) >= 10, "fits of %d results" % len(fits)
inputs = list(lines[0]["inputs"])

def value(line, key):
    head, tail = key.split(".", 1)
    if head.startswith("stage_"):
        stage = int(head[6:])
        d = [s for s in line["dropped_stages"] if s["stage"] == stage]
        impact = d[0]["impact"] if d else None
        return impact.get(tail[len("impact_"):]) if impact else None
    return (line.get(head) or {}).get(tail)

for fit in fits:
    used = [l for l in lines if value(l, fit["result"]) is not None]
    y = np.array([value(l, fit["result"]) for l in used])
    x = np.array([[l["inputs"][k] for k in inputs] for l in used])
    z = (x - x.mean(0)) / x.std(0, ddof=1)
    a = np.column_stack([np.ones(len(y)), z])
    b = np.linalg.lstsq(a, y, rcond=None)[0][1:]
    r2 = 1 - ((y - a @ np.linalg.lstsq(a, y, rcond=None)[0]) ** 2).sum() / ((y - y.mean()) ** 2).sum()
    share = b ** 2 / (b ** 2).sum()
    assert fit["n"] == len(y), (fit["result"], fit["n"], len(y))
    assert abs(fit["r2"] - r2) < 1e-9, (fit["result"], fit["r2"], r2)
    assert [i["input"] for i in fit["inputs"]] == inputs
    scale = np.abs(b).max()
    for i, k in enumerate(inputs):
        got = fit["inputs"][i]
        assert abs(got["coefficient"] - b[i]) <= 1e-9 * scale, (fit["result"], k, got["coefficient"], b[i])
        assert abs(got["share"] - share[i]) <= 1e-9, (fit["result"], k, got["share"], share[i])
        assert float(rows[fit["result"]]["share." + k]) == got["share"], (fit["result"], k)
        assert float(rows[fit["result"]]["coefficient." + k]) == got["coefficient"], (fit["result"], k)
    assert float(rows[fit["result"]]["r2"]) == fit["r2"]
assert rows["inputs.pitch_bias_deg"]["r2"] == "", "an input fitted on itself"
peri = [f for f in fits if f["result"] == "orbit_at_burnout.periapsis_altitude_m"][0]
top = max(peri["inputs"], key=lambda i: i["share"])
print("periapsis: R2 %.4f, %s first" % (peri["r2"], top["input"]))
PY
grep -q '^periapsis: R2' numpy.txt || cat numpy.txt >&2
check "sensitivity: every fit as numpy's least squares has it, in the JSON and the CSV" grep -q '^periapsis: R2' numpy.txt
# With 1 % of thrust on stage 1 and 0.2 deg of pitch bias, the periapsis
# follows stage 1's thrust most (about three quarters of its variance).
check "sensitivity: stage 1's thrust drives the periapsis" grep -q 'stage_1_thrust_n first' numpy.txt
line=$(grep '^  orbit_at_burnout.periapsis_altitude_m ' summary.txt)
r2=$(jq -r '.sensitivity[] | select(.result == "orbit_at_burnout.periapsis_altitude_m") | .r2 * 10000 | round / 10000' summary.json)
thrust=$(jq -r '.sensitivity[] | select(.result == "orbit_at_burnout.periapsis_altitude_m") | .inputs[0].share * 1000 | round / 10' summary.json)
check "sensitivity: the text's periapsis line, R2 and the first share as the JSON" \
    grep -q "R2 $(printf %.4f "$r2"), n 200: stage_1_thrust_n $(printf %.1f "$thrust") %" <<< "$line"

# The plot: an SVG keeps its text, so the bar charts' titles and labels can be read in it.
"$BATCH" summary runs.jsonl --plot plot.svg > /dev/null
perl -CS -pe 's/&#x([0-9a-fA-F]+);/chr(hex($1))/ge' plot.svg > plot-text.svg
check "plot: a bar chart of what drives the periapsis and one of the apoapsis" \
    [ "$(grep -o 'Periapsis: what drives it\|Apoapsis: what drives it' plot-text.svg | sort -u | wc -l)" -eq 2 ]
check "plot: ... its largest bar labelled with the text's share" grep -q "stage_1_thrust_n $(printf %.1f "$thrust") %" plot-text.svg

e2e_finish
