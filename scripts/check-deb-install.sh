#!/usr/bin/env bash
# Checks the Debian package as a user gets it: makes a clean minimal Debian
# 12 root (debootstrap --variant=minbase bookworm), installs the package
# there with apt (its dependencies come from the mirror; recommends left
# out, so the Depends alone must do), checks the menu entry, icon and
# metainfo are in place, then runs the installed program under Xvfb, driven
# by xdotool (scripts/deb-check/drive-installed.sh): as root, as an ordinary
# user, and as a second user with a timer.ini beside the program holding a
# site's colour and someone's results. Each time a stop must land in that
# user's ~/.local/share/kelvo-timer/timer.ini (with the site's colour and
# none of its results), and nothing may be written under /usr. Last, purging
# the package must leave none of its files.
#
#   sudo bash scripts/check-deb-install.sh [BUILD_DIR | PACKAGE.deb] [--keep]
#     BUILD_DIR    a configured and built build folder (default build): the
#                  package is made from it with cpack
#
# Needs root and debootstrap, and a few minutes. CI does not run it; exit
# status 77 means it was skipped.
set -euo pipefail

ROOT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=debian-root.sh
. "$ROOT_DIR/scripts/debian-root.sh"

KEEP=0
SRC=$ROOT_DIR/build
for a in "$@"; do
    case $a in
    --keep) KEEP=1 ;;
    *) SRC=$a ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (debootstrap and chroot)"; exit 77; }
command -v debootstrap >/dev/null 2>&1 || { echo "SKIP: debootstrap is not installed (apt-get install debootstrap)"; exit 77; }

WORK=$(mktemp -d /var/tmp/kelvo-debcheck.XXXXXX)
ROOT=$WORK/root
cleanup() {
    dr_umount
    if [ "$KEEP" = 1 ]; then
        echo "root kept: $ROOT" >&2
    else
        rm -rf --one-file-system "$WORK"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if [ -f "$SRC" ]; then
    DEB=$SRC
else
    [ -f "$SRC/CPackConfig.cmake" ] || { echo "no configured build folder at $SRC" >&2; exit 1; }
    dr_log "cpack -G DEB in $SRC"
    cpack -G DEB --config "$SRC/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1 ||
        { cat "$WORK/cpack.log" >&2; exit 1; }
    DEB=$(ls "$WORK"/deb/*.deb)
fi
dr_log "package: $DEB"
dpkg-deb -f "$DEB" Package Version Depends

t0=$SECONDS
mkdir -p "$ROOT"
dr_make_root "$ROOT"
dr_log "clean root made in $((SECONDS - t0)) s"
dr_mount

cp "$DEB" "$ROOT/tmp/"
mkdir -p "$ROOT/opt/kelvo-check"
cp "$ROOT_DIR/tests/e2e/xdrive.sh" "$ROOT_DIR/scripts/deb-check/drive-installed.sh" "$ROOT/opt/kelvo-check/"
t1=$SECONDS
dr_run "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends /tmp/$(basename "$DEB") >/tmp/apt-install.log 2>&1 ||
    { tail -n 30 /tmp/apt-install.log; exit 1; }"
dr_log "apt installed the package and its dependencies in $((SECONDS - t1)) s"
dr_run "dpkg-query -W -f='\${Package} \${Version} \${Status}\n' kelvo-timer libqt6widgets6 libqt6gui6 \
    libqt6svg6 fonts-wqy-microhei qt6-translations-l10n"
dr_run "test -x /usr/bin/kelvo-timer && test -f /usr/share/applications/org.kelvo.Timer.desktop &&
    test -f /usr/share/icons/hicolor/scalable/apps/org.kelvo.Timer.svg &&
    test -f /usr/share/metainfo/org.kelvo.Timer.metainfo.xml && test -f /usr/share/doc/kelvo-timer/copyright" ||
    { echo "FAIL: installed files missing" >&2; exit 1; }
echo "ok - program, menu entry, hicolor icon, metainfo and copyright installed"

# The tools that drive the program (not dependencies of the package).
dr_run "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth xdotool \
    >/tmp/apt-tools.log 2>&1 || { tail -n 30 /tmp/apt-tools.log; exit 1; }"
dr_run "useradd --create-home --shell /bin/bash operator1 && useradd --create-home --shell /bin/bash operator2"
dr_run "touch /tmp/before-runs"
drive() { # WHO: runs the check as that user (root: as root)
    local who=$1 home=/home/$1 status=0
    [ "$who" = root ] && home=/root
    dr_run "runuser -u $who -- env -i HOME=$home USER=$who PATH=/usr/bin:/bin LANG=C.UTF-8 \
        bash /opt/kelvo-check/drive-installed.sh" || status=$?
    if [ "$status" -ne 0 ]; then
        KEEP=1
        echo "FAIL: run as $who, the installed program did not keep its results to $home/.local/share/kelvo-timer/" >&2
        exit 1
    fi
}
drive root
drive operator1
# A site's colour beside the program, with results someone recorded there.
dr_run "printf '[SYS]\r\nBackColor=255\r\n[Timer]\r\n99=12:05\r\n' >/usr/bin/timer.ini"
drive operator2
dr_run "rm /usr/bin/timer.ini"
# Nothing under /usr but what the package's triggers refresh (caches).
written=$(dr_run "find /usr -newer /tmp/before-runs -not -type d | grep -v -e 'icon-theme.cache\$' -e 'mimeinfo.cache\$'" || true)
[ -z "$written" ] || { KEEP=1; echo "FAIL: written under /usr: $written" >&2; exit 1; }
echo "ok - nothing written under /usr by the runs"

dr_run "DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvo-timer >/tmp/apt-purge.log 2>&1 ||
    { tail -n 30 /tmp/apt-purge.log; exit 1; }"
left=$(dr_run "dpkg-query -W kelvo-timer 2>/dev/null; find / -xdev \( -path /proc -o -path /home -o -path /root -o -path /tmp \
    -o -path /opt/kelvo-check \) -prune -o \( -iname '*kelvo*' -o -name timer.ini -o -name timer-log.csv -o -name timer-journal.csv \) -print" || true)
[ -z "$left" ] || { KEEP=1; echo "FAIL: left after purge: $left" >&2; exit 1; }
echo "ok - purged: nothing of the package is left (the users' own results stay in their homes)"
echo "PASS: installed with apt in a clean Debian 12 root; run as root and as two ordinary users, every stop landed in that user's ~/.local/share/kelvo-timer/timer.ini, nothing under /usr; purge left nothing ($((SECONDS - t0)) s in all)"
