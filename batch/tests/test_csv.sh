#!/usr/bin/env bash
# CSV: tavro-batch export, summary --csv and tavro-report --csv, each read
# back with Python's csv module and compared value by value with the JSON
# that the same command writes (every number exactly: full precision), a
# field with a comma quoted, and the output rules: an input named as the
# output refused with 2 and left alone, a failed write 1 and nothing left.
# Usage: test_csv.sh TAVRO-BATCH TAVRO-DESIGN TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
REPORT=$(readlink -f "$3")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
PY=/usr/bin/python3
[ -x $PY ] || { echo "no $PY: skipped"; exit 77; }
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

# A structure mass spread so wide that some drawn vehicles are refused: their
# 'invalid' reason has a comma-free text and null results; seed 3 gives one.
sed 's/structure_mass_kg = { sigma_rel = 0.02 }/structure_mass_kg = { sigma_rel = 0.6 }/' \
    "$SOURCE/batch/tests/data/builtin-dispersed.toml" > wide.toml
"$BATCH" mc "$SOURCE/batch/tests/data/builtin-dispersed.toml" --runs 30 --seed 5 -j 2 -o runs.jsonl
"$BATCH" mc wide.toml --runs 20 --seed 3 -j 2 --until burnout -o wide.jsonl

# compare.py CSV JSONL: every row is its line, every leaf of a line a cell.
cat > compare.py <<'PY'
import csv, json, sys

def leaves(v, prefix, out):
    items = []
    if isinstance(v, dict):
        for k, x in v.items():
            if isinstance(x, list) and x and all(isinstance(e, dict) and isinstance(e.get("stage"), int) for e in x):
                for e in x:
                    items.append(("stage_%d" % e["stage"], {a: b for a, b in e.items() if a != "stage"}))
            else:
                items.append((k, x))
    elif isinstance(v, list):
        items = [(str(i), x) for i, x in enumerate(v)]
    for k, x in items:
        p = prefix + "." + k if prefix else k
        if isinstance(x, (dict, list)):
            leaves(x, p, out)
        else:
            out[p] = x

def same(cell, value):
    if value is None:
        return cell == ""
    if isinstance(value, bool):
        return cell == ("true" if value else "false")
    if isinstance(value, (int, float)):
        return cell != "" and float(cell) == float(value) and (not isinstance(value, int) or int(cell) == value)
    return cell == value

csv_path, json_path, skip = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(csv_path, newline="") as f:
    raw = f.read()
assert raw.endswith("\r\n") and "\n" not in raw.replace("\r\n", ""), "records end with CR LF"
rows = list(csv.reader(raw.splitlines(keepends=True), strict=True))
header, body = rows[0], rows[1:]
docs = [json.loads(l) for l in open(json_path)] if json_path.endswith("l") else json.load(open(json_path))
docs = docs if isinstance(docs, list) else [docs]
assert len(body) == len(docs), "%d rows for %d documents" % (len(body), len(docs))
assert len(set(header)) == len(header), "a column twice"
numbers = 0
for row, doc in zip(body, docs):
    assert len(row) == len(header), "a row of %d fields under %d columns" % (len(row), len(header))
    cells = dict(zip(header, row))
    flat = {}
    leaves({k: v for k, v in doc.items() if k not in skip}, "", flat)
    for path, value in flat.items():
        # A null where other documents have an object: its columns are empty.
        if path not in cells:
            assert value is None and any(h.startswith(path + ".") for h in header), "no column " + path
            assert all(cells[h] == "" for h in header if h.startswith(path + "."))
            continue
        assert same(cells[path], value), "%s: %r in the CSV, %r in the JSON" % (path, cells[path], value)
        numbers += isinstance(value, float)
    for h in header:
        if h not in flat:
            assert cells[h] == "", "%s: %r where the JSON has nothing" % (h, cells[h])
print(numbers)
PY
compare() { $PY compare.py "$@" > compared.txt 2> compare-err.txt || { cat compare-err.txt >&2; false; }; }

