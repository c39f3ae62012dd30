#!/usr/bin/env bash
# tavro-report on a log far longer than its memory: 3 million lines (165 MB,
# whose rows and track held whole took some 525 MB) are reported within
# 100 MiB of address space beyond what a short log takes, from a file and
# from a pipe, plot included, with the very report and plot given without a
# limit. Needs no display.
# Usage: test_long_log.sh PATH-TO-TAVRO-REPORT
set -u
REPORT=$(readlink -f "$1")
. "$(dirname "$0")/../../tests/e2e/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TMPDIR=$work  # the command's temporary files: unlinked at once, here all the same

HEADER='t :, mass :, angle :, AOA :, ax :, az :, speedx :, speedz :, x :, alti : '
LINES=3000000
BEYOND_KB=102400  # KiB: the room a long log may take beyond a short one
short() {
    printf '%s\n' "$HEADER"
    printf '0.1,1000.0,89.9,0.1,0.0,20.0,0.0,2.0,0.0,0.0\n0.2,990.0,89.9,0.1,0.0,20.0,0.0,4.0,0.0,0.5\n'
}
# A burn straight up, a separation a third of the way, then a coast: the
# staging, the burnout and the ascent's maxima come from the middle of the
# log, the last lines are still in it.
{
    printf '%s\n' "$HEADER"
    awk -v n=$LINES 'BEGIN {
        for (i = 1; i <= n; i++) {
            m = i < n / 3 ? 5000 - i * 0.001 : 1000.0
            printf "%.1f,%.1f,89.9,0.1,0.0,%.1f,0.0,%.1f,0.0,%.1f\n", i * 0.1, m, i < n / 3 ? 20 : -9.8, i * 0.002, i * 0.2
        }
    }'
} > long.txt
short > short.txt

"$REPORT" long.txt --json --plot unlimited.svg > unlimited.json 2> err.txt
check "without a limit: status 0" [ $? -eq 0 ]
check "without a limit: every line" bash -c "jq -e '.steps == $LINES' unlimited.json > /dev/null"
check "without a limit: the separation a third of the way" bash -c "jq -e '.staging | length == 1' unlimited.json > /dev/null"

base=$(least_memory_kb "$REPORT" short.txt)
limit=$((base + BEYOND_KB))
(ulimit -v $limit; "$REPORT" long.txt --json > limited.json 2> err.txt)
rc=$?
check "under ulimit -v $limit ($base for a short log): status 0 ($rc, $(head -c 200 err.txt))" [ $rc -eq 0 ]
check "under ulimit -v $limit: the same report as without a limit" cmp -s unlimited.json limited.json

(ulimit -v $limit; cat long.txt | "$REPORT" /dev/stdin --json > piped.json 2> err.txt)
rc=$?
check "from a pipe under ulimit -v $limit: status 0 ($rc, $(head -c 200 err.txt))" [ $rc -eq 0 ]
check "from a pipe: the same report but its name" \
    cmp -s <(sed 's|"/dev/stdin"|"long.txt"|' piped.json) unlimited.json

# A file system that cannot hold the temporary file (here a file size
# limit): one line that names the log, status 1, no report.
(trap '' XFSZ; ulimit -f 2048; "$REPORT" long.txt > out.txt 2> err.txt)
rc=$?
check "temporary file over ulimit -f: status 1 ($rc)" [ $rc -eq 1 ]
check "temporary file over ulimit -f: one line naming the log" \
    bash -c "[ \$(wc -l < err.txt) -eq 1 ] && grep -q '^tavro-report: long.txt: cannot write the temporary file' err.txt"
check "temporary file over ulimit -f: no report" [ ! -s out.txt ]

# The plot loads its module and libraries: its own least limit for a short log.
plot_base=$(least_memory_kb "$REPORT" short.txt --plot short.svg)
plot_limit=$((plot_base + BEYOND_KB))
(ulimit -v $plot_limit; "$REPORT" long.txt --json --plot limited.svg > limited.json 2> err.txt)
rc=$?
check "a plot under ulimit -v $plot_limit ($plot_base for a short log): status 0 ($rc, $(head -c 200 err.txt))" [ $rc -eq 0 ]
check "a plot under ulimit -v $plot_limit: the same plot as without a limit" cmp -s unlimited.svg limited.svg

e2e_finish
