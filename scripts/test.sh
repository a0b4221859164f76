#!/usr/bin/env bash
# Installs what is missing (scripts/install-deps.sh --test says what), builds
# everything in build/ with warnings as errors, and runs every test.
#
#   bash scripts/test.sh
#
# Environment: BUILD (default build), JOBS (default: the number of cores).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

bash scripts/install-deps.sh --test
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS"
