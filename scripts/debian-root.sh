# Shared by scripts/check-minimal-debian.sh and scripts/check-deb-install.sh:
# a minimal Debian 12 root made by debootstrap from the mirror this machine's
# apt already uses, and commands run inside it with /proc, /sys and /dev
# mounted. Source it from bash (as root). Globals it sets: DR_ROOT.

dr_log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }

# The Debian mirror (and security mirror) of the machine's apt sources, in
# either the one-line or the deb822 form; deb.debian.org when none is found.
dr_mirrors() {
    local files=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && files+=("$f")
    done
    DR_MIRROR=$( { [ ${#files[@]} -gt 0 ] && cat "${files[@]}"; } | awk '
        /^[ \t]*#/ { next }
        /^deb[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; break } ; next }
        /^URIs:/ { print $2 }' | grep -E '/debian/?$' | head -n1)
    DR_SECURITY=$( { [ ${#files[@]} -gt 0 ] && cat "${files[@]}"; } | awk '
        /^[ \t]*#/ { next }
        /^deb[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; break } ; next }
        /^URIs:/ { print $2 }' | grep -E '/debian-security/?$' | head -n1)
    DR_MIRROR=${DR_MIRROR:-http://deb.debian.org/debian}
}

# Makes a fresh minimal Debian 12 root in the (new or empty) folder $1.
dr_make_root() {
    DR_ROOT=$1
    dr_mirrors
    dr_log "debootstrap --variant=minbase bookworm $DR_ROOT $DR_MIRROR"
    debootstrap --variant=minbase bookworm "$DR_ROOT" "$DR_MIRROR" >"$DR_ROOT.debootstrap.log" 2>&1 || {
        tail -n 20 "$DR_ROOT.debootstrap.log" >&2
        return 1
    }
    # The root's / as on a real system: mktemp -d made it 0700, which keeps
    # every user but root from running anything inside (the tests that run
    # as nobody failed there, and only there).
    chmod 755 "$DR_ROOT"
    {
        echo "deb $DR_MIRROR bookworm main"
        echo "deb $DR_MIRROR bookworm-updates main"
        [ -z "$DR_SECURITY" ] || echo "deb $DR_SECURITY bookworm-security main"
    } >"$DR_ROOT/etc/apt/sources.list"
    cp /etc/resolv.conf "$DR_ROOT/etc/resolv.conf" 2>/dev/null || true
}

DR_MOUNTS=()
dr_mount() {
    local m
    mount -t proc proc "$DR_ROOT/proc" && DR_MOUNTS+=("$DR_ROOT/proc")
    mount -t sysfs sysfs "$DR_ROOT/sys" && DR_MOUNTS+=("$DR_ROOT/sys")
    for m in dev dev/pts; do
        mount --bind "/$m" "$DR_ROOT/$m" && DR_MOUNTS+=("$DR_ROOT/$m")
    done
    # Shared memory for X: a private one, not the machine's.
    mount -t tmpfs -o mode=1777 tmpfs "$DR_ROOT/dev/shm" && DR_MOUNTS+=("$DR_ROOT/dev/shm")
}

dr_umount() {
    local i
    for ((i = ${#DR_MOUNTS[@]} - 1; i >= 0; i--)); do
        umount "${DR_MOUNTS[i]}" 2>/dev/null || umount -l "${DR_MOUNTS[i]}" 2>/dev/null || true
    done
    DR_MOUNTS=()
}

# Runs a bash command line inside the root, as root, with a plain environment.
dr_run() {
    chroot "$DR_ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb "${DR_ENV[@]}" /bin/bash -c "$1"
}
DR_ENV=()
