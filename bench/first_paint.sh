#!/usr/bin/env bash
# The window program's first paint and settled memory beside the floor of its architecture (bench/shell's
# blank_host: the same toolkit set-up, window, page view settings and page engine settings in the environment,
# its script engine without the JIT as in the program; a blank page of the settled page's colour), measured side
# by side: each round launches the floor and then every given build, in turn, so a change in the machine's load
# falls on all of them alike.
#   first paint: from launch until the centre of the screen shows the page's settled colour
#   PSS, USS: of the program and all its processes, 8 s after the first paint, from the samples taken while no other
#     process mapped the page engine's library: pages of it that another process also maps count as shared, which
#     takes 40-50 MiB off the floor and the program alike (samples taken then are counted and left out)
# With --static FILE (repeatable), also a static copy of the first screen in the floor's host, labelled by its file
# name (bench/first-screen-snapshot.mjs makes one): what drawing the first screen costs without the code that
# builds it.
# Usage: bench/first_paint.sh [--runs N] [--static FILE] [BUILD_DIR...]   (the floor and the probe come from the
# last build; starts Xvfb and a private D-Bus when there is no display)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
statics=()
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --runs) runs=$2 ;;
    --static) statics+=("$(realpath "$2")") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
builds=("$@")
((${#builds[@]})) || builds=(build)
if [[ -z "${DISPLAY:-}" ]]; then
  static_options=()
  for file in "${statics[@]}"; do static_options+=(--static "$file"); done
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" --runs "$runs" "${static_options[@]}" \
    "${builds[@]}"
fi
probe=${builds[-1]}/bench/shell/screen_probe
floor=${builds[-1]}/bench/shell/blank_host
for build in "${builds[@]}"; do
  [[ -x "$build/tarvel-gui" ]] || { echo "build first: $build/tarvel-gui is missing" >&2; exit 1; }
done

scratch=$(mktemp -d)
main_shell=$BASHPID
cleanup() {
  [[ $BASHPID == "$main_shell" ]] || return 0 # command substitutions run the trap too
  rm -rf "$scratch"
}
trap cleanup EXIT
# Nothing leaves the machine: the program's downloads meet a closed loopback port.
export https_proxy=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

source bench/shell_lib.sh

uss_kib() {
  local total=0
  for pid in $(tree_of "$1"); do
    local uss
    uss=$(awk '/^Private_(Clean|Dirty):/ {sum += $2} END {print sum + 0}' "/proc/$pid/smaps_rollup" 2>/dev/null ||
      echo 0)
    total=$((total + ${uss:-0}))
  done
  echo "$total"
}

# Processes outside the tree of $1 that map the page engine's library.
others_mapping_engine() {
  local tree=" $(tree_of "$1" | tr '\n' ' ') " count=0
  for maps in /proc/[0-9]*/maps; do
    local pid=${maps#/proc/}
    pid=${pid%/maps}
    [[ $tree == *" $pid "* ]] && continue
    grep -q libwebkit2gtk "$maps" 2>/dev/null && count=$((count + 1))
  done
  echo "$count"
}

colour=$(settled_colour "${builds[0]}/tarvel-gui")
echo "settled colour at the centre: #$colour"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

labels=(floor)
for file in "${statics[@]}"; do labels+=("$(basename "$file")"); done
labels+=("${builds[@]}")
declare -A paints pss uss shared
one_run() { # LABEL PROGRAM...
  local label=$1 result pid
  shift
  result=$("$probe" paint "$colour" 30000 -- "$@") || { echo "$label: no paint ($result)" >&2; return 1; }
  pid=${result#* }
  paints[$label]+="${result% *} "
  sleep 8 # settled
  if (($(others_mapping_engine "$pid") > 0)); then
    shared[$label]=$((${shared[$label]:-0} + 1))
  else
    pss[$label]+="$(pss_kib "$pid") "
    uss[$label]+="$(uss_kib "$pid") "
  fi
  end_tree "$pid"
}
for ((i = 0; i < runs; i++)); do
  one_run floor "$floor" "$colour"
  for file in "${statics[@]}"; do one_run "$(basename "$file")" "$floor" --page "$file"; done
  for build in "${builds[@]}"; do
    rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" # every launch is a first one
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    one_run "$build" "$build/tarvel-gui"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs"

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
mib_of() { [[ -n "$1" ]] && awk "BEGIN {printf \"%.1f\", $(med "$1") / 1024}" || echo none; }
floor_paint=$(med "${paints[floor]}")
floor_uss=${uss[floor]:+$(med "${uss[floor]}")}
printf '%-36s %12s %8s %10s %10s %8s\n' program "first paint" "x floor" "PSS MiB" "USS MiB" "x floor"
for label in "${labels[@]}"; do
  paint=$(med "${paints[$label]}")
  ratio=none
  [[ -n "${uss[$label]:-}" && -n "$floor_uss" ]] && ratio=$(awk "BEGIN {printf \"%.2f\", $(med "${uss[$label]}") / $floor_uss}")
  printf '%-36s %9.1f ms %8.2f %10s %10s %8s\n' "$label" "$paint" "$(awk "BEGIN {print $paint / $floor_paint}")" \
    "$(mib_of "${pss[$label]:-}")" "$(mib_of "${uss[$label]:-}")" "$ratio"
  echo "  paints (ms): ${paints[$label]}" >&2
  echo "  USS (MiB): $(for kib in ${uss[$label]:-}; do printf '%.1f ' "$(awk "BEGIN {print $kib / 1024}")"; done)" \
    "(left out: ${shared[$label]:-0} taken while another process mapped the page engine)" >&2
done
