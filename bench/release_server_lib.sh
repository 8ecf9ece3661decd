# The loopback release server of the download measurements (sourced by bench/engine_download.sh and
# bench/update_install.sh, which set $server_program): a scratch folder $work, removed with the server on exit.

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Serves FILE as the asset of release TAG, with its DIGEST when given; sets $release_port.
start_release_server() {
  "$server_program" "$@" >"$work/port" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  release_port=$(head -1 "$work/port")
}
