#!/usr/bin/env bash
# Update installer download from loopback, measured on the real program (tarvel-invoke): resident memory
# growth while a big installer is streamed to its temporary file and hashed, that is the peak of the
# download run minus the peak of a run that downloads nothing. The signature is left empty, so the command
# downloads everything, then answers SIGNATURE_MISSING and removes the file: no key is needed.
# Usage: bench/update_install.sh [SIZE_MIB [ROUNDS]]   (defaults 256 and 3; expects a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-256}
rounds=${2:-3}
build=${BUILD_DIR:-build}
invoke="$build/tarvel-invoke"
server_program="$build/tests/fixtures/release_server"
for needed in "$invoke" "$server_program" /usr/bin/time; do
  [[ -x "$needed" ]] || { echo "missing $needed (build first)" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Random bytes: nothing along the way can make a zero-filled file cheaper than a real installer.
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/installer"
"$server_program" "$work/installer" v9.9.9 >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
port=$(head -1 "$work/port")

mkdir -p "$work/app/data" "$work/tmp"
cp "$invoke" "$work/app/tarvel-gui"
offline=(env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY -u https_proxy -u HTTPS_PROXY TMPDIR="$work/tmp")

run_program() {  # $1: request line; prints the peak resident KiB
  echo "$1" >"$work/request"
  "${offline[@]}" /usr/bin/time -f "%M" -o "$work/time" "$work/app/tarvel-gui" <"$work/request" >"$work/out"
  cat "$work/time"
}

idle_kib=$(run_program '{"id":1,"cmd":"get_package_type","args":{}}')
request="{\"id\":1,\"cmd\":\"download_and_install_update\",\"args\":{\"url\":\"http://127.0.0.1:$port/asset\",\"signature\":\"\",\"version\":\"9.9.9\"}}"
peak_kib=0
for _ in $(seq "$rounds"); do
  kib=$(run_program "$request")
  grep -q '"error":"SIGNATURE_MISSING"' "$work/out" || { echo "unexpected answer: $(grep '"id"' "$work/out")" >&2; exit 1; }
  last=$(grep '"update-download-progress"' "$work/out" | tail -1)
  [[ "$last" == *"\"downloaded\":$((size_mib * 1024 * 1024))"* ]] || { echo "incomplete download: $last" >&2; exit 1; }
  [[ -z "$(ls -A "$work/tmp")" ]] || { echo "the temporary installer was left behind" >&2; exit 1; }
  ((kib > peak_kib)) && peak_kib=$kib
done

awk -v mib="$size_mib" -v idle="$idle_kib" -v peak="$peak_kib" -v rounds="$rounds" 'BEGIN {
  printf "installer                 %d MiB, %d rounds\n", mib, rounds
  printf "resident memory growth    %.1f MiB (peak %.1f MiB, idle peak %.1f MiB; limit 16 MiB)\n", (peak - idle) / 1024, peak / 1024, idle / 1024
}'
