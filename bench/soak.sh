#!/usr/bin/env bash
# Soak flight: the built-in 'ARIANE I' in instantaneous mode for a million
# steps (about 28 hours of simulated time) in a real window under Xvfb,
# ended with a held Escape. Then checks that
#   - the log holds exactly one header and one well-formed line per step,
#     with no nan or inf;
#   - the time column is the running single-precision sum of dt, step after
#     step, so that the time itself strictly increases (see below);
#   - the resident memory when Escape is held is within 1 MB of what it was
#     after the first 100 000 steps;
#   - the program exits with status 0.
# Prints the steps flown, how long they took and the memory figures.
#
# The flight takes what the machine gives it: three minutes on two quiet
# cores, far longer on busy ones. So nothing here bounds the total time; a
# hang is told by a lack of progress only: no new log line for SOAK_STALL
# seconds (no window that long after the start, no exit that long after the
# held Escape).
#
# Usage: bench/soak.sh PATH-TO-TAVRO
# Environment: SOAK_STEPS (default 1000000), SOAK_MEM_AT (default 100000),
# SOAK_STALL (s, default 120).
#
# About "strictly increasing": t is a float that grows by 0.1 s a step. Its
# printed value, with one decimal, repeats now and then: at t = 806.950012
# and t = 807.049988 both lines read 807.0, since a single-precision step of
# 0.1 is a little short of 0.1 there. Over a million steps that happens a
# few hundred times, and it is the correct output. So the check recomputes
# the float sum and requires every time field to be exactly its "%.1f"; the
# float itself always grows (its spacing stays below 0.01 s up to 131072 s),
# and the printed value never goes back and never stays put for two steps.
set -u
STEPS=${SOAK_STEPS:-1000000}
MEM_AT=${SOAK_MEM_AT:-100000}
STALL=${SOAK_STALL:-120}  # s: without a new log line (or the window, or the exit after Escape), a hang
E2E_RUN_LIMIT=0           # the flight: no time limit (timeout 0)
E2E_SCRIPT_LIMIT=         # the whole soak under its Xvfb: none
E2E_WAIT_LIMIT=$STALL     # s: for the window to appear
. "$(dirname "$0")/../tests/e2e/lib.sh"
RSS_TOLERANCE_KB=1024   # kB: allowed change of resident memory between the two readings
POLL=0.2                # s: between two looks at the log
ESCAPE_AGAIN=10         # s: Escape is held again this often while the program runs on after it
e2e_init "$@"
cd "$E2E_WORK" || exit 1

# The time check: each data line's first field must be "%.1f" of t, the
# running float sum of dt, and the printed value must never go back.
cat > check_time.cpp <<'EOF'
#include <cstdio>
#include <cstdlib>
#include <cstring>
int main() {
    const float dt = 0.1f;  // s: the built-in time step
    float t = 0;            // s: as the program keeps it
    char line[512], want[64];
    double printed_before = -1;
    long n = 0, repeats = 0, bad = 0;
    bool repeated_before = false;
    if (!fgets(line, sizeof line, stdin)) return 1;  // the header
    while (fgets(line, sizeof line, stdin)) {
        n++;
        t = t + dt;
        snprintf(want, sizeof want, "%.1f,", static_cast<double>(t));
        const double printed = atof(line);
        const bool repeated = printed == printed_before;
        if (strncmp(line, want, strlen(want)) != 0 || printed < printed_before || (repeated && repeated_before)) {
            if (bad++ < 5) fprintf(stderr, "line %ld: time field of \"%.40s\" should read %s\n", n + 1, line, want);
        }
        repeats += repeated;
        repeated_before = repeated;
        printed_before = printed;
    }
    printf("%ld %ld %ld\n", n, repeats, bad);
    return bad != 0;
}
EOF
c++ -O2 -ffp-contract=off -o check_time check_time.cpp || { echo "soak: cannot build the time check"; exit 1; }

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

start=$(date +%s.%N)
tavro_start soak '1\n2\n'
window=$(find_window)
pid=$(tavro_pid)
if [ -z "$window" ] || [ -z "$pid" ]; then
    echo "FAIL: soak: no window titled Tavro"
    cat out.txt
    exit 1
