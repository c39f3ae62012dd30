#!/usr/bin/env bash
# Install what is missing, build Tavro and start it.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh run
cmake -S . -B build -DTAVRO_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tavro
exec build/tavro "$@"
