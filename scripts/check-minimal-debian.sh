#!/usr/bin/env bash
# Checks that the README's test command works on a bare Debian 12: makes a
# minimal root (debootstrap --variant=minbase bookworm, from the mirror this
# machine's apt uses), copies a clean clone of this repository's current
# commit into it, and runs `bash scripts/test.sh` there in a chroot, with
# nothing of the project installed beforehand (no make, cmake, compiler or
# git). Prints how long that took.
#
#   sudo bash scripts/check-minimal-debian.sh [--keep]
#     --keep  leave the root behind for inspection (its path is printed)
#
# Needs root, debootstrap and git, and a few minutes. CI does not run it;
# exit status 77 means it was skipped (not root, or debootstrap missing).
# Environment: JOBS (passed on to the test command), KELVO_DEBIAN_ROOT (a
# folder to make the root in instead of a temporary one under /var/tmp).
set -euo pipefail

ROOT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=debian-root.sh
. "$ROOT_DIR/scripts/debian-root.sh"

KEEP=0
[ "${1:-}" = "--keep" ] && KEEP=1

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (debootstrap and chroot)"; exit 77; }
command -v debootstrap >/dev/null 2>&1 || { echo "SKIP: debootstrap is not installed (apt-get install debootstrap)"; exit 77; }
command -v git >/dev/null 2>&1 || { echo "SKIP: git is not installed"; exit 77; }

ROOT=${KELVO_DEBIAN_ROOT:-$(mktemp -d /var/tmp/kelvo-debian.XXXXXX)}
mkdir -p "$ROOT"
cleanup() {
    dr_umount
    if [ "$KEEP" = 1 ]; then
        echo "root kept: $ROOT" >&2
    else
        rm -rf --one-file-system "$ROOT" "$ROOT.debootstrap.log"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

t0=$SECONDS
dr_make_root "$ROOT"
t1=$SECONDS
dr_log "minimal root ready in $((t1 - t0)) s"

for tool in make cmake g++ git; do
    if chroot "$ROOT" /bin/sh -c "command -v $tool" >/dev/null 2>&1; then
        echo "FAIL: the minimal root already has $tool" >&2
        exit 1
    fi
done

commit=$(git -C "$ROOT_DIR" rev-parse HEAD)
git clone -q --no-hardlinks "$ROOT_DIR" "$ROOT/root/kelvo"
git -C "$ROOT/root/kelvo" checkout -q --detach "$commit"
dr_log "clean clone of $commit in /root/kelvo"

dr_mount
DR_ENV=(JOBS="${JOBS:-$(nproc)}")
t2=$SECONDS
status=0
dr_run 'cd /root/kelvo && bash scripts/test.sh' || status=$?
t3=$SECONDS
dr_log "README test command (bash scripts/test.sh) in the minimal root: exit $status after $((t3 - t2)) s" \
    "(root made in $((t1 - t0)) s)"
if [ "$status" -ne 0 ]; then
    KEEP=1
    echo "FAIL: bash scripts/test.sh failed in the minimal Debian 12 root" >&2
    exit 1
fi
echo "PASS: bash scripts/test.sh passes in a minimal Debian 12 root ($((t3 - t2)) s; root made in $((t1 - t0)) s)"