# ---- export ----
"$BATCH" export runs.jsonl -o runs.csv
check "export: read back, every figure of every line exactly" compare runs.csv runs.jsonl run digest
check "export: ... thousands of fractional numbers compared" [ "$(cat compared.txt)" -gt 1000 ]
check "export: the header names the periapsis with its unit" grep -q ',orbit_at_burnout.periapsis_altitude_m,' runs.csv
check "export: a dropped stage's impact by its stage" grep -q ',stage_2.impact.downrange_m,' runs.csv
check "export: one row per flight, index first" [ "$(cut -d, -f1 runs.csv | tr -d '\r' | tail -n +2 | tr '\n' ' ')" = "$(seq -s ' ' 0 29) " ]
"$BATCH" export wide.jsonl > wide.csv
check "export: standard output; a refused vehicle's row, its results empty" compare wide.csv wide.jsonl run digest
check "export: ... its reason in the row" grep -q 'drawn as -[0-9.]* kg: a mass must be 0 kg or more' wide.csv

# ---- summary --csv ----
"$BATCH" summary runs.jsonl --json > summary.json
"$BATCH" summary runs.jsonl --csv summary.csv > summary.txt
check "summary --csv: the text still printed" grep -q '^Monte Carlo run: runs.jsonl' summary.txt
$PY - summary.csv summary.json > summary-compare.txt 2>&1 <<'PY'
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
results = json.load(open(sys.argv[2]))["results"]
assert [r["key"] for r in rows] == [r["key"] for r in results]
for row, r in zip(rows, results):
    for k in ("n", "mean", "sd", "min", "p1", "p5", "p50", "p95", "p99", "max"):
        assert float(row[k]) == float(r[k]), (r["key"], k, row[k], r[k])
PY
check "summary --csv: every statistic of every result as --json has it" [ ! -s summary-compare.txt ]
check "summary --csv -: the CSV instead of the text" cmp <("$BATCH" summary runs.jsonl --csv -) summary.csv

# ---- tavro-report --csv ----
"$BATCH" fly "$SOURCE/examples/builtin.toml" --steps 9000 -o a.txt 2> /dev/null
"$BATCH" fly "$SOURCE/examples/sounding-rocket.toml" -o b.txt 2> /dev/null
"$REPORT" a.txt b.txt --json > report.json
"$REPORT" a.txt b.txt --csv report.csv > /dev/null
check "report --csv: a row per log, every figure as --json has it" compare report.csv report.json
check "report --csv -: the CSV instead of the text" cmp <("$REPORT" a.txt b.txt --csv -) report.csv

# ---- output rules ----
cp runs.jsonl keep.jsonl
"$BATCH" export runs.jsonl -o ./runs.jsonl 2> clash.txt; status=$?
check "export -o the run file: refused with 2" [ $status -eq 2 ]
check "... and the run file left alone" cmp runs.jsonl keep.jsonl
"$BATCH" summary runs.jsonl --csv runs.jsonl > /dev/null 2>&1; status=$?
check "summary --csv the run file: refused with 2" [ $status -eq 2 ]
check "... and the run file left alone" cmp runs.jsonl keep.jsonl
"$REPORT" a.txt --csv ./a.txt > /dev/null 2>&1; status=$?
check "report --csv the log: refused with 2" [ $status -eq 2 ]
"$BATCH" summary runs.jsonl --csv same.png --plot same.png > /dev/null 2>&1; status=$?
check "summary --csv and --plot one file: refused with 2" [ $status -eq 2 ]
"$BATCH" export runs.jsonl -o /dev/full 2> full.txt; status=$?
check "export -o /dev/full: status 1" [ $status -eq 1 ]
check "... with the reason" grep -q "cannot write /dev/full: No space left on device" full.txt
echo old > old.csv
"$BATCH" export <(cat runs.jsonl) -o old.csv 2> pipe.txt; status=$?
check "export of a pipe (read twice): status 1" [ $status -eq 1 ]
check "... the old file left whole" [ "$(cat old.csv)" = old ]
check "... no temporary left" [ -z "$(ls -A | grep '^\.old.csv')" ]
head -c -1 runs.jsonl > cut.jsonl
"$BATCH" export cut.jsonl -o cut.csv 2> cut-err.txt
check "export of a cut run: its whole lines" [ "$(($(wc -l < cut.csv) - 1))" -eq 29 ]
check "... and a warning" grep -q "cut short" cut-err.txt
sed '3s/"seed":5/"seed":6/' runs.jsonl > edited.jsonl
"$BATCH" export edited.jsonl -o edited.csv 2> edited-err.txt; status=$?
check "export of an edited line: refused with 1" [ $status -eq 1 ]
check "... nothing written" [ ! -e edited.csv ]
check "... the line named" grep -q "edited.jsonl:3:" edited-err.txt

e2e_finish
