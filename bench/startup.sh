#!/usr/bin/env bash
# The start-up of the companion commands that neither draw nor plot: CPU
# time (user + system, the process and the dynamic loader) of a run of each,
# the mean over many runs, and the shared libraries each one loads, with
# the loader's own time (LD_DEBUG=statistics; time-stamp cycles, so a busy
# machine inflates them). An empty C program is
# timed the same way beside them: the cost of a process on this machine.
# Not a test.
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
#
# Environment: TAVRO_BENCH_STARTS (runs of each, default 200).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build}")
runs=${TAVRO_BENCH_STARTS:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'int main(void) { return 0; }\n' > empty.c
cc -O2 empty.c -o empty

# cpu_ms CMD...: mean CPU milliseconds of one run, over $runs runs.
cpu_ms() {
    python3 - "$runs" "$@" <<'PY'
import os, resource, subprocess, sys
runs, cmd = int(sys.argv[1]), sys.argv[2:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
for _ in range(runs):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print(f"{1000 * cpu / runs:.2f}")
PY
}
libs() { ldd "$1" | grep -c '=>'; }
loader() { { LD_DEBUG=statistics "$@" 2>&1 >/dev/null || true; } | sed -n 's/.*total startup time in dynamic loader: *\([0-9]*\) cycles.*/\1/p' | sed -n 1p; }

echo "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(cut -d' ' -f1-3 /proc/loadavg); mean of $runs runs"
echo
echo "| Command | CPU per run (ms) | Shared libraries | Loader (cycles) |"
echo "|---|---|---|---|"
row() {
    local label=$1
    shift
    echo "| $label | $(cpu_ms "$@") | $(libs "$1") | $(loader "$@") |"
}
row "empty C program" ./empty
row "tavro-batch --version" "$build/batch/tavro-batch" --version
row "tavro-design --version" "$build/design/tavro-design" --version
row "tavro-design check builtin.toml" "$build/design/tavro-design" check "$src/examples/builtin.toml"
row "tavro-batch fly builtin.toml --until 2" "$build/batch/tavro-batch" fly "$src/examples/builtin.toml" --until 2 -o "$work/log.txt"
row "tavro-tune --version" "$build/tune/tavro-tune" --version
echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
