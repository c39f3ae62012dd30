#!/usr/bin/env bash
# The companion commands open no window, so they load neither the window
# library nor X11: each names only its own libraries (readelf), and none of
# the window's comes in through them (ldd). The reference builds, the same
# commands linked with the real library, do load it: the two builds that
# test_same_flights.sh compares are really different.
# Usage: test_no_window_library.sh BATCH DESIGN REPORT TUNE BATCH-REAL DESIGN-REAL
set -u
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"
commands=("$1" "$2" "$3" "$4")
references=("$5" "$6")
# The window library and the X11 libraries it brings.
WINDOW_LIBS='liballeg|libX11|libxcb|libXext|libXcursor|libXpm|libXxf86vm|libXrender'

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }  # the file's own list
loaded() { ldd "$1" | awk '{print $1}'; }                                # and every one they bring
# without_window LIST FILE: none of the window's libraries in LIST of FILE.
without_window() { ! "$1" "$2" | grep -E -q "^($WINDOW_LIBS)\.so"; }
with_window() { "$1" "$2" | grep -q '^liballeg\.so'; }

for cmd in "${commands[@]}"; do
    name=$(basename "$cmd")
    check "$name: lists the libraries it needs ($(needed "$cmd" | tr '\n' ' '))" [ "$(needed "$cmd" | grep -c '^libc\.so')" -eq 1 ]
    check "$name: needs no window library" without_window needed "$cmd"
    check "$name: loads no window library through another" without_window loaded "$cmd"
    check "$name: starts and answers --version" "$cmd" --version
done
for ref in "${references[@]}"; do
    check "$(basename "$ref"): the reference build loads the window library" with_window loaded "$ref"
done
e2e_finish
