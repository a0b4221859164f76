#!/usr/bin/env bash
# Builds the Debian package with CPack from the build folder and checks it:
# lintian finds no error and no warning in it; its control data (name,
# version, maintainer, dependencies on Qt, its SVG plugins, the CJK font and
# Qt's translations, Qt's Wayland plugin recommended), exactly the files it
# installs, and those files themselves (menu entry and metainfo pass their
# validators, the icon is the project's drawing, the copyright is
# machine-readable with the project's licence, the changelog is Debian's for
# this version, the manual page renders and tells what it must, the program
# is hardened and runs). No placeholder address anywhere.
#
#   deb_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=${1:?usage: deb_check.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: deb_check.sh BUILD_DIR SOURCE_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog desktop-file-validate appstreamcli lintian man readelf; do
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
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libqt6network6 libmicrohttpd12 libqt6printsupport6 libqt6svg6 fonts-wqy-microhei \
    fonts-liberation qt6-translations-l10n libc6 libstdc++6 zlib1g libpq5; do
    grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done
ok "depends on Qt 6 (Widgets, Gui with its X11 platform plugin, Core, Network, SVG plugins), libmicrohttpd, zlib, libpq, the CJK font and Qt's translations"
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends: '$(field Recommends)', expected qt6-wayland"
ok "recommends qt6-wayland, Qt's platform plugin for Wayland sessions"
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer is not 'name <address>': $maintainer"
ok "maintainer: $maintainer"

dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sort >"$WORK/files"
{
    for f in "$SRC"/docs/*.md "$SRC"/docs/*.png; do echo "./usr/share/doc/kelvo-timer/docs/${f##*/}"; done
    cat <<LIST
./usr/bin/kelvo-timer
./usr/share/applications/org.kelvo.Timer.desktop
./usr/share/doc/kelvo-timer/README.md
./usr/share/doc/kelvo-timer/changelog.gz
./usr/share/doc/kelvo-timer/copyright
./usr/share/icons/hicolor/scalable/apps/org.kelvo.Timer.svg
./usr/share/man/man1/kelvo-timer.1.gz
./usr/share/metainfo/org.kelvo.Timer.metainfo.xml
LIST
} | sort >"$WORK/expected"
diff -u "$WORK/expected" "$WORK/files" || fail "the package's files differ from the list above"
ok "installs exactly the program (one file), menu entry, icon, metainfo, manual page, copyright, changelog, README and its topics in docs/"

# Every E: (error) and W: (warning) line fails; the rest is shown.
lintian --fail-on none --display-level '>=pedantic' --display-experimental --tag-display-limit 0 "$DEB" \
    >"$WORK/lintian.log" 2>"$WORK/lintian.err" ||
    { cat "$WORK/lintian.err" >&2; fail "lintian could not check the package"; }
sed 's/^/# lintian: /' "$WORK/lintian.log"
! grep -Eq '^(E|W): ' "$WORK/lintian.log" || fail "lintian reports errors or warnings (above)"
ok "lintian: no error, no warning"

dpkg-deb -x "$DEB" "$WORK/root"
R=$WORK/root/usr/share
desktop-file-validate "$R/applications/org.kelvo.Timer.desktop" || fail "desktop-file-validate"
grep -qx 'Name=Kelvo并发计时器' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry name"
grep -qx 'Icon=org.kelvo.Timer' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry icon"
grep -qx 'Exec=kelvo-timer' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry command"
grep -qx 'Actions=results;' "$R/applications/org.kelvo.Timer.desktop" || fail "menu entry actions"
sed -n '/^\[Desktop Action results\]/,$p' "$R/applications/org.kelvo.Timer.desktop" >"$WORK/action"
grep -qx 'Name=成绩' "$WORK/action" && grep -qx 'Exec=kelvo-timer --results' "$WORK/action" || fail "action 成绩"
ok "menu entry valid: Kelvo并发计时器, icon org.kelvo.Timer, runs kelvo-timer; action 成绩 runs kelvo-timer --results"
appstreamcli validate --no-net "$R/metainfo/org.kelvo.Timer.metainfo.xml" >"$WORK/as.log" 2>&1 ||
    { cat "$WORK/as.log" >&2; fail "appstreamcli validate --no-net"; }
