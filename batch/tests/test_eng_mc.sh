#!/usr/bin/env bash
# Command line: Monte Carlo runs of engineering designs (model =
# "engineering"). The run file is the same bytes for -j 1, -j 2, two shards
# merged and a resumed run; tavro-batch design writes flight I's vehicle,
# which flown alone gives that line's results; the summary's impact zone of
# a stage whose only spread is the launch azimuth agrees with a linear model
# worked out here from two flights of the design; the zones' KML parses back
# as KML 2.2 with the ellipses round the mean point; the plot is drawn.
# Usage: test_eng_mc.sh TAVRO-BATCH TAVRO-DESIGN TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
DATA=$SOURCE/batch/tests/data/engineering
TWO=$DATA/two-stage.toml
AZ=$DATA/azimuth.toml
jqe() { jq -e "$@" > /dev/null; }

# ---- the same bytes whatever the workers, shards and stops ----
check "mc: -j 1" "$BATCH" mc "$TWO" --runs 40 --seed 11 -j 1 -o j1.jsonl --no-progress
check "mc: -j 2" "$BATCH" mc "$TWO" --runs 40 --seed 11 -j 2 -o j2.jsonl --no-progress
check "mc: -j 1 and -j 2 the same bytes" cmp j1.jsonl j2.jsonl
check "mc: shard 1/2" "$BATCH" mc "$TWO" --runs 40 --seed 11 -j 2 --shard 1/2 -o s1.jsonl --no-progress
check "mc: shard 2/2" "$BATCH" mc "$TWO" --runs 40 --seed 11 -j 1 --shard 2/2 -o s2.jsonl --no-progress
check "merge: the shards" "$BATCH" merge s2.jsonl s1.jsonl -o merged.jsonl
check "merge: the same bytes as one run" cmp j1.jsonl merged.jsonl
# A run stopped after 17 flights with half of the 18th written.
{ head -n 17 j1.jsonl; sed -n 18p j1.jsonl | head -c 300; } > resumed.jsonl.part
check "mc --resume: finishes the cut run" "$BATCH" mc "$TWO" --runs 40 --seed 11 -j 3 -o resumed.jsonl --resume --no-progress
check "mc --resume: the same bytes as one run" cmp j1.jsonl resumed.jsonl
check "mc: another seed, other flights" sh -c "! \"$BATCH\" mc \"$TWO\" --runs 40 --seed 12 -j 2 --no-progress | cmp -s - j1.jsonl"

# ---- the lines: the run says its model, every impact its place ----
check "lines: the run is of an engineering design" jqe -s 'all(.[]; .run.model == "engineering")' j1.jsonl
check "lines: the drawn inputs" jqe -s 'all(.[]; .inputs | has("stage_1_thrust_vacuum_n") and has("stage_1_drag_coefficient")
    and has("stage_2_isp_vacuum_s") and has("payload_mass_kg") and has("azimuth_bias_deg"))' j1.jsonl
check "lines: stage 1 comes down, with latitude and longitude" jqe -s 'all(.[]; .dropped_stages[0].impact
    | (.latitude_deg | type) == "number" and (.longitude_deg | type) == "number")' j1.jsonl
check "lines: the payload in orbit, with its inclination" jqe -s 'all(.[]; .orbit_at_burnout.status == "orbit"
    and .orbit_at_burnout.inclination_deg > 28 and .payload.impact == null and .payload.mass_kg > 0)' j1.jsonl

# ---- flight 5's vehicle flown alone: that line's results ----
check "design: flight 5's vehicle" "$BATCH" design "$TWO" --seed 11 --index 5 -o five.toml
check "design: has no dispersion, names the draws" sh -c '! grep -q "^\[dispersion\]" five.toml && grep -q "azimuth_bias_deg = " five.toml'
check "design: flown alone" "$BATCH" fly five.toml -o five.csv --summary five.json
line5=$(sed -n 6p j1.jsonl)
check "design: burnout and orbit the line's to the bit" \
    [ "$(jq -c '[.burnout, .orbit_at_burnout]' five.json)" = "$(jq -c '[.burnout, .orbit_at_burnout]' <<< "$line5")" ]
check "design: stage 1's impact the line's to the bit" \
    [ "$(jq -c '.dropped_stages[0].impact' five.json)" = "$(jq -c '.dropped_stages[0].impact' <<< "$line5")" ]

