#!/usr/bin/env bash
# Installs what is missing (scripts/install-deps.sh --test says what), builds
# everything in build/ with warnings as errors, and runs every test; then
# builds the unit tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs them there (only when
# every test passed: a failure ends the command, saying so).
#
#   bash scripts/test.sh
#
# Environment: BUILD (default build), JOBS (default: the number of cores),
# SANITIZE=0 to leave out the sanitizer pass.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

bash scripts/install-deps.sh --test
# The sources keep one format (.clang-format): a file that differs fails here.
echo "Checking the format of src, tests and bench (clang-format)"
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
if ! (cd "$BUILD" && ctest --output-on-failure -j "$JOBS"); then
  [ "${SANITIZE:-1}" = 0 ] || echo "Tests failed (above), so the sanitizer pass in $BUILD-asan/ was not run." >&2
  exit 1
fi

if [ "${SANITIZE:-1}" != 0 ]; then
  echo "Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
  cmake -S . -B "$BUILD-asan" -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON -DKELVO_SANITIZE=ON >/dev/null
  cmake --build "$BUILD-asan" -j "$JOBS"
  # Any report fails the test that made it.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$BUILD-asan" && ctest --output-on-failure -j "$JOBS" -L unit)
fi
