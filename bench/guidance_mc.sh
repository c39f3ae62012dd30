#!/usr/bin/env bash
# Guided Monte Carlo against margin: for each case (a design, a target and
# the stage guidance takes over from, optionally the payload changed), the
# vehicle's margin from one nominal guided flight, then the shares (%) of
# flights within 5, 1 and 0.5 km of both target apsides, guided and open
# loop, over the same draws of the dispersion table of docs/guidance.md;
# the flights guidance called out of reach ("unrch"), those of them with a
# margin above 1 m/s at takeover ("false"), the shares of the flights in
# reach; and the user CPU time of the two runs. Not a test: minutes.
#
#   bench/guidance_mc.sh BUILD_DIR [RUNS] > table.txt     (default 1000 flights, seed 42, -j 2)
#
# Cases: bench/guidance_cases.txt, one a line:
#   NAME DESIGN PERIAPSIS_KM APOAPSIS_KM FROM_STAGE [KEY=VALUE ...]
# with DESIGN relative to the source folder and KEY one of payload_mass_kg
# or stageN.thrust_n / stageN.payload (a top-level or a stage's value set).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath "${1:?usage: bench/guidance_mc.sh BUILD_DIR [RUNS]}")
runs=${2:-1000}
batch=$dir/batch/tavro-batch; [ -x "$batch" ] || batch=$dir/tavro-batch
cases=${TAVRO_GUIDANCE_CASES:-$src/bench/guidance_cases.txt}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# design CASE-LINE > toml: the design with its values set, the dispersion
# table (unless it has one) and the [guidance] table.
design() {
    local file=$1 peri=$2 apo=$3 from=$4; shift 4
    python3 - "$src/$file" "$@" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for kv in sys.argv[2:]:
    key, value = kv.split('=')
    if '.' in key:  # stageN.key: the N-th [[stage]] table's key
        n, k = key.split('.'); n = int(n[5:])
        parts = text.split('[[stage]]')
        parts[n] = re.sub(r'(?m)^%s\s*=\s*[^#\n]*' % k, '%s = %s ' % (k, value), parts[n], count=1)
        text = '[[stage]]'.join(parts)
    else:
        text = re.sub(r'(?m)^%s\s*=\s*[^#\n]*' % key, '%s = %s ' % (key, value), text, count=1)
print(text)
if '[dispersion]' not in text:
    stages = text.count('[[stage]]')
    print('[dispersion]\npayload_mass_kg = { sigma = 5 }\npitch_bias_deg = { sigma = 0.1 }\n'
          'segment_time_offset_s = { low = -0.5, high = 0.5 }')
    for _ in range(stages):
        print('[[dispersion.stage]]\nthrust_n = { sigma_rel = 0.01 }\nisp_s = { low_rel = -0.005, high_rel = 0.005 }\n'
              'propellant_mass_kg = { sigma = 100 }\nstructure_mass_kg = { sigma_rel = 0.02 }\n'
              'drag_coefficient = { sigma_rel = 0.1 }')
PY
    printf '\n[guidance]\nperiapsis_km = %s\napoapsis_km = %s\nfrom_stage = %s\n' "$peri" "$apo" "$from"
}

# shares FILE PERI_KM APO_KM: the percentages within 5, 1 and 0.5 km of both apsides.
shares() {
    jq -rs --argjson p "$2" --argjson a "$3" '
        def within(w): [.[] | select(.orbit_at_burnout.status == "orbit")
            | select(((.orbit_at_burnout.periapsis_altitude_m - $p * 1000) | fabs) <= w
                 and ((.orbit_at_burnout.apoapsis_altitude_m - $a * 1000) | fabs) <= w)] | length;
        (length) as $n | [within(5000), within(1000), within(500)] | map(. * 1000 / $n | round / 10) | map(tostring) | join(" ")' "$1"
}

printf '%-26s %8s %8s | %-17s %5s %5s | %-17s | %-17s | %s\n' case margin "margin%" "guided 5/1/0.5 km" unrch false "in reach 5/1/0.5" "open 5/1/0.5 km" "cpu g/o (s)"
while read -r name file peri apo from rest; do
    case "$name" in ''|\#*) continue ;; esac
    # shellcheck disable=SC2086
    design "$file" "$peri" "$apo" "$from" $rest > "$work/$name.toml"
    "$batch" fly "$work/$name.toml" --guided --summary "$work/$name.json" -o /dev/null 2> /dev/null || true
    margin=$(jq -r '.guidance.margin_m_s // "null"' "$work/$name.json")
    share=$(jq -r 'if .guidance.margin_m_s then (.guidance.margin_m_s / .guidance.dv_to_go_m_s * 1000 | round / 10) else "null" end' "$work/$name.json")
    /usr/bin/time -f %U -o "$work/g.time" "$batch" mc "$work/$name.toml" --runs "$runs" --seed 42 -j 2 --until burnout --guided -o "$work/g.jsonl" --no-progress 2> /dev/null || true
    /usr/bin/time -f %U -o "$work/o.time" "$batch" mc "$work/$name.toml" --runs "$runs" --seed 42 -j 2 --until burnout -o "$work/o.jsonl" --no-progress 2> /dev/null || true
    unreach=$(jq -s 'map(select(.guidance.reachable == false)) | length' "$work/g.jsonl")
    false_calls=$(jq -s 'map(select(.guidance.reachable == false and .guidance.margin_m_s > 1)) | length' "$work/g.jsonl")
    jq -c 'select(.guidance.reachable)' "$work/g.jsonl" > "$work/r.jsonl"
    printf '%-26s %8.1f %8s | %-17s %5s %5s | %-17s | %-17s | %s / %s\n' "$name" "$margin" "$share" "$(shares "$work/g.jsonl" "$peri" "$apo")" "$unreach" \
        "$false_calls" "$(shares "$work/r.jsonl" "$peri" "$apo")" "$(shares "$work/o.jsonl" "$peri" "$apo")" "$(tail -n 1 "$work/g.time")" "$(tail -n 1 "$work/o.time")"
done < "$cases"
