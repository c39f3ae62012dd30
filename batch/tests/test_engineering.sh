#!/usr/bin/env bash
# Command line: engineering designs (model = "engineering"). tavro-batch fly
# writes the CSV log (its header naming each column and unit), the summary
# (burnout, orbit with inclination, payload and every impact) and the KML
# (valid XML, the impacts where the summary puts them); the validation
# rocket lands where the independent simulator put it; tavro-design check
# gives the per-stage figures; answers, mc, design, tavro-report and the
# teaching-only options refuse engineering designs and logs; bad values and clashing outputs are refused
# and leave every output as it was.
# Usage: test_engineering.sh TAVRO-BATCH TAVRO-DESIGN TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
DESIGN_CMD=$(readlink -f "$2")
REPORT=$(readlink -f "$3")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

ROCKET=$SOURCE/examples/engineering/sounding-rocket.toml
TEACHING=$SOURCE/examples/two-stage-leo.toml
HEADER='time (s),mass (kg),latitude (deg),longitude (deg),altitude (m),inertial speed (m/s),air-relative speed (m/s),flight-path angle (deg),angle of attack (deg),dynamic pressure (Pa),Mach (1),thrust (N),downrange (m),event'

jqe() { jq -e "$@" > /dev/null; }
# The one-line message and exit status of a refused command.
refused() {  # refused STATUS PATTERN CMD...
    local want=$1 pattern=$2
    shift 2
    "$@" > out.txt 2> err.txt
    local got=$?
    [ $got -eq "$want" ] && grep -q -- "$pattern" err.txt && [ "$(wc -l < err.txt)" -eq 1 ]
}

# ---- the validation rocket: log, summary, KML ----
check "fly: the engineering example flies" "$BATCH" fly "$ROCKET" -o log.csv --summary sum.json --kml track.kml
check "log: its header names every column with its unit" [ "$(head -n 1 log.csv)" = "$HEADER" ]
check "log: every row has the 14 columns" awk -F, 'NR > 1 && NF != 14 { bad = 1 } END { exit bad }' log.csv
check "log: one row a second, and the events" [ "$(grep -c ',$' log.csv)" -ge 430 ]
check "log: lift-off, burnout and impact rows" sh -c 'grep -q ",lift-off$" log.csv && grep -q ",burnout$" log.csv && grep -q ",impact$" log.csv'
check "summary: the engineering keys" jqe '.model == "engineering" and .end_reason == "impact"
    and (.burnout | has("time_s") and has("altitude_m") and has("speed_m_s") and has("relative_speed_m_s")
         and has("flight_path_angle_deg") and has("latitude_deg") and has("longitude_deg"))
    and (.orbit_at_burnout | has("inclination_deg")) and (.payload | has("max_altitude_m") and has("impact"))
    and (.dropped_stages[0].impact | has("time_s") and has("latitude_deg") and has("longitude_deg")
         and has("downrange_m") and has("speed_m_s"))' sum.json
# The independent simulator's figures (docs/engineering-model.md): burnout
# 35 536.7 m at 1722.68 m/s, apogee 172 676.7 m, impact 30.389024 N
# 131.699543 E; within 0.5 % and about 1 km (0.01 deg).
check "summary: burnout within 0.5 % of the peer's" jqe '((.burnout.altitude_m / 35536.7 - 1) | fabs) < 0.005
    and ((.burnout.speed_m_s / 1722.68 - 1) | fabs) < 0.005 and ((.payload.max_altitude_m / 172676.7 - 1) | fabs) < 0.005' sum.json
check "summary: the impact within 0.01 deg of the peer's" jqe '((.payload.impact.latitude_deg - 30.389024) | fabs) < 0.01
    and ((.payload.impact.longitude_deg - 131.699543) | fabs) < 0.01' sum.json
check "summary: the burnout row of the log is the summary's" \
    [ "$(awk -F, '$14 == "burnout" { printf "%.3f", $5 }' log.csv)" = "$(jq -r '.burnout.altitude_m * 1000 | round / 1000 | tostring' sum.json | awk '{ printf "%.3f", $1 }')" ]
check "kml: xmllint is there (tools/deps.sh test)" command -v xmllint
check "kml: well-formed XML" xmllint --noout track.kml
check "kml: KML 2.2" grep -q '<kml xmlns="http://www.opengis.net/kml/2.2">' track.kml
lon=$(jq -r '.payload.impact.longitude_deg' sum.json)
lat=$(jq -r '.payload.impact.latitude_deg' sum.json)
point=$(printf '%.7f,%.7f,0.0' "$lon" "$lat")
check "kml: the impact placemark where the summary puts it" grep -q "<coordinates>$point</coordinates>" track.kml
check "kml: the ground track ends at the impact" grep -q "^ *$(printf '%.7f,%.7f' "$lon" "$lat")," track.kml