# ---- summary: zones, orbit and inclination ----
check "summary: text" sh -c "\"$BATCH\" summary j1.jsonl > sum.txt"
check "summary: stage 1's zone and the inclination" sh -c 'grep -q "^Stage 1 impact zone: on the ground in 40 of the 40" sum.txt &&
    grep -q "^Inclination of the 40 orbits at burnout" sum.txt && grep -q "1 sigma ellipse: semi-axes" sum.txt'
check "summary --json" sh -c "\"$BATCH\" summary j1.jsonl --json > sum.json"
check "summary --json: in orbit, zones" jqe '.model == "engineering" and .in_orbit == 40 and .orbit_inclination.n == 40
    and (.impact_zones | map(.body)) == ["stage 1", "stage 2", "payload"] and .impact_zones[0].landed == 40
    and (.impact_zones[0].ellipses | length) == 3 and .impact_zones[1].landed == 0' sum.json
# The k sigma ellipses grow as k.
check "summary --json: 1, 2, 3 sigma" jqe '.impact_zones[0].ellipses as $e | ($e[1].semi_major_m / $e[0].semi_major_m - 2 | fabs) < 1e-12
    and ($e[2].semi_minor_m / $e[0].semi_minor_m - 3 | fabs) < 1e-12' sum.json
check "summary: --kml of a teaching run refused" sh -c "\"$BATCH\" mc \"$SOURCE/examples/two-stage-leo.toml\" --runs 2 --seed 1 -o t.jsonl 2> /dev/null;
    \"$BATCH\" summary t.jsonl --kml t.kml 2> err.txt; [ \$? -eq 2 ] && grep -q 'engineering design' err.txt && [ ! -e t.kml ]"
check "summary: --kml of the run file itself refused" sh -c "\"$BATCH\" summary j1.jsonl --kml j1.jsonl 2> /dev/null; [ \$? -eq 2 ] && cmp -s j1.jsonl j2.jsonl"

# ---- the zone of a launch azimuth alone, against a linear model ----
check "azimuth: mc" "$BATCH" mc "$AZ" --runs 120 --seed 5 -j 2 -o az.jsonl --no-progress
check "azimuth: summary" sh -c "\"$BATCH\" summary az.jsonl --json > az.json"
H=0.25  # deg: the azimuth step of the two flights that give the impact's movement
for a in 89.75 90.25; do
    sed "s/^azimuth_deg = 90 /azimuth_deg = $a /; /^\[dispersion\]/,\$d" "$AZ" > "az$a.toml"
    "$BATCH" fly "az$a.toml" -o /dev/null --summary "az$a.json"
done
check "azimuth: the zone is the linear model's" python3 - az.jsonl az.json az89.75.json az90.25.json "$H" <<'PY'
import json, math, sys
runs, summary, lo, hi, h = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])
A, F = 6378137.0, 1 / 298.257223563
E2 = F * (2 - F)
imp = lambda f: json.load(open(f))["payload"]["impact"]
a, b = imp(lo), imp(hi)
# The impact's movement per degree of azimuth, east and north, in m.
lat = math.radians((a["latitude_deg"] + b["latitude_deg"]) / 2)
w = math.sqrt(1 - E2 * math.sin(lat) ** 2)
N, M = A / w, A * (1 - E2) / w ** 3  # radii of curvature: prime vertical, meridian
je = math.radians(b["longitude_deg"] - a["longitude_deg"]) * N * math.cos(lat) / (2 * h)
jn = math.radians(b["latitude_deg"] - a["latitude_deg"]) * M / (2 * h)
az = [json.loads(l)["inputs"]["azimuth_bias_deg"] for l in open(runs)]
n = len(az)
mean = sum(az) / n
sd = math.sqrt(sum((x - mean) ** 2 for x in az) / (n - 1))
z = json.load(open(summary))["impact_zones"][0]
e1 = z["ellipses"][0]
want_major = math.hypot(je, jn) * sd
want_azimuth = math.degrees(math.atan2(je, jn)) % 180
got_azimuth = e1["major_axis_azimuth_deg"]
d_az = min(abs(got_azimuth - want_azimuth), 180 - abs(got_azimuth - want_azimuth))
print(f"1 sigma semi-major {e1['semi_major_m']:.3f} m, linear model {want_major:.3f} m; azimuth {got_azimuth:.3f}, model {want_azimuth:.3f} deg; semi-minor {e1['semi_minor_m']:.3f} m")
ok = abs(e1["semi_major_m"] / want_major - 1) < 0.01 and d_az < 0.5 and e1["semi_minor_m"] < 0.02 * e1["semi_major_m"]
# The mean point: the nominal impact (the mean of the two) moved by the mean draw.
c_lat = (a["latitude_deg"] + b["latitude_deg"]) / 2 + math.degrees(jn * mean / M)
c_lon = (a["longitude_deg"] + b["longitude_deg"]) / 2 + math.degrees(je * mean / (N * math.cos(lat)))
de = math.radians(z["mean"]["longitude_deg"] - c_lon) * N * math.cos(lat)
dn = math.radians(z["mean"]["latitude_deg"] - c_lat) * M
print(f"mean point {math.hypot(de, dn):.3f} m from the model's")
sys.exit(0 if ok and math.hypot(de, dn) < 0.02 * want_major else 1)
PY

