#!/usr/bin/env bash
# Instructions for one QR image, counted by callgrind: our generate_qr (bench/qr_png_probe) beside
# `qrencode -t PNG` at the same module size (8 px), margin (4 modules) and level (M), for texts of 20, 60 and
# 200 characters; every image is read back with zbarimg.
# "whole" counts the process from its first instruction; "main" only what main and the exit after it run (no loader,
# no static set-up: the C++ runtime alone costs about 2 M here). Several build folders may be given (e.g. before and after a change): they are measured side by side.
# Usage: bench/qr_instructions.sh [BUILD_DIR...]   (qrencode comes from Debian's qrencode package)
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("$@")
((${#builds[@]})) || builds=(build)
for build in "${builds[@]}"; do
  [[ -x "$build/bench/qr_png_probe" ]] || { echo "build first: $build/bench/qr_png_probe is missing" >&2; exit 1; }
done
command -v qrencode >/dev/null || { echo "qrencode is missing (apt-get install qrencode)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

repeat_to() { # PATTERN SIZE
  local text=
  while ((${#text} < $2)); do text+=$1; done
  printf '%s' "${text:0:$2}"
}
base="http://192.168.100.200:8080/"
texts=("http://192.168.1.20/" "$base$(repeat_to k3v9x2m7 32)" "$base$(repeat_to k3v9x2m7 172)")

# instructions OUT_PNG_OR_DASH TOGGLE -- COMMAND...: callgrind's total, the program's standard output to OUT
instructions() {
  local out=$1 toggle=$2
  shift 3
  local options=(--tool=callgrind --callgrind-out-file="$scratch/callgrind.out")
  [[ -n "$toggle" ]] && options+=(--toggle-collect="$toggle")
  valgrind "${options[@]}" "$@" >"$out" 2>/dev/null
  sed -n 's/^summary: //p' "$scratch/callgrind.out"
}

readable() { # PNG TEXT
  [[ "$(zbarimg --nodbus --raw -q -Sbinary "$1")" == "$2" ]] && echo yes || echo NO
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-36s %6s %12s %12s %9s %8s\n' program chars whole main png_bytes zbar
for text in "${texts[@]}"; do
  png=$scratch/qrencode.png
  whole=$(instructions /dev/null "" -- qrencode -s 8 -m 4 -l M -t PNG -o "$png" "$text")
  main=$(instructions /dev/null "__libc_start_main*" -- qrencode -s 8 -m 4 -l M -t PNG -o "$png" "$text")
  printf '%-36s %6d %12d %12d %9d %8s\n' qrencode "${#text}" "$whole" "$main" "$(stat -c %s "$png")" \
    "$(readable "$png" "$text")"
  for build in "${builds[@]}"; do
    probe=$build/bench/qr_png_probe
    whole=$(instructions "$scratch/url" "" -- "$probe" "$text")
    main=$(instructions "$scratch/url" "__libc_start_main*" -- "$probe" "$text")
    sed 's/^data:image\/png;base64,//' "$scratch/url" | base64 -d >"$png"
    printf '%-36s %6d %12d %12d %9d %8s\n' "generate_qr ($build)" "${#text}" "$whole" "$main" \
      "$(stat -c %s "$png")" "$(readable "$png" "$text")"
  done
done
