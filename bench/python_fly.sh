#!/usr/bin/env bash
# tavro.fly against tavro-batch fly: the same flight (the built-in vehicle,
# one orbit after burnout, 302 671 steps), its log read back as numpy
# arrays in the one and written to a file in the other. Two figures:
#   - CPU time (user + system) of the flight alone, in turns (Python, the
#     command, Python, ...), the least of each: the command's includes its
#     start-up and the writing of the log, Python's the arrays;
#   - instructions per step under callgrind (which the load of the machine
#     does not change), from two flight lengths so that start-up and import
#     cancel out; the command's kernel time for its writes is not in them.
# Goal: tavro.fly at most 1.1 times tavro-batch fly. Not a test.
#
#   bench/python_fly.sh [BUILD_DIR]      (default: build)
#
# Environment: TAVRO_BENCH_TURNS (default 7), TAVRO_BENCH_CALLGRIND=0 to
# leave out the instruction counts.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build}")
turns=${TAVRO_BENCH_TURNS:-7}
design=$src/examples/builtin.toml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
export PYTHONPATH=$build/python

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
$py - "$design" "$build/batch/tavro-batch" "$turns" "$work" <<'PY'
import resource, subprocess, sys, time
import tavro
design, batch, turns, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
tavro.fly(design, steps=10)  # the module loaded, its pages touched
py, cmd = [], []
for _ in range(turns):
    t = time.process_time()
    f = tavro.fly(design)
    py.append(time.process_time() - t)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([batch, "fly", design, "-o", work + "/log.txt", "--summary", work + "/s.json"],
                   stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cmd.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
steps = len(f)
print("CPU time of %d steps, least of %d: tavro.fly %.3f s (%.0f ns a step), tavro-batch fly %.3f s (%.0f ns a step): %.2f x"
      % (steps, turns, min(py), 1e9 * min(py) / steps, min(cmd), 1e9 * min(cmd) / steps, min(py) / min(cmd)))
PY
if [ "${TAVRO_BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind > /dev/null; then
    instr() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ { print $4 }'; }
    a=1; b=30001
    p1=$(instr $py -c "import tavro; tavro.fly('$design', steps=$a)")
    p2=$(instr $py -c "import tavro; tavro.fly('$design', steps=$b)")
    c1=$(instr "$build/batch/tavro-batch" fly "$design" --steps $a -o "$work/l.txt")
    c2=$(instr "$build/batch/tavro-batch" fly "$design" --steps $b -o "$work/l.txt")
    awk -v p1="$p1" -v p2="$p2" -v c1="$c1" -v c2="$c2" -v n=$((b - a)) 'BEGIN {
        p = (p2 - p1) / n; c = (c2 - c1) / n
        printf "instructions a step (callgrind): tavro.fly %.0f, tavro-batch fly %.0f: %.2f x\n", p, c, p / c }'
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
