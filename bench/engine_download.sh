#!/usr/bin/env bash
# Engine download of a big asset from loopback, measured on the real program (tarvel-invoke):
#   - resident memory: peak of a download run minus peak of a run that downloads nothing;
#   - throughput: asset size over the download run's wall time, against `curl -o` on the same file.
# Usage: bench/engine_download.sh [SIZE_MIB [ROUNDS]]   (defaults 512 and 5; expects a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-512}
rounds=${2:-5}
build=${BUILD_DIR:-build}
invoke="$build/tarvel-invoke"
server_program="$build/tests/fixtures/release_server"
for needed in "$invoke" "$server_program" /usr/bin/time curl; do
  [[ -x "$needed" ]] || command -v "$needed" >/dev/null || { echo "missing $needed (build first)" >&2; exit 1; }
done

source bench/release_server_lib.sh

truncate -s "${size_mib}M" "$work/asset"
# The release publishes the asset's digest, as releases do now, so the download checks it.
digest=$(sha256sum "$work/asset" | cut -d' ' -f1)
start_release_server "$work/asset" v9.9.9 "$digest"
port=$release_port

# A portable copy whose stored mirror is the loopback server; the API host is reached through a proxy
# address where nothing listens, so no request leaves the machine.
mkdir -p "$work/app/data"
cp "$invoke" "$work/app/tarvel-gui"
printf '{"path":"","port":8080,"interfaces":"0.0.0.0","upload":false,"mkdir":false,"color_scheme":"squirrel","title":"tarvel","compress":"","hidden":false,"github_proxy":"http://127.0.0.1:%s/"}' \
  "$port" >"$work/app/data/config.json"
offline=(env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1)

run_program() {  # $1: command name; prints "peak_kib seconds"
  echo "{\"id\":1,\"cmd\":\"$1\",\"args\":{}}" >"$work/request"
  "${offline[@]}" /usr/bin/time -f "%M %e" -o "$work/time" "$work/app/tarvel-gui" <"$work/request" >"$work/out"
  cat "$work/time"
}

read -r idle_kib _ < <(run_program get_package_type)
# Rounds alternate the program and curl, so both see the same machine; the best round of each is compared,
# since other work on a shared machine only ever slows a round down.
peak_kib=0
ours=()
theirs=()
events=0
for _ in $(seq "$rounds"); do
  rm -rf "$work/app/data/bin"
  read -r kib seconds < <(run_program download_engine)
  grep -q '"ok"' "$work/out" || { echo "download failed: $(grep '"id"' "$work/out")" >&2; exit 1; }
  cmp -s "$work/asset" "$work/app/data/bin/tarvel" || { echo "downloaded engine differs from the asset" >&2; exit 1; }
  events=$(grep -c '"download-progress"' "$work/out")
  ((kib > peak_kib)) && peak_kib=$kib
  ours+=("$seconds")
  theirs+=("$( { /usr/bin/time -f "%e" curl -s -o "$work/curl-copy" "http://127.0.0.1:$port/asset"; } 2>&1 )")
  rm -f "$work/curl-copy"
done

awk -v mib="$size_mib" -v idle="$idle_kib" -v peak="$peak_kib" -v ours="${ours[*]}" -v theirs="${theirs[*]}" \
  -v events="$events" 'function best(list,   n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m < 0.01 ? 0.01 : m }
  function median(list,   n, a, i, j, t) { n = split(list, a, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }; t = a[int((n + 1) / 2)]; return t < 0.01 ? 0.01 : t }
  BEGIN {
    printf "asset                     %d MiB, %d rounds, %d progress events a download\n", mib, split(ours, x, " "), events
    printf "resident memory growth    %.1f MiB (peak %.1f MiB, idle peak %.1f MiB; limit 16 MiB)\n", (peak - idle) / 1024, peak / 1024, idle / 1024
    printf "tarvel-invoke             best %.2f s (%.0f MiB/s), median %.2f s   [%s]\n", best(ours), mib / best(ours), median(ours), ours
    printf "curl -o                   best %.2f s (%.0f MiB/s), median %.2f s   [%s]\n", best(theirs), mib / best(theirs), median(theirs), theirs
    printf "throughput ratio          %.2f best, %.2f median (at least 0.8 wanted)\n", best(theirs) / best(ours), median(theirs) / median(ours)
  }'
