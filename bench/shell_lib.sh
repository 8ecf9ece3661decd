# Helpers of the window-program measurements (sourced by bench/shell_bench.sh and bench/view_release.sh);
# they expect $probe, the screen probe.

tree_of() { # a process and all its descendants
  local pid=$1
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do tree_of "$child"; done
}
pss_kib() {
  local total=0
  for pid in $(tree_of "$1"); do
    local pss
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}
pss_by_process() { # "PSS-KiB program" for a process and each descendant
  for pid in $(tree_of "$1"); do
    printf '%8s KiB  %s\n' "$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)" \
      "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-60)"
  done
}
end_tree() {
  local pids
  pids=$(tree_of "$1")
  kill $pids 2>/dev/null || true
  sleep 1
  kill -9 $pids 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# The colour the settled page shows at the centre of the screen, found once per program after a long wait
# (a window may show its toolkit's background for a while before the page paints into it).
settled_colour() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 12
  "$probe" dominant
  end_tree "$pid"
}

