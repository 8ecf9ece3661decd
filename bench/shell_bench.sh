#!/usr/bin/env bash
# Figures of the window program beside WebKitGTK's own MiniBrowser showing the same page:
#   launch to the first painted page, and the memory (PSS) of all their processes once the page has settled;
#   the page bridge's round trip, burst and event flood; how long a second launch takes to hand over.
# Usage: bench/shell_bench.sh [BUILD_DIR] [RUNS]   (starts Xvfb and a private D-Bus when there is no display)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

program=$build/tarvel-gui
probe=$build/bench/shell/screen_probe
bridge=$build/bench/shell/bridge_probe
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
page_dir=$(sed -n 's/^TARVEL_EMBEDDED_PAGE_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
port=$((20000 + RANDOM % 20000))

scratch=$(mktemp -d)
server=
main_shell=$BASHPID
cleanup() {
  [[ $BASHPID == "$main_shell" ]] || return 0 # command substitutions run the trap too
  [[ -n "$server" ]] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

source bench/shell_lib.sh

measure() {
  local label=$1 colour=$2
  shift 2
  local paints=() pss=() counts=()
  for ((i = 0; i < runs; i++)); do
    local result ms pid
    result=$("$probe" paint "$colour" 30000 -- "$@") || { echo "$label: no paint ($result)" >&2; return 1; }
    ms=${result% *}
    pid=${result#* }
    sleep 8 # settled
    pss+=("$(pss_kib "$pid")")
    counts+=("$(tree_of "$pid" | wc -l)")
    paints+=("$ms")
    end_tree "$pid"
  done
  printf '%-12s first paint %7.1f ms (median of %d: %s)   PSS %6.1f MiB (median: %s KiB)   processes %s\n' \
    "$label" "$(printf '%s\n' "${paints[@]}" | median)" "$runs" "${paints[*]}" \
    "$(printf '%s\n' "${pss[@]}" | median | awk '{print $1 / 1024}')" "${pss[*]}" "${counts[0]}"
}

echo "page: $page_dir"
colour=$(settled_colour "$program")
echo "tarvel-gui settled colour at the centre: #$colour"
measure tarvel-gui "$colour" "$program"

if [[ -x "$minibrowser" ]]; then
  "$probe" serve "$page_dir" "$port" &
  server=$!
  sleep 0.5
  url="http://127.0.0.1:$port/index.html"
  mini_colour=$(settled_colour "$minibrowser" "$url")
  echo "MiniBrowser settled colour at the centre: #$mini_colour"
  measure MiniBrowser "$mini_colour" "$minibrowser" "$url"
else
  echo "MiniBrowser not found at $minibrowser"
fi

# A second launch while the first runs: from its start until it has handed over and ended.
"$program" >/dev/null 2>&1 &
first=$!
sleep 4
handovers=()
for ((i = 0; i < 10; i++)); do
  start=$(date +%s%N)
  "$program" >/dev/null 2>&1
  handovers+=("$(((($(date +%s%N) - start)) / 1000))")
done
end_tree "$first"
printf 'hand-over    second launch ends after %.2f ms (median of 10: %s µs)\n' \
  "$(printf '%s\n' "${handovers[@]}" | median | awk '{print $1 / 1000}')" "${handovers[*]}"

echo "bridge       $("$bridge" 2>/dev/null)"