grep -q '<project_license>MIT</project_license>' "$R/metainfo/org.kelvo.Timer.metainfo.xml" || fail "metainfo licence"
ok "metainfo valid, MIT"
# The project has no public address: none is made up.
! grep -rlE 'example\.(org|com|net)' "$WORK/root" || fail "a placeholder address in the files above"
! dpkg-deb -f "$DEB" | grep -E 'example\.(org|com|net)' || fail "a placeholder address in the control data"
ok "no placeholder address in the package"
cmp -s "$R/icons/hicolor/scalable/apps/org.kelvo.Timer.svg" "$SRC/data/org.kelvo.Timer.svg" || fail "icon differs"
ok "icon is the project's drawing"

# The copyright in the machine-readable form: the MIT (Expat) text of
# LICENSE after its copyright line, one space before each line.
C=$R/doc/kelvo-timer/copyright
head -n 1 "$C" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable (no Format line)"
grep -q '^MIT License' "$SRC/LICENSE" || fail "LICENSE is not MIT"
holder=$(sed -n 's/^Copyright (c) //p' "$SRC/LICENSE")
grep -qx "Copyright: $holder" "$C" || fail "copyright does not name $holder"
[ "$(grep -c '^License: Expat$' "$C")" = 2 ] || fail "copyright: no Expat licence for Files: *"
sed -n '/^Copyright (c)/,$p' "$SRC/LICENSE" | tail -n +2 | sed '/./,$!d' >"$WORK/license.text"
sed -n '/^License: Expat$/,$p' "$C" | tail -n +2 | sed -n '/^License: Expat$/,$p' | tail -n +2 |
    sed 's/^ //; s/^\.$//' >"$WORK/copyright.text"
diff -u "$WORK/license.text" "$WORK/copyright.text" || fail "the copyright's licence text is not LICENSE's"
ok "copyright machine-readable (DEP-5): $holder, Expat, the text of LICENSE"

zcat "$R/doc/kelvo-timer/changelog.gz" >"$WORK/changelog"
[ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not version $version"
ok "Debian changelog, latest entry $version"

# The manual page renders without a complaint and says what it must.
LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l "$R/man/man1/kelvo-timer.1.gz" >"$WORK/man.txt" 2>"$WORK/man.err" ||
    fail "man could not render the manual page"
[ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err" >&2; fail "the manual page gives warnings"; }
# shellcheck disable=SC2088 # the text as the page shows it, ~ and all
for text in 'Kelvo并发计时器' '--version' '--help' 'timer.ini' 'timer-journal.csv' '~/.local/share/kelvo-timer/' \
    'XDG_DATA_HOME' 'Ctrl+N' 'qt6-wayland'; do
    grep -qF -- "$text" "$WORK/man.txt" || fail "the manual page does not mention $text"
done
ok "manual page kelvo-timer(1) renders and tells the options, files and keys"

P=$WORK/root/usr/bin/kelvo-timer
! readelf -d "$P" | grep -Eq 'RPATH|RUNPATH' || fail "the program has a run-time search path"
readelf -d -l --dyn-syms -W "$P" >"$WORK/readelf.txt"
grep -q 'BIND_NOW' "$WORK/readelf.txt" || fail "the program is not linked with -z now"
grep -q 'GNU_RELRO' "$WORK/readelf.txt" || fail "the program is not linked with -z relro"
grep -q ' __stack_chk_fail@' "$WORK/readelf.txt" || fail "the program has no stack protector"
grep -Eq ' __[a-z]+_chk@' "$WORK/readelf.txt" || fail "the program calls no fortified function (_FORTIFY_SOURCE)"
ok "the program is hardened: relro, bind now, stack protector, fortified calls"
out=$("$P" --version)
[ "$out" = "kelvo-timer $version" ] || fail "installed program --version: $out"
ok "the packaged program runs: $out"
# Anything but --version, --help and --export-results starts the board:
# without a display, the program says in one sentence that it needs one.
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$WORK" "$P" >"$WORK/board.txt" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "needs a desktop session" "$WORK/board.txt" ||
    fail "the packaged program did not start its board: exit $rc, $(cat "$WORK/board.txt")"
ok "the packaged program starts its board (without a display it says it needs one)"
