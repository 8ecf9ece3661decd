#!/usr/bin/env bash
# A call's round trip through the page's two bridges in one run: the WebKitGTK view's message handler
# (bench/shell/bridge_probe) and the loopback page host in headless Chromium, natively (build/page_host) and
# under Wine (build-windows/page_host.exe). Each: p50 and p99 of one call at a time, after a warm-up.
# Usage: bench/page_host_bench.sh [BUILD_DIR] [WINDOWS_BUILD_DIR]   (starts Xvfb when there is no display)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
windows_build=${2:-build-windows}
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d)
wine_dir=/usr/lib/wine
cleanup() {
  [[ -n "${WINEPREFIX:-}" && -x $wine_dir/wineserver ]] && "$wine_dir/wineserver" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# Each host is a portable copy with a folder of its own: nothing of the user's is read or written.
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache https_proxy=http://127.0.0.1:9
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$scratch/native" "$scratch/windows"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
webkit=$("$build/bench/shell/bridge_probe" 2>/dev/null)
echo "webkitgtk    $(node -e 'const r = JSON.parse(process.argv[1]).round_trip_ms_immediate;
  console.log(`p50 ${r.p50.toFixed(3)} ms  p99 ${r.p99.toFixed(3)} ms`)' "$webkit")"

cp "$build/page_host" "$scratch/native/"
native=$(node bench/page-host-roundtrip.mjs "$scratch/native/page_host")
echo "host native  $(node -e 'const r = JSON.parse(process.argv[1]);
  console.log(`p50 ${r.p50_ms.toFixed(3)} ms  p99 ${r.p99_ms.toFixed(3)} ms`)' "$native")"

if [[ -x $wine_dir/wine64 && -f $windows_build/page_host.exe ]]; then
  export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  "$wine_dir/wineserver" -p
  "$wine_dir/wine64" wineboot --init >/dev/null 2>&1
  cp "$windows_build/page_host.exe" "$scratch/windows/"
  wine=$(node bench/page-host-roundtrip.mjs "$wine_dir/wine64" "$scratch/windows/page_host.exe")
  echo "host wine    $(node -e 'const r = JSON.parse(process.argv[1]);
    console.log(`p50 ${r.p50_ms.toFixed(3)} ms  p99 ${r.p99_ms.toFixed(3)} ms`)' "$wine")"
else
  echo "host wine    not measured: no Wine or no $windows_build/page_host.exe"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
