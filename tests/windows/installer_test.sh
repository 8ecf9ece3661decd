#!/usr/bin/env bash
# Installs the Windows installer silently under Wine into a folder of our choosing, checks that the installed
# program starts (a second launch hands over to it), that a copy in that folder calls itself "installer" and keeps
# its options (password sealed) under the roaming profile, and that the uninstaller removes what it installed.
# The core's command tool stands beside the installed program for the options: it judges the folder as the
# program does.
set -euo pipefail
setup=$1 wine=$2 invoke_tool=$4
export WINEPREFIX=$3 WINEDEBUG=-all
fail() { echo "installer test: $*" >&2; exit 1; }

drive_c="$WINEPREFIX/drive_c"
name="tarvel-install-$$"
folder="$drive_c/$name/tarvel-gui"
gui_pid=
cleanup() {
  [[ -n "$gui_pid" ]] && kill "$gui_pid" 2>/dev/null
  rm -rf "$drive_c/$name"
}
trap cleanup EXIT
"$wine" "$setup" /S "/D=C:\\$name\\tarvel-gui"
[[ -f "$folder/tarvel-gui.exe" ]] || fail "no program in $folder"
[[ ! -e "$folder/tarvel-invoke.exe" ]] || fail "the command tool was installed"
[[ -f "$folder/Uninstall tarvel-gui.exe" ]] || fail "no uninstaller beside the program"
shortcut=$(find "$drive_c/users" -path '*/Start Menu/Programs/tarvel-gui.lnk' | head -1)
[[ -n "$shortcut" ]] || fail "no Start-menu entry"

# The installed program runs in the tray; a second launch hands over to it and ends at once.
"$wine" "$folder/tarvel-gui.exe" --hidden &
gui_pid=$!
sleep 3
kill -0 "$gui_pid" 2>/dev/null || fail "the installed program did not stay running"
timeout 30 "$wine" "$folder/tarvel-gui.exe" --hidden || fail "a second launch did not hand over"
kill -0 "$gui_pid" 2>/dev/null || fail "the running copy ended on a second launch"
kill "$gui_pid"
wait "$gui_pid" 2>/dev/null || true
gui_pid=
cp "$invoke_tool" "$folder/"

invoke() { "$wine" "$folder/tarvel-invoke.exe" | tr -d '\r'; }
answer_of() { grep -m1 "^{\"id\":$1," | sed -e "s/^{\"id\":$1,\"ok\"://" -e 's/}$//'; }

first=$(printf '%s\n' '{"id":1,"cmd":"get_package_type","args":{}}' '{"id":2,"cmd":"load_config","args":{}}' | invoke)
[[ "$(answer_of 1 <<<"$first")" == '"installer"' ]] || fail "package type: $first"
config=$(answer_of 2 <<<"$first" | sed 's/"auth_password":null/"auth_password":"s3cret pass"/')
[[ "$config" == *s3cret* ]] || fail "no default options: $first"

printf '%s\n' "{\"id\":3,\"cmd\":\"save_config\",\"args\":{\"config\":$config}}" | invoke >/dev/null
stored=$(find "$drive_c/users" -path '*/AppData/Roaming/tarvel-gui/config.json' | head -1)
[[ -n "$stored" ]] || fail "no config.json under the roaming profile"
[[ ! -e "$folder/data" ]] || fail "an installed copy wrote beside itself"
grep -q '"auth_password": "sealed:dpapi:' "$stored" || fail "the password is not sealed: $(cat "$stored")"
! grep -q 's3cret' "$stored" || fail "the password is stored in the clear"
loaded=$(printf '%s\n' '{"id":4,"cmd":"load_config","args":{}}' | invoke)
[[ "$(answer_of 4 <<<"$loaded")" == *'"auth_password":"s3cret pass"'* ]] || fail "stored options read back: $loaded"

rm "$folder/tarvel-invoke.exe"

# The uninstaller copies itself away and returns at once; the copy removes the folder.
"$wine" "$folder/Uninstall tarvel-gui.exe" /S
for _ in $(seq 100); do
  [[ -e "$folder" ]] || break
  sleep 0.2
done
[[ ! -e "$folder" ]] || fail "the uninstaller left $(ls "$folder")"
[[ -f "$stored" ]] || fail "the uninstaller removed the user's options"
[[ ! -e "$shortcut" ]] || fail "the uninstaller left the Start-menu entry"
rm -rf "$(dirname "$stored")"
echo "installer: installed with a Start-menu entry, ran and took a second launch, answered installer, kept sealed options under Roaming, uninstalled"
