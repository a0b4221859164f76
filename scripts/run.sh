#!/usr/bin/env bash
# Installs what is missing (scripts/install-deps.sh says what), builds the
# program in build/ and starts it from run/kelvo-timer.
#
#   bash scripts/run.sh
#
# The program keeps timer.ini beside itself, so it runs from its own folder
# run/ rather than from build/: build/ is disposable (make clean deletes
# it), run/ with the recorded results is left alone.
# Environment: BUILD (default build), JOBS (default: the number of cores).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target kelvo-timer

mkdir -p run
# Results recorded by earlier versions, which ran the program in build/.
if [ -f "$BUILD/timer.ini" ] && [ ! -e run/timer.ini ]; then
    cp -p "$BUILD/timer.ini" run/timer.ini
    echo "Moved the recorded results $BUILD/timer.ini to run/timer.ini"
    rm -f "$BUILD/timer.ini"
fi
# Replaced by a rename, so a copy still running is not disturbed.
cp "$BUILD/kelvo-timer" run/.kelvo-timer.new
mv -f run/.kelvo-timer.new run/kelvo-timer
rm -f run/kelvo-timer-board.so # what earlier versions put beside it; the program is one file
echo "Results go to $(pwd)/run/timer.ini"
exec run/kelvo-timer "$@"
