#!/usr/bin/env bash
# list_share_addresses with 20 interfaces: builds them in a private network namespace (needs root) and runs the
# benchmark there. Usage: bench/share_addresses.sh [build folder]
set -euo pipefail
build=${1:-build}
bench="$build/bench/share_addresses_bench"
[[ -x "$bench" ]] || { echo "build first: $bench is missing" >&2; exit 1; }
exec unshare -n bash -c '
  set -e
  ip link set lo up
  for i in $(seq 0 5); do
    ip link add "br-5e1f0c2d3a4$i" type bridge
    ip addr add "172.$((18 + i)).0.1/16" dev "br-5e1f0c2d3a4$i"
    ip link set "br-5e1f0c2d3a4$i" up
  done
  for i in $(seq 0 6); do
    ip link add "veth$i" type veth peer name "vpeer$i"
    ip addr add "192.168.$((70 + i)).2/24" dev "veth$i"
    ip addr add "2001:db8:$i::2/64" dev "veth$i" nodad
    ip link set "vpeer$i" up
    ip link set "veth$i" up
  done
  ip route add default via 192.168.70.1 dev veth0
  echo "interfaces besides lo: $(($(ip -o link | wc -l) - 1))"
  "$0" --benchmark_min_time=1
' "$bench"
