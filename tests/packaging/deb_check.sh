#!/usr/bin/env bash
# Builds the Debian package with CPack from the build folder and checks it:
# its control data (name, version, dependencies on Qt, its plugins, the CJK
# font and Qt's translations), exactly the files it installs, and those
# files themselves (menu entry and metainfo pass their validators, the icon
# is the project's drawing, the licence is the project's, the program runs).
#
#   deb_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=${1:?usage: deb_check.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: deb_check.sh BUILD_DIR SOURCE_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (bash scripts/install-deps.sh --test)"
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-deb.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack did not build the package"; }
debs=("$WORK"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
DEB=${debs[0]}
ok "cpack built $(basename "$DEB")"

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = kelvo-timer ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
version=$(sed -n 's/^project(KelvoTimer VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project version $version"
ok "control: kelvo-timer $version for $(field Architecture)"

depends=$(field Depends)
echo "# Depends: $depends"
names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libqt6network6 libmicrohttpd12 qt6-qpa-plugins libqt6svg6 fonts-wqy-microhei \
    fonts-liberation qt6-translations-l10n libc6 libstdc++6; do
    grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done
ok "depends on Qt 6 (Widgets, Gui, Core, Network, platform and SVG plugins), libmicrohttpd, the CJK font and Qt's translations"

dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sort >"$WORK/files"
cat >"$WORK/expected" <<LIST
./usr/bin/kelvo-timer
./usr/share/applications/org.kelvo.Timer.desktop
./usr/share/doc/kelvo-timer/LICENSE
./usr/share/doc/kelvo-timer/README.md
./usr/share/doc/kelvo-timer/copyright
./usr/share/icons/hicolor/scalable/apps/org.kelvo.Timer.svg
./usr/share/metainfo/org.kelvo.Timer.metainfo.xml
LIST
diff -u "$WORK/expected" "$WORK/files" || fail "the package's files differ from the list above"
ok "installs exactly the program, menu entry, icon, metainfo, licence and README"

dpkg-deb -x "$DEB" "$WORK/root"
R=$WORK/root/usr/share
desktop-file-validate "$R/applications/org.kelvo.Timer.desktop" || fail "desktop-file-validate"
grep -qx 'Name=Kelvo并发计时器' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry name"
grep -qx 'Icon=org.kelvo.Timer' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry icon"
grep -qx 'Exec=kelvo-timer' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry command"
ok "menu entry valid: Kelvo并发计时器, icon org.kelvo.Timer, runs kelvo-timer"
appstreamcli validate --no-net "$R/metainfo/org.kelvo.Timer.metainfo.xml" >"$WORK/as.log" 2>&1 ||
    { cat "$WORK/as.log" >&2; fail "appstreamcli validate --no-net"; }
grep -q '<project_license>MIT</project_license>' "$R/metainfo/org.kelvo.Timer.metainfo.xml" || fail "metainfo licence"
grep -q '<image>.*/docs/board.png</image>' "$R/metainfo/org.kelvo.Timer.metainfo.xml" || fail "metainfo screenshot"
ok "metainfo valid, MIT, with the README's screenshot docs/board.png"
cmp -s "$R/icons/hicolor/scalable/apps/org.kelvo.Timer.svg" "$SRC/data/org.kelvo.Timer.svg" || fail "icon differs"
cmp -s "$R/doc/kelvo-timer/copyright" "$SRC/LICENSE" || fail "copyright is not the project's LICENSE"
grep -q '^MIT License' "$SRC/LICENSE" || fail "LICENSE is not MIT"
ok "icon is the project's drawing; copyright is the MIT LICENSE"

! readelf -d "$WORK/root/usr/bin/kelvo-timer" | grep -Eq 'RPATH|RUNPATH' || fail "the program has a run-time search path"
out=$("$WORK/root/usr/bin/kelvo-timer" --version)
[ "$out" = "kelvo-timer $version" ] || fail "installed program --version: $out"
ok "the packaged program runs: $out"
