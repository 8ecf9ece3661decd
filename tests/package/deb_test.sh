#!/usr/bin/env bash
# The Debian package end to end: it builds, lintian finds no error or warning, its desktop entry, file-manager
# actions and AppStream data validate, the copyright file names every library the page bundle holds, the
# binary is stripped and hardened with library dependencies worked out, the test engine stays out, a
# user-prefix layout counts as installed, and apt-get installs it (the program then answers --version from
# /usr/bin) and removes it again.
set -uo pipefail
cd "$(dirname "$0")/../.."
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@" >/tmp/deb-test-step.log 2>&1; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "not ok - $name"
    sed 's/^/    /' /tmp/deb-test-step.log
  fi
}
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" /tmp/deb-test-step.log' EXIT

rm -f dist/tarvel-gui_*.deb
check "the package builds" scripts/package
deb=$(ls "$PWD"/dist/tarvel-gui_*.deb 2>/dev/null | head -1)
[[ -n "$deb" ]] || { echo "package: 0 passed, 1 failed"; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
identifier=$(basename "$scratch"/root/usr/share/applications/*.desktop .desktop)

check "the desktop entry validates" desktop-file-validate "$scratch/root/usr/share/applications/$identifier.desktop"
check "the desktop entry claims no file type (folders stay with the file manager)" bash -c \
  "! grep -q '^MimeType=' '$scratch/root/usr/share/applications/$identifier.desktop'"
check "the Dolphin service menu validates" desktop-file-validate "$scratch/root/usr/share/kio/servicemenus/tarvel-gui-share.desktop"
check "the Dolphin service menu offers the share on folders" /usr/bin/python3 tests/package/check_action.py dolphin \
  "$scratch/root/usr/share/kio/servicemenus/tarvel-gui-share.desktop"
check "the Nemo action offers the share on one folder" /usr/bin/python3 tests/package/check_action.py nemo \
  "$scratch/root/usr/share/nemo/actions/tarvel-gui-share.nemo_action"
check "the AppStream data validates" appstreamcli validate --no-net \
  "$scratch/root/usr/share/metainfo/$identifier.metainfo.xml"
lintian --pedantic -I --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>/dev/null
check "lintian finds no error or warning" bash -c "! grep -E '^[EW]: ' '$scratch/lintian.log'"
check "lintian finds the build hardened" bash -c "! grep -E 'hardening-' '$scratch/lintian.log'"
grep -E '^[IP]: ' "$scratch/lintian.log" | sed 's/^/    lintian: /'
check "the copyright file names every library in the page bundle" /usr/bin/python3 tests/package/check_copyright.py \
  "$scratch/root/usr/share/doc/tarvel-gui/copyright" ui/bundled-packages.json
check "the licence is MIT throughout" bash -c "grep -q '^MIT License' LICENSE && \
  grep -q '<project_license>MIT</project_license>' '$scratch/root/usr/share/metainfo/$identifier.metainfo.xml' && \
  grep -qx 'License: Expat' '$scratch/root/usr/share/doc/tarvel-gui/copyright'"
check "the manual page reads" bash -c "man -l '$scratch/root/usr/share/man/man1/tarvel-gui.1.gz' 2>&1 | grep -q -- '--hidden'"
check "the test engine is not in the package" bash -c \
  "! dpkg-deb -c '$deb' | grep -qi 'stand.in' && ! grep -rlq 'tarvel stand-in' '$scratch/root'"
check "the icons are in the hicolor theme" test -s "$scratch/root/usr/share/icons/hicolor/16x16/apps/$identifier.png" \
  -a -s "$scratch/root/usr/share/icons/hicolor/512x512/apps/$identifier.png"
for binary in usr/bin/tarvel-gui usr/lib/x86_64-linux-gnu/tarvel-gui/tarvel-gui-window.so; do
  check "$binary is stripped" bash -c "! readelf -S '$scratch/root/$binary' | grep -qE '\.debug_|\.symtab'"
done
check "the dependencies come from dpkg-shlibdeps" bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libgtk-3-0'"
check "the web engine, opened at the first show, is a dependency too" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libwebkit2gtk-4.1-0'"

# A user install (a prefix like ~/.local) keeps its options in XDG folders; the same folder without the
# desktop entry is a portable copy.
package_type_of() {
  printf '%s\n' '{"id":1,"cmd":"get_package_type","args":{}}' | "$1" | grep -o '"ok":"[a-z]*"'
}
export -f package_type_of
mkdir -p "$scratch/prefix/bin" "$scratch/prefix/share/applications" "$scratch/portable"
cp build/tarvel-invoke "$scratch/prefix/bin/" && cp build/tarvel-invoke "$scratch/portable/"
cp "$scratch/root/usr/share/applications/$identifier.desktop" "$scratch/prefix/share/applications/"
check "a user-prefix layout counts as installed" bash -c "[[ \$(package_type_of '$scratch/prefix/bin/tarvel-invoke') == '\"ok\":\"deb\"' ]]"
check "a bare folder stays portable" bash -c "[[ \$(package_type_of '$scratch/portable/tarvel-invoke') == '\"ok\":\"portable\"' ]]"

check "apt-get installs the package" "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
check "the installed program answers --version" bash -c \
  "[[ \$(/usr/bin/tarvel-gui --version) == 'tarvel-gui $(dpkg-deb -f "$deb" Version)' ]]"
# Without a display the window program, once loaded, ends at once: its message shows that the installed
# front end found it under lib/.
mkdir -m 700 "$scratch/run"
check "the installed program loads its window program" bash -c \
  "[[ \$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='$scratch/run' /usr/bin/tarvel-gui 2>&1) == *'cannot open the display'* ]]"
# The core beside the installed program, as the program itself would ask it.
probe=/usr/bin/tarvel-invoke-package-test
"${as_root[@]}" cp build/tarvel-invoke "$probe"
check "the installed layout answers deb" bash -c "[[ \$(package_type_of $probe) == '\"ok\":\"deb\"' ]]"
"${as_root[@]}" rm -f "$probe"
check "apt-get removes the package" "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarvel-gui
check "nothing is left in /usr/bin or /usr/lib" test ! -e /usr/bin/tarvel-gui -a ! -e /usr/lib/x86_64-linux-gnu/tarvel-gui

echo "package: $passed passed, $failed failed"
((failed == 0))