# ---- the zones as KML ----
check "kml: a uniform spread, not normal, with regions" sh -c "sed 's/azimuth_bias_deg = { sigma = 0.5 }/azimuth_bias_deg = { low = -1, high = 1 }/' \"$AZ\" > uni.toml &&
    \"$BATCH\" mc uni.toml --runs 150 --seed 2 -o uni.jsonl --no-progress && \"$BATCH\" summary uni.jsonl --json --kml uni.kml --kml-points > uni.json"
check "kml: the spread is not normal, its regions hold their shares" jqe '.impact_zones[0].normality.normal == false
    and (.impact_zones[0].regions | length) == 3 and all(.impact_zones[0].regions[]; .share_inside >= .share and .rings >= 1)' uni.json
check "kml: xmllint is there (tools/deps.sh test)" command -v xmllint
check "kml: well-formed" xmllint --noout uni.kml
check "kml: parsed back" python3 - uni.kml uni.json <<'PY'
import json, math, sys
import xml.etree.ElementTree as ET
ns = {"k": "http://www.opengis.net/kml/2.2"}
root = ET.parse(sys.argv[1]).getroot()
z = json.load(open(sys.argv[2]))["impact_zones"][0]
assert root.tag == "{http://www.opengis.net/kml/2.2}kml", root.tag
folder = root.find("k:Document/k:Folder", ns)
assert folder.find("k:name", ns).text == "stage 1"
marks = folder.findall("k:Placemark", ns)
names = [m.find("k:name", ns).text for m in marks]
assert names[:4] == ["stage 1 mean impact", "stage 1: 1 sigma ellipse", "stage 1: 2 sigma ellipse", "stage 1: 3 sigma ellipse"], names
assert sum("region holding" in n for n in names) == 3, names
lon, lat = map(float, marks[0].find("k:Point/k:coordinates", ns).text.split(",")[:2])
assert abs(lat - z["mean"]["latitude_deg"]) < 1e-6 and abs(lon - z["mean"]["longitude_deg"]) < 1e-6
def ring(m):
    pts = [tuple(map(float, p.split(",")))
           for p in m.find(".//k:LinearRing/k:coordinates", ns).text.split()]
    return pts
# Every ring closed, lon,lat,alt; the k sigma ellipse's points k semi-axes at most from the mean.
A = 6378137.0
for k in (1, 2, 3):
    pts = ring(marks[k])
    assert len(pts) >= 4 and pts[0] == pts[-1] and all(len(p) == 3 for p in pts)
    far = max(math.hypot(math.radians(p[0] - lon) * A * math.cos(math.radians(lat)), math.radians(p[1] - lat) * A) for p in pts)
    major = z["ellipses"][k - 1]["semi_major_m"]
    assert abs(far / major - 1) < 0.01, (k, far, major)
impacts = folder.find("k:Folder", ns)
assert len(impacts.findall("k:Placemark", ns)) == 150
print("ok")
PY

# ---- the plot ----
check "plot: the zones over latitude and longitude" sh -c "\"$BATCH\" summary j1.jsonl --plot zones.png > /dev/null && [ -s zones.png ]"

e2e_finish
