#!/usr/bin/env bash
# Rewrite the generated tables of docs/validation.md from the validation
# tests, then run the tests again as CI does, so that they pass on the fresh
# document. Review the change with `git diff docs/validation.md`.
#   tools/update-validation-doc.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DTAVRO_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target validation_tests
(cd "$build" && TAVRO_VALIDATION_UPDATE=1 ctest -L validation -j2 --output-on-failure >/dev/null) || true
(cd "$build" && ctest -L validation -j2 --output-on-failure)
