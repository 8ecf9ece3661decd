#!/usr/bin/env bash
# The arrivals watch: last write to announcement (settle taken off) and the idle cost of watching a tree of
# 10,000 folders. Usage: bench/share_arrivals.sh [build folder] [samples] [folders]
set -euo pipefail
build=${1:-build}
bench="$build/bench/share_arrivals_bench"
[[ -x "$bench" ]] || { echo "build first: $bench is missing" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$bench" "${2:-15}" "${3:-10000}"
