#!/usr/bin/env bash
# Take the screenshot of the README: fly the built-in 'ARIANE I' in
# instantaneous mode, in a window on a private Xvfb display, until well after
# the last stage has burnt out, and save the window as docs/screenshot.png.
# The program is paused for the capture, which is retried until it shows a
# whole frame.
# Usage: tools/screenshot.sh [PATH-TO-TAVRO [STEPS]]
#   PATH-TO-TAVRO  default: build/tavro, built first if it is not there
#   STEPS          steps to fly before the capture (default 100000, 10000 s)
# Needs: xvfb, xauth, xdotool, x11-apps, imagemagick (tools/deps.sh test).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${1:-}
steps=${2:-100000}
if [ -z "$tavro" ]; then
    tavro=$root/build/tavro
    if [ ! -x "$tavro" ]; then
        cmake -S "$root" -B "$root/build" -DTAVRO_TESTS=OFF >/dev/null &&
            cmake --build "$root/build" -j"$(nproc)" --target tavro || exit 1
    fi
fi
. "$root/tests/e2e/lib.sh"
E2E_RUN_LIMIT=600   # s: the flight to STEPS takes well under a minute on a desktop
E2E_WAIT_LIMIT=300  # s
e2e_init "$tavro" "$steps"

tavro_start screenshot '1\n2\n'
w=$(find_window)
[ -n "$w" ] || { echo "screenshot: no window" >&2; exit 1; }
wait_lines "$steps" || { echo "screenshot: the flight did not reach $steps steps" >&2; exit 1; }
still_capture "$w" shot || { echo "screenshot: no whole frame captured" >&2; exit 1; }
hold_escape "$w"
tavro_wait
mkdir -p "$root/docs"
cp shot.png "$root/docs/screenshot.png"
echo "docs/screenshot.png: t = $(tail -n 1 data.txt | cut -d, -f1) s when the run was stopped"
