#!/usr/bin/env bash
# Installs what is missing (scripts/install-deps.sh --package says what),
# builds the program alone (none of the tests) in build-deb/ and makes the
# Debian package there with CPack.
#
#   bash scripts/package.sh
#
# Prints the package's name: install it with apt install ./<that name>.
# Environment: JOBS (default: the number of cores).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD=build-deb
JOBS=${JOBS:-$(nproc)}

bash scripts/install-deps.sh --package
# Installed to /usr, as the package puts it. Installing (which cpack does)
# takes the program as just built, without first building every target.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target kelvo-timer
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log" >&2; exit 1; }
deb=$(ls "$BUILD"/kelvo-timer_*.deb)
echo "Made $(pwd)/$deb (apt install ./$deb installs it with what it needs)"
