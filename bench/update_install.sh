#!/usr/bin/env bash
# Signed update install from loopback, on both roads (the core's command and the window shell's updater):
# resident memory growth while a big installer is streamed to its temporary file, hashed, verified with a
# real minisign signature from a throw-away key, and started. The installer is a script that ends at once,
# padded with random bytes to the size asked for.
# Usage: bench/update_install.sh [SIZE_MIB [ROUNDS]]   (defaults 256 and 3; expects a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-256}
rounds=${2:-3}
build=${BUILD_DIR:-build}
probe="$build/bench/shell/update_install_probe"
server_program="$build/tests/fixtures/release_server"
for needed in "$probe" "$server_program" /usr/bin/minisign; do
  [[ -x "$needed" ]] || { echo "missing $needed (build first; minisign comes with scripts/bootstrap)" >&2; exit 1; }
done

source bench/release_server_lib.sh

# Random bytes: nothing along the way can make a zero-filled file cheaper than a real installer.
{
  printf '#!/bin/sh\nexit 0\n'
  head -c "$((size_mib * 1024 * 1024 - 17))" /dev/urandom
} >"$work/installer"
size=$(stat -c %s "$work/installer")
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/installer" -x "$work/installer.minisig" >/dev/null
pubkey=$(base64 -w0 "$work/key.pub")
signature=$(base64 -w0 "$work/installer.minisig")

start_release_server "$work/installer" v9.9.9
url="http://127.0.0.1:$release_port/asset"

mkdir -p "$work/tmp"
offline=(env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY -u https_proxy -u HTTPS_PROXY TMPDIR="$work/tmp")

declare -A peak_kib=([core]=0 [shell]=0)
for _ in $(seq "$rounds"); do
  for road in core shell; do
    read -r _ answer bytes growth < <("${offline[@]}" "$probe" "$road" "$url" "$signature" "$pubkey" "$work" || true)
    [[ "$answer" == ok ]] || { echo "$road: the install answered ${answer:-nothing}" >&2; exit 1; }
    ((bytes == size)) || { echo "$road: $bytes of $size bytes reported" >&2; exit 1; }
    ((growth > peak_kib[$road])) && peak_kib[$road]=$growth
    # The started installer keeps its file; it has ended by now or soon will.
    sleep 0.2
    rm -f "$work"/tmp/tarvel-update-*
  done
done

for road in core shell; do
  awk -v road="$road" -v mib="$size_mib" -v kib="${peak_kib[$road]}" -v rounds="$rounds" 'BEGIN {
    printf "%-6s installer %d MiB, signed and started, %d rounds: resident memory growth %.1f MiB (limit 16 MiB)\n",
      road, mib, rounds, kib / 1024
  }'
done
