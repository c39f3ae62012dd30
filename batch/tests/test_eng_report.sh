#!/usr/bin/env bash
# Command line: tavro-report of engineering flights' logs against the
# summary of the same flight (tavro-batch fly --summary): the stages' events,
# the burnout, the orbit at burnout with its inclination (from the log's
# positions alone), the revolutions that follow, the impact; the delta-v
# budget with --design, whose terms add up to the thrust flown less the
# speed gained; several logs side by side; the plot; the refusals.
# Usage: test_eng_report.sh TAVRO-BATCH TAVRO-DESIGN TAVRO-REPORT   (env TAVRO_SOURCE)
set -u
BATCH=$(readlink -f "$1")
REPORT=$(readlink -f "$3")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
WORK=$(mktemp -d)
trap 'cd / && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
TWO=$SOURCE/batch/tests/data/engineering/two-stage.toml
ROCKET=$SOURCE/examples/engineering/sounding-rocket.toml
jqe() { jq -e "$@" > /dev/null; }

# Two stages to orbit, flown past two ascending nodes; the sounding rocket to its impact.
"$BATCH" fly "$TWO" -o two.csv --summary two.json --until 16000 2> /dev/null
"$BATCH" fly "$ROCKET" -o rocket.csv --summary rocket.json 2> /dev/null
check "report --json of an engineering log" sh -c "\"$REPORT\" two.csv --design \"$TWO\" --json > rep.json"
check "report: the model and its stages' events" jqe '.model == "engineering" and .liftoff_s == 0 and (.stages | length) == 2' rep.json
check "report: each burnout at the summary's separation" jqe --slurpfile s two.json '
    [.stages[].burnout_s] == [$s[0].dropped_stages[].separation.time_s | . * 1e6 | round / 1e6]
    or ([.stages[].burnout_s] | length) == 2 and all(range(2) as $k | (.stages[$k].burnout_s - $s[0].dropped_stages[$k].separation.time_s | fabs) < 1e-6; .)' rep.json
check "report: the burnout the summary's (to the log's 10 digits)" jqe --slurpfile s two.json '.burnout as $b | $s[0].burnout as $w
    | all(["time_s", "altitude_m", "speed_m_s", "relative_speed_m_s", "latitude_deg", "longitude_deg"][]; (($b[.] - $w[.]) / $w[.] | fabs) < 1e-8)' rep.json
# The orbit from the log's positions (differences within the coast) and speed.
check "report: the orbit at burnout the summary's within 1 m and 1e-5 deg" jqe --slurpfile s two.json '
    .orbit_at_burnout as $o | $s[0].orbit_at_burnout as $w | $o.status == "orbit"
    and (($o.periapsis_altitude_m - $w.periapsis_altitude_m) | fabs) < 1 and (($o.apoapsis_altitude_m - $w.apoapsis_altitude_m) | fabs) < 1
    and (($o.inclination_deg - $w.inclination_deg) | fabs) < 1e-5' rep.json
# J2 turns the orbit's plane but keeps its inclination: each revolution's
# within 0.05 deg of burnout's, its altitudes within its apsides (geodetic,
# above the ellipsoid rather than the equatorial radius: 25 km of room).
check "report: the revolutions followed" jqe '.orbit_at_burnout as $o | (.revolutions | length) == 2 and .revolutions[0].whole
    and (.revolutions[1].whole | not)
    and all(.revolutions[]; ((.inclination_deg - $o.inclination_deg) | fabs) < 0.05
        and .min_altitude_m > $o.periapsis_altitude_m - 1 and .min_altitude_m < $o.periapsis_altitude_m + 25000)
    and all(.revolutions[] | select(.whole); .max_altitude_m < $o.apoapsis_altitude_m + 25000 and .max_altitude_m > $o.apoapsis_altitude_m - 25000)' rep.json
check "report: the maxima the log's" jqe --slurpfile s two.json '((.max_dynamic_pressure.pressure_pa / $s[0].ascent_max_dynamic_pressure.pressure_pa - 1) | fabs) < 0.01
    and .max_mach.mach > 12 and .max_thrust_acceleration.acceleration_g > 9' rep.json
