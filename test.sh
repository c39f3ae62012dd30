#!/usr/bin/env bash
# Install what is missing, build Tavro and run every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh test
cmake -S . -B build -DTAVRO_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j2
