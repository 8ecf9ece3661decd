#!/usr/bin/python3
"""The page bridge's figures for one or more builds, measured side by side: the builds' bridge probes run in
turn, round after round, so a change in the machine's load falls on all of them alike.

Per build, the medians over the rounds of: a command's round trip (p50 and p99 of 3000 calls one after another,
timed in the program) for an immediate command and one answered on the worker pool, and the calls per second of
a burst of 5000 pool calls at once.

Usage: bench/bridge_bench.py [--rounds N] [BUILD_DIR...]   (starts Xvfb and a private D-Bus when there is no display)
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run_probe(build):
    probe = os.path.join(build, "bench", "shell", "bridge_probe")
    output = subprocess.run([probe], capture_output=True, text=True, timeout=300).stdout.strip()
    return json.loads(output.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("builds", nargs="*", default=["build"])
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--",
                               sys.argv[0], *sys.argv[1:]])
    with open("/proc/loadavg") as loadavg:
        load_before = " ".join(loadavg.read().split()[:3])
    runs = {build: [] for build in options.builds}
    for round_number in range(options.rounds):
        for build in options.builds:
            result = run_probe(build)
            runs[build].append(result)
            print(f"round {round_number + 1} {build}: {json.dumps(result)}", file=sys.stderr)
    with open("/proc/loadavg") as loadavg:
        load_after = " ".join(loadavg.read().split()[:3])
    print(f"load average before: {load_before}   after: {load_after}   rounds: {options.rounds}")
    print(f"{'build':<36} {'imm p50':>8} {'imm p99':>8} {'pool p50':>9} {'pool p99':>9} {'p50 x':>6} {'p99 x':>6}"
          f" {'burst/s':>9}")
    for build, results in runs.items():
        def median(pick):
            return statistics.median(pick(result) for result in results)
        immediate_p50 = median(lambda r: r["round_trip_ms_immediate"]["p50"])
        immediate_p99 = median(lambda r: r["round_trip_ms_immediate"]["p99"])
        pool_p50 = median(lambda r: r["round_trip_ms_pool"]["p50"])
        pool_p99 = median(lambda r: r["round_trip_ms_pool"]["p99"])
        burst = median(lambda r: r["burst_calls_per_second"])
        print(f"{build:<36} {immediate_p50:8.3f} {immediate_p99:8.3f} {pool_p50:9.3f} {pool_p99:9.3f}"
              f" {pool_p50 / immediate_p50:6.2f} {pool_p99 / immediate_p99:6.2f} {burst:9.0f}")


if __name__ == "__main__":
    main()
