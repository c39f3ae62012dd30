# lib.sh: what the timing scripts share; sourced after `set -euo pipefail`.
# It sets src (the source tree) and work (a scratch folder, removed on exit
# with any spinning processes still running), and gives:
#   median            the median of the numbers on standard input, one a line
#   load              the 1-minute load average
#   cpu_model         the processor's name
#   start_spinning    one busy process per core, until stop_spinning
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
spinners=()
start_spinning() {
    for ((c = 0; c < $(nproc); c++)); do
        bash -c 'while :; do :; done' &
        spinners+=($!)
    done
}
stop_spinning() { for p in "${spinners[@]}"; do kill "$p" 2> /dev/null || true; done; spinners=(); }
trap 'stop_spinning; rm -rf "$work"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }
cpu_model() { grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'; }
