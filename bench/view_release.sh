#!/usr/bin/env bash
# The window program idle in the tray, in one run: the memory (PSS) of all its processes while shown, while
# hidden once its page has been released, and after a start in the tray; and the time from showing a
# released window (by a second launch, and by the tray menu's "Show window") to its first painted page, beside
# the first launch's and the first show's after a start in the tray.
# Usage: bench/view_release.sh [BUILD_DIR] [RUNS]   (starts Xvfb and a private D-Bus when there is no display)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

program=$build/tarvel-gui
probe=$build/bench/shell/screen_probe
x_window=$build/tests/fixtures/x_window
scratch=$(mktemp -d)
# A tray to hide into: without one, closing the window ends the program.
"$build/tests/fixtures/tray_host" >"$scratch.tray" &
tray=$!
trap 'kill $tray 2>/dev/null; rm -rf "$scratch" "$scratch.tray"' EXIT
for ((wait = 0; wait < 100; wait++)); do grep -q ready "$scratch.tray" && break; sleep 0.1; done
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache TARVEL_VIEW_RELEASE_AFTER_S=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

source bench/shell_lib.sh

web_processes() {
  for pid in $(tree_of "$1"); do
    [[ "$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -1)" == */WebKitWebProcess ]] && echo "$pid"
  done
  return 0
}
wait_released() {
  for ((wait = 0; wait < 300; wait++)); do
    [[ -z "$(web_processes "$1")" ]] && return 0
    sleep 0.1
  done
  echo "the page of $1 was never released" >&2
  return 1
}
mib() { median | awk '{printf "%.1f", $1 / 1024}'; }
bus() { gdbus call --session --dest "$@"; }
# The tray menu's "Show window" of process $1 as a command, "gdbus ... Event ID clicked", found as a tray host
# finds it: the connection the process owns, the menu object under it, the item by its label.
show_window_command() {
  local name menu id
  for name in $(bus org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames |
    grep -oE "':[0-9.]+'" | tr -d "'"); do
    [[ "$(bus org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null)" == "(uint32 $1,)" ]] || continue
    menu=$(gdbus introspect --session --dest "$name" --object-path / --recurse | grep -oE 'node /\S+/Menu' | cut -d' ' -f2)
    [[ -n "$menu" ]] || continue
    id=$(bus "$name" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout 0 '@i -1' '@as []' |
      grep -oE "\(([0-9]+), \{[^}]*'label': <'Show window'>" | grep -oE '^\([0-9]+' | tr -d '(')
    echo gdbus call --session --dest "$name" --object-path "$menu" --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0
    return 0
  done
  echo "no tray menu of $1 on the bus" >&2
  return 1
}

colour=$(settled_colour "$program")
echo "settled colour at the centre: #$colour"
first=() again=() tray_shown=() shown=() released=() hidden=() hidden_shown=()
for ((i = 0; i < runs; i++)); do
  result=$("$probe" paint "$colour" 30000 -- "$program")
  pid=${result#* }
  first+=("${result% *}")
  sleep 8 # settled
  shown+=("$(pss_kib "$pid")")
  "$x_window" close "$pid"
  wait_released "$pid"
  sleep 17 # settled again: past the late trim, once WebKit has let go of the page's script context
  released+=("$(pss_kib "$pid")")
  ((i == runs - 1)) && released_detail=$(pss_by_process "$pid")
  result=$("$probe" paint "$colour" 30000 -- "$program") # hands over: the running copy shows its window
  again+=("${result% *}")
  read -ra show_window <<<"$(show_window_command "$pid")"
  sleep 3
  "$x_window" close "$pid"
  wait_released "$pid"
  sleep 2
  # Timed from the start of gdbus, whose own start and bus connection count in.
  result=$("$probe" paint "$colour" 30000 -- "${show_window[@]}")
  tray_shown+=("${result% *}")
  end_tree "$pid"
done
for ((i = 0; i < runs; i++)); do
  "$program" --hidden >/dev/null 2>&1 &
  pid=$!
  sleep 8
  hidden+=("$(pss_kib "$pid")")
  # The first show of a start in the tray opens the web engine's library as well as making the page.
  result=$("$probe" paint "$colour" 30000 -- "$program")
  hidden_shown+=("${result% *}")
  end_tree "$pid"
done

printf 'PSS shown                %6s MiB (KiB: %s)\n' "$(printf '%s\n' "${shown[@]}" | mib)" "${shown[*]}"
printf 'PSS hidden, released     %6s MiB (KiB: %s)\n' "$(printf '%s\n' "${released[@]}" | mib)" "${released[*]}"
echo "$released_detail"
printf 'PSS started hidden       %6s MiB (KiB: %s)\n' "$(printf '%s\n' "${hidden[@]}" | mib)" "${hidden[*]}"
first_ms=$(printf '%s\n' "${first[@]}" | median)
again_ms=$(printf '%s\n' "${again[@]}" | median)
tray_ms=$(printf '%s\n' "${tray_shown[@]}" | median)
printf 'first paint, first launch %7.1f ms (ms: %s)\n' "$first_ms" "${first[*]}"
printf 'first paint, shown again  %7.1f ms (ms: %s)   ratio %.2f\n' "$again_ms" "${again[*]}" \
  "$(awk -v a="$again_ms" -v f="$first_ms" 'BEGIN {print a / f}')"
printf 'first paint, tray shows   %7.1f ms (ms: %s)   ratio %.2f\n' "$tray_ms" "${tray_shown[*]}" \
  "$(awk -v a="$tray_ms" -v f="$first_ms" 'BEGIN {print a / f}')"
printf 'first paint, shown after a start in the tray %7.1f ms (ms: %s)\n' \
  "$(printf '%s\n' "${hidden_shown[@]}" | median)" "${hidden_shown[*]}"
