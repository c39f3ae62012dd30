#!/usr/bin/env bash
# Install what is missing, build Tavro and run every test: the whole suite in
# the normal build, then the unit tests again under AddressSanitizer and UBSan.
# The normal build treats warnings as errors; the sanitizer build does not, as
# the sanitizers' instrumentation makes the compiler guess at warnings the
# normal build does not have.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh test
jobs=$(nproc)

cmake -S . -B build -DTAVRO_TESTS=ON -DTAVRO_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DTAVRO_TESTS=ON -DTAVRO_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ctest --output-on-failure -j"$jobs" -L unit)
