#!/usr/bin/env bash
# Installs the Debian packages this project needs to build and run it
# (--package: also to build its .deb; --test: also to test it and check its
# package; --bench: also to run the benchmarks with instruction counts),
# skipping those already present. Needs nothing but bash and apt: runs
# apt-get as root, or through sudo otherwise, and names every package before
# it installs it.
set -euo pipefail

# To build and run: qt6-wayland for a Wayland desktop (X11 comes with Qt's
# Gui library), and Xvfb with xauth so that `xvfb-run bash scripts/run.sh`
# starts the board on a virtual screen where there is no desktop.
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libqt6svg6 libqt6printsupport6 libgl-dev
  libmicrohttpd-dev
  libpq-dev
  zlib1g-dev
  qt6-translations-l10n
  fonts-wqy-microhei fonts-liberation
  xvfb xauth
)
if [ "${1:-}" = "--package" ] || [ "${1:-}" = "--test" ]; then
  # dpkg-dev (dpkg-shlibdeps) and file for CPack's .deb.
  packages+=(dpkg-dev file)
fi
if [ "${1:-}" = "--test" ]; then
  # xdotool, xprop and xwininfo (x11-utils) and openbox (a window manager
  # that draws frames) for the end-to-end tests, weston for one on Wayland;
  # desktop-file-utils and appstream to validate the menu entry and metainfo;
  # lintian to check the .deb as Debian does;
  # dbus-daemon, at-spi2-core and python3-pyatspi for the screen-reader tree;
  # strace to see which bytes a rewrite in place writes;
  # poppler-utils (pdftotext, pdftoppm) to read the results sheet's PDF pages;
  # chromium and python3-websocket to open the web view's page in a real browser;
  # gnumeric (its ssconvert) to read the exported CSV back as a spreadsheet does;
  # python3 makes the journal lines (with their checks) of the command-line tests;
  # clang-format checks the sources' format;
  # postgresql (Debian's 15: initdb, pg_ctl, psql) runs the contest server of
  # the tests of the rooms, in a folder of the test's own.
  packages+=(xdotool x11-utils openbox weston desktop-file-utils appstream lintian
             dbus-daemon at-spi2-core python3-pyatspi strace poppler-utils chromium python3-websocket gnumeric
             python3 clang-format postgresql)
fi
if [ "${1:-}" = "--bench" ]; then
  # valgrind counts the instructions of a second shown; Xvfb for the xcb rows;
  # chromium and python3-websocket for the web view's page row; postgresql
  # for the contest server's rows.
  packages+=(valgrind xvfb xauth chromium python3-websocket postgresql)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}), or install sudo, and run this again." >&2
  exit 1
fi
echo "Installing with apt-get${SUDO:+ (through sudo)}: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