# ---- an orbit: flown one revolution past burnout, as teaching flights ----
cat > orbit.toml <<'TOML'
model = "engineering"
name = "Two stages to orbit"
payload_mass_kg = 500
payload_reference_surface_m2 = 1
payload_drag_coefficient = 2
time_step_s = 1
[site]
latitude_deg = 28.5
longitude_deg = -80.6
altitude_m = 3
azimuth_deg = 90
[[stage]]
structure_mass_kg = 4000
propellant_mass_kg = 40000
thrust_vacuum_n = 800000
isp_vacuum_s = 290
nozzle_exit_area_m2 = 0.8
reference_surface_m2 = 3.1
drag_coefficient = 0.3
[[stage]]
structure_mass_kg = 800
propellant_mass_kg = 7000
thrust_vacuum_n = 60000
isp_vacuum_s = 340
reference_surface_m2 = 3.1
coast_s = 5
[[stage.drag]]
mach = 0
drag_coefficient = 0.3
[[stage.drag]]
mach = 2
drag_coefficient = 0.4
[[pitch]]
start_s = 0
end_s = 10
start_deg = 90
end_deg = 90
[[pitch]]
start_s = 10
end_s = 120
start_deg = 88
end_deg = 25
[[pitch]]
start_s = 120
end_s = 500
start_deg = 25
end_deg = 0
TOML
check "orbit: flies" "$BATCH" fly orbit.toml -o orbit.csv --summary orbit.json
check "orbit: in orbit at burnout, inclined about the site's latitude" jqe '.orbit_at_burnout.status == "orbit"
    and ((.orbit_at_burnout.inclination_deg - 28.3) | fabs) < 1' orbit.json
check "orbit: stopped one orbit after burnout" jqe '.end_reason == "time limit"
    and ((.end_time_s - .burnout.time_s - .orbit_at_burnout.period_s) | fabs) < 1e-6' orbit.json
check "orbit: the first stage came down, the second is in orbit" jqe '.dropped_stages[0].impact.downrange_m > 0
    and .dropped_stages[1].impact == null and .payload.impact == null' orbit.json
sed 's/^time_step_s = 1/time_step_s = 0.0001/' orbit.toml > tiny.toml
check "a log of more than 10 000 000 rows: refused" refused 1 "more than 10000000 rows" "$BATCH" fly tiny.toml -o tiny.csv
check "... and not begun" [ ! -e tiny.csv ]

# ---- check: the per-stage figures ----
"$DESIGN_CMD" check --json "$ROCKET" > check.json
# 250 s * 9.80665 * ln(1150 / 391.331138) in vacuum; at sea level the mean
# thrust less 101325 Pa * 0.053093 m2 of 30 kN.
check "check: ideal delta-v in vacuum and at sea level" jqe '(.stages[0].delta_v_vacuum_m_s - 2642.80 | fabs) < 0.01
    and (.stages[0].delta_v_sea_level_m_s - 2168.89 | fabs) < 0.01 and (.stages[0].burn_time_s - 62 | fabs) < 1e-6
    and (.stages[0].twr_ignition - 2.1842 | fabs) < 0.001' check.json
check "check: the text report" sh -c '"$1" check "$2" | grep -q "^    1 *1150.0 *391.3 *62.0 *2.18 *2642.8 *2168.9$"' _ "$DESIGN_CMD" "$ROCKET"

# ---- what takes teaching designs only ----
check "answers: refused, tavro flies teaching designs only" refused 1 "fly teaching designs only" "$DESIGN_CMD" answers "$ROCKET"
check "mc: refused" refused 1 "fly teaching designs only" "$BATCH" mc "$ROCKET" --runs 2 --seed 1 -o runs.jsonl
check "design (one Monte Carlo flight): refused" refused 1 "fly teaching designs only" "$BATCH" design "$ROCKET" --seed 1 --index 0
check "tavro-report of an engineering log: refused, saying so" refused 1 "log.csv:1: an engineering flight's log" "$REPORT" log.csv
"$BATCH" fly "$TEACHING" -o leo.txt 2> /dev/null
check "tavro-report --design of an engineering design: refused" refused 1 "fly teaching designs only" "$REPORT" leo.txt --design "$ROCKET"
check "fly --kml of a teaching design: a usage error" refused 2 "needs an engineering design" "$BATCH" fly "$TEACHING" -o t.txt --kml t.kml
check "fly --steps of an engineering design: a usage error" refused 2 "fly teaching designs" "$BATCH" fly "$ROCKET" -o l.csv --steps 5
check "a teaching key in an engineering design names its model" \
    refused 1 "stage\[1\].isp_s: a key of the teaching model" sh -c 'sed "s/^isp_vacuum_s/isp_s/" "$1" > t.toml && "$2" fly t.toml -o l.csv' _ "$ROCKET" "$BATCH"

# ---- bad values, and outputs whole or nothing ----
sed 's/^latitude_deg = 30.4/latitude_deg = 95/' "$ROCKET" > north.toml
echo before > keep.csv
check "a latitude beyond the pole: refused with its line" refused 1 "north.toml:15: site.latitude_deg: a latitude must be within -90 .. 90 deg" \
    "$BATCH" fly north.toml -o keep.csv --kml keep.kml
check "the refused flight left its outputs as they were" sh -c '[ "$(cat keep.csv)" = before ] && [ ! -e keep.kml ]'
cp "$ROCKET" own.toml
check "-o the design itself: refused" refused 2 "an input of this command" "$BATCH" fly own.toml -o own.toml
check "--kml the design itself: refused" refused 2 "an input of this command" "$BATCH" fly own.toml -o l.csv --kml own.toml
check "--kml the log's file: refused" refused 2 "another output's file" "$BATCH" fly own.toml -o l.csv --kml l.csv
check "the design survived" cmp own.toml "$ROCKET"
check "--kml to a device" "$BATCH" fly "$ROCKET" -o l2.csv --kml /dev/null

e2e_finish
