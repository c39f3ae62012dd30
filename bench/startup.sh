#!/usr/bin/env bash
# The start-up of the companion commands that neither draw nor plot: CPU
# time (user + system, the process and the dynamic loader) of a run of each,
# the mean over many runs, the shared libraries each one loads, and the
# instructions of one run under callgrind (which the load of the machine
# does not change; the dynamic loader's share beside it). An empty C
# program and an empty C++ program (the C++ library started) are timed the
# same way: the cost of a process here, and of a C++ one.
#
# Where the build has them (TAVRO_TESTS on), the same commands linked with
# the real window library (nowindow/tests: tavro-batch-real-window,
# tavro-design-real-window) are run beside the commands, in turns of 10
# runs each, so that both columns see the same load. Not a test.
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
#
# Environment: TAVRO_BENCH_STARTS (runs of each, default 200),
# TAVRO_BENCH_CALLGRIND=0 to leave out the instruction counts.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build}")
runs=${TAVRO_BENCH_STARTS:-200}
callgrind=${TAVRO_BENCH_CALLGRIND:-1}
command -v valgrind > /dev/null || callgrind=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'int main(void) { return 0; }\n' > empty.c
cc -O2 empty.c -o empty
printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' > empty.cpp
c++ -O2 empty.cpp -o empty-cpp

# cpu_ms CMD [-- REFERENCE-CMD]: mean CPU milliseconds of one run of each,
# over $runs runs, the two taking turns in blocks of 10 runs: both see the
# same load, and neither pays for the caches that the other one's very
# different process has just filled (run by run, the small command was
# charged some 2 ms for the window library's 19 libraries before it).
cpu_ms() {
    python3 - "$runs" "$@" <<'PY'
import os, sys
BLOCK = 10  # runs of one command before the other's turn
runs, args = int(sys.argv[1]), sys.argv[2:]
cmds = [args]
if "--" in args:
    k = args.index("--")
    cmds = [args[:k], args[k + 1:]]
cpu = [0.0] * len(cmds)
null = os.open(os.devnull, os.O_RDWR)
done = 0
while done < runs:
    block = min(BLOCK, runs - done)
    for i, cmd in enumerate(cmds):
        for _ in range(block):
            # posix_spawn, not fork: a forked child would count the copying
            # of this interpreter's pages as its own CPU time.
            pid = os.posix_spawn(cmd[0], cmd, os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
            _, _, usage = os.wait4(pid, 0)
            cpu[i] += usage.ru_utime + usage.ru_stime
    done += block
print(" ".join(f"{1000 * c / runs:.2f}" for c in cpu))
PY
}
libs() { ldd "$1" | grep -c '=>' || true; }
# instructions CMD...: instructions of one run, and the dynamic loader's part of them.
instructions() {
    [ "$callgrind" = 1 ] || { echo "–"; return; }
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" > /dev/null 2>&1 || true
    local all loader
    all=$(callgrind_annotate cg.out 2> /dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    loader=$(callgrind_annotate --inclusive=yes --threshold=100 cg.out 2> /dev/null | sed -n 's/^ *\([0-9,]*\) .*rtld.c:_dl_start .*/\1/p' | head -n 1 | tr -d ,)
    awk -v a="$all" -v l="${loader:-0}" 'BEGIN { printf "%.2f M (loader %.2f M)", a / 1e6, l / 1e6 }'
}

echo "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(cut -d' ' -f1-3 /proc/loadavg); mean of $runs runs"
echo
echo "| Command | CPU per run (ms) | Shared libraries | Instructions of a run |"
echo "|---|---|---|---|"
# row LABEL CMD...: one command alone.
row() {
    local label=$1
    shift
    echo "| $label | $(cpu_ms "$@") | $(libs "$1") | $(instructions "$@") |"
}
# pair LABEL REFERENCE-BINARY CMD...: the command, then (when the build has
# it) the same arguments to the reference build linked with the window
# library, on the next line, their runs taken in turn.
pair() {
    local label=$1 ref=$2
    shift 2
    if [ ! -x "$ref" ]; then
        row "$label" "$@"
        return
    fi
    local both after before
    both=$(cpu_ms "$@" -- "$ref" "${@:2}")
    after=${both% *}
    before=${both#* }
    echo "| $label | $after | $(libs "$1") | $(instructions "$@") |"
    echo "| … the same, linked with the window library | $before | $(libs "$ref") | $(instructions "$ref" "${@:2}") |"
}
real_batch=$build/nowindow/tests/tavro-batch-real-window
real_design=$build/nowindow/tests/tavro-design-real-window
row "empty C program" ./empty
row "empty C++ program" ./empty-cpp
pair "tavro-batch --version" "$real_batch" "$build/batch/tavro-batch" --version
pair "tavro-design --version" "$real_design" "$build/design/tavro-design" --version
row "tavro-report --version" "$build/report/tavro-report" --version
row "tavro-tune --version" "$build/tune/tavro-tune" --version
pair "tavro-batch fly builtin.toml --until 2" "$real_batch" "$build/batch/tavro-batch" fly "$src/examples/builtin.toml" --until 2 -o "$work/log.txt"
pair "tavro-design check two-stage-leo.toml" "$real_design" "$build/design/tavro-design" check "$src/examples/two-stage-leo.toml"
pair "tavro-design check builtin.toml" "$real_design" "$build/design/tavro-design" check "$src/examples/builtin.toml"
echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