fi

rss_mid= rss_end= done_at= hung=
last_n=-1                # data lines at the last look that found new ones
last_change=$SECONDS     # when that was
while kill -0 "$pid" 2>/dev/null; do
    n=$(data_lines)
    if [ "$n" -ne "$last_n" ]; then
        last_n=$n
        last_change=$SECONDS
    elif [ $((SECONDS - last_change)) -ge "$STALL" ]; then
        hung="no new log line for $STALL s, after $n steps"
        break
    fi
    if [ -z "$rss_mid" ] && [ "$n" -ge "$MEM_AT" ]; then
        rss_mid=$(rss_kb "$pid")
        mid_steps=$n
    fi
    if [ "$n" -ge "$STEPS" ]; then
        rss_end=$(rss_kb "$pid")
        end_steps=$n
        done_at=$(date +%s.%N)
        hold_escape "$window"
        break
    fi
    sleep $POLL
done

# The held Escape ends the loop at its next test; while the program runs on,
# Escape is held again now and then.
escaped_at=$SECONDS
again_at=$((SECONDS + ESCAPE_AGAIN))
while [ -z "$hung" ] && kill -0 "$pid" 2>/dev/null; do
    if [ $((SECONDS - escaped_at)) -ge "$STALL" ]; then
        hung="still running $STALL s after Escape was held"
    elif [ $SECONDS -ge $again_at ]; then
        hold_escape "$window"
        again_at=$((SECONDS + ESCAPE_AGAIN))
    fi
    sleep 0.5
done
if [ -n "$hung" ]; then
    echo "FAIL: soak: the program has hung: $hung"
    tail -n 20 out.txt
    exit 1
fi
tavro_wait
status=$TAVRO_STATUS
end=$(date +%s.%N)

lines=$(data_lines)
check "soak: exit status 0 after the held Escape (got $status)" [ "$status" -eq 0 ]
check "soak: at least $STEPS steps flown ($lines)" [ "$lines" -ge "$STEPS" ]
check "soak: the first line is the header" [ "$(head -n 1 data.txt)" = "$HEADER" ]
check "soak: exactly one header" [ "$(grep -cxF "$HEADER" data.txt)" -eq 1 ]
check "soak: the log ends with a whole line" [ -z "$(tail -c 1 data.txt)" ]
bad_lines=$(tail -n +2 data.txt | grep -Evc "$LINE_RE")
check "soak: every data line is ten one-decimal values ($bad_lines are not)" [ "$bad_lines" -eq 0 ]
no_nan_inf() { ! grep -qiE 'nan|inf' data.txt; }
check "soak: no nan or inf" no_nan_inf
read -r timed repeats bad_times < <(../check_time < data.txt)
check "soak: the time column is the running float sum of dt on all ${timed:-0} lines (${bad_times:-?} are not)" \
    test "${bad_times:-1}" -eq 0 -a "${timed:-0}" -eq "$lines"
check "soak: resident memory read after $MEM_AT steps and at the end" test -n "$rss_mid" -a -n "$rss_end"
if [ -n "$rss_mid" ] && [ -n "$rss_end" ]; then
    growth=$((rss_end - rss_mid))
    check "soak: resident memory within $RSS_TOLERANCE_KB kB (${rss_mid} kB after $mid_steps steps, ${rss_end} kB after $end_steps, ${growth} kB)" \
        [ ${growth#-} -le $RSS_TOLERANCE_KB ]
fi

flight=$(awk -v a="$start" -v b="${done_at:-$end}" 'BEGIN { printf "%.1f", b - a }')
last_t=$(tail -n 1 data.txt | cut -d, -f1)
echo "soak: $lines steps to t = $last_t s in $flight s ($(awk -v n="$lines" -v s="$flight" 'BEGIN { printf "%.0f", n / s }') steps/s)," \
    "printed time repeated on ${repeats:-?} lines; resident memory ${rss_mid:-?} kB after $MEM_AT steps, ${rss_end:-?} kB at the end"
[ $failures -eq 0 ] || tail -n 20 out.txt
e2e_finish
