#!/usr/bin/env bash
# End to end: the soak flight of bench/soak.sh, a million steps of the
# built-in flight in instantaneous mode, checked for lost, torn or
# malformed log lines and for growth of resident memory. No time limit: a
# hang is a log that gains no line for 120 s.
# Usage: test_reliability_soak.sh PATH-TO-TAVRO
set -u
src=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
exec bash "$src/bench/soak.sh" "$1"
