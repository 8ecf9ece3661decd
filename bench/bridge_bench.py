#!/usr/bin/python3
"""The page bridge's figures for one or more builds, measured side by side: the builds' bridge probes run in
turn, round after round, so a change in the machine's load falls on all of them alike.

Each round of a probe times 10000 calls one after another per path, an immediate command and one answered on the
worker pool, the two paths alternating in blocks of 500 (timed in the program), and nine bursts of 5000 calls at
once per path, also alternating. Per build: the medians over the rounds of p50, p99 and the pool's burst, with
their spread (lowest to highest round), and the pool's ratios to the immediate path of the same rounds.

Usage: bench/bridge_bench.py [--rounds N] [--cpus LIST] [BUILD_DIR...]
  --cpus 12-14   runs the probes (and the web processes they start) on those cores only, away from other work
(starts Xvfb and a private D-Bus when there is no display)
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def run_probe(build):
    probe = os.path.join(build, "bench", "shell", "bridge_probe")
    output = subprocess.run([probe], capture_output=True, text=True, timeout=300).stdout.strip()
    return json.loads(output.splitlines()[-1])


def figures(result):
    immediate, pool = result["round_trip_ms_immediate"], result["round_trip_ms_pool"]
    return {
        "imm p50": immediate["p50"], "imm p99": immediate["p99"], "pool p50": pool["p50"], "pool p99": pool["p99"],
        "p50 x": pool["p50"] / immediate["p50"], "p99 x": pool["p99"] / immediate["p99"],
        "burst/s": result["burst_calls_per_second"], "imm burst/s": result["burst_calls_per_second_immediate"],
    }


def report(build, results):
    rows = [figures(result) for result in results]
    print(build)
    for name in rows[0]:
        values = [row[name] for row in rows]
        shown = "{:9.0f}" if "burst" in name else "{:9.3f}"
        print(f"  {name:<12} median {shown.format(statistics.median(values))}"
              f"   spread {shown.format(min(values)).strip()} .. {shown.format(max(values)).strip()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--cpus", type=cpu_list)
    parser.add_argument("builds", nargs="*", default=["build"])
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--",
                               sys.argv[0], *sys.argv[1:]])
    if options.cpus:
        os.sched_setaffinity(0, options.cpus)
    cores = ",".join(str(cpu) for cpu in sorted(os.sched_getaffinity(0)))
    load_before = load_average()
    runs = {build: [] for build in options.builds}
    for round_number in range(options.rounds):
        for build in options.builds:
            result = run_probe(build)
            runs[build].append(result)
            print(f"round {round_number + 1} {build}: {json.dumps(result)}", file=sys.stderr)
    print(f"load average before: {load_before}   after: {load_average()}   rounds: {options.rounds}"
          f"   cores: {cores}   (round trips in ms)")
    for build, results in runs.items():
        report(build, results)


if __name__ == "__main__":
    main()