# The budget: thrust / mass flown = gained + gravity + drag + back-pressure +
# steering, to the integration's error, within 0.1 % of the ideal delta-v;
# the ideal one the design's sum of Isp g0 ln(m0/m1); the Earth's rotation
# the pad's speed: 7.292115e-5 rad/s times its distance from the axis.
check "report: the budget adds up within 0.1 % of the ideal" jqe '.delta_v_budget as $b
    | (($b.thrust_m_s - ($b.gained_m_s + $b.gravity_loss_m_s + $b.drag_loss_m_s + $b.back_pressure_loss_m_s + $b.steering_loss_m_s)) | fabs) < 0.001 * $b.ideal_m_s
    and (($b.thrust_m_s - $b.ideal_m_s) | fabs) < 0.001 * $b.ideal_m_s
    and $b.gravity_loss_m_s > 0 and $b.drag_loss_m_s > 0 and $b.back_pressure_loss_m_s > 0 and $b.steering_loss_m_s > 0' rep.json
check "report: the ideal delta-v the design's" python3 - rep.json <<'PY'
import json, math, sys
b = json.load(open(sys.argv[1]))["delta_v_budget"]
g0 = 9.80665
m = 2000 + 18000 + 400 + 1800 + 150
ideal = 300 * g0 * math.log(m / (m - 18000)) + 340 * g0 * math.log((m - 20000) / (m - 20000 - 1800))
lat = math.radians(28.5)
e2 = (1 / 298.257223563) * (2 - 1 / 298.257223563)
rot = 7.292115e-5 * (6378137 / math.sqrt(1 - e2 * math.sin(lat) ** 2) + 3) * math.cos(lat)
print(f"ideal {b['ideal_m_s']:.3f} (by hand {ideal:.3f}); rotation {b['earth_rotation_m_s']:.4f} (by hand {rot:.4f}); residual {b['residual_m_s']:.3f} m/s")
sys.exit(0 if abs(b["ideal_m_s"] - ideal) < 1e-6 and abs(b["earth_rotation_m_s"] - rot) < 1e-3 else 1)
PY
check "report: the impact the summary's" sh -c "\"$REPORT\" rocket.csv --json > rrep.json && jq -e --slurpfile s rocket.json '.impacts[0] as \$i | \$s[0].payload.impact as \$w
    | all([\"time_s\", \"latitude_deg\", \"longitude_deg\", \"downrange_m\", \"speed_m_s\"][]; ((\$i[.] - \$w[.]) / \$w[.] | fabs) < 1e-8)' rrep.json > /dev/null"
check "report: two logs side by side" sh -c "\"$REPORT\" two.csv rocket.csv > side.txt && head -n 1 side.txt | grep -q 'two.csv.*rocket.csv' && grep -q '^impact: time (s) *- *[0-9]' side.txt"
check "report --json of two logs: a list" sh -c "\"$REPORT\" two.csv rocket.csv --json | jq -e 'length == 2 and .[1].impacts[0].time_s > 400' > /dev/null"
check "report --plot: altitude, speeds, Mach, pressure, ground track" sh -c "\"$REPORT\" two.csv rocket.csv --plot flights.png > /dev/null && [ -s flights.png ]"
"$BATCH" fly "$SOURCE/examples/two-stage-leo.toml" -o leo.txt 2> /dev/null
# The engineering header is looked for in regular files only: a pipe keeps its first line.
check "report: a teaching log through a pipe, read as from its file" sh -c "\"$REPORT\" leo.txt --json | jq -S 'del(.source, .file)' > f.json &&
    cat leo.txt | \"$REPORT\" /dev/stdin --json | jq -S 'del(.source, .file)' > p.json && cmp -s f.json p.json"
check "report: teaching and engineering logs together refused" sh -c "\"$REPORT\" two.csv leo.txt > /dev/null 2> err.txt; [ \$? -eq 2 ] && grep -q 'side by side' err.txt"
check "report: an engineering log's budget needs its engineering design" sh -c "\"$REPORT\" two.csv --design \"$SOURCE/examples/two-stage-leo.toml\" > /dev/null 2> err.txt; [ \$? -eq 1 ] && grep -q 'engineering design' err.txt"
head -n 50 two.csv > cut.csv
sed -i '40s/,[^,]*,burnout$/,x,/; 40s/^\([^,]*\),[^,]*,/\1,oops,/' cut.csv
check "report: a bad row named with its line" sh -c "\"$REPORT\" cut.csv > /dev/null 2> err.txt; [ \$? -eq 1 ] && grep -q 'cut.csv:40: column 2' err.txt"
e2e_finish
