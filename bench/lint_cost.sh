#!/usr/bin/env bash
# What the static checks cost CI: each one's wall time pinned to two cores (as on the CI machine), with the load
# average before each run. Expects a configured build in build/ (for clang-tidy's compile commands) and ui/'s
# packages installed.
# Usage: bench/lint_cost.sh [CORES]   (default 0,1: the cores taskset pins to)
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-0,1}

measure() {
  local name=$1
  shift
  local load start
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s.%N)
  taskset -c "$cores" "$@" >/dev/null 2>&1 || echo "$name: the check failed (its findings are not part of this figure)"
  echo "$name: $(echo "$(date +%s.%N) - $start" | bc) s on cores $cores (load average before: $load)"
}

measure clang-tidy scripts/tidy-check
measure eslint bash -c 'cd ui && npm run lint'
