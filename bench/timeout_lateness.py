#!/usr/bin/env python3
"""How late a statement stopped by its timeout returns: the time from the
call to the timeout error, minus the timeout, for statements that collect
millions of working rows before the stop.

The allowed lateness is max(0.2 x timeout, 50 ms). What is printed per build,
statement and timeout: min and median over the rounds of the elapsed time and
of the lateness, in milliseconds. Each round runs every build in turn in one
fresh process (interleaved), so load on a shared machine falls on all builds
alike. Give one or more module directories:

    python3 bench/timeout_lateness.py build/release/lumora ../base/build/release/lumora

This is a program that prints figures, not a test.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

STATEMENTS = [
    # 200 :L nodes: 8M rows are collected before the sort can begin.
    ("ORDER BY over a 3-way product", "MATCH (a:L), (b:L), (c:L) RETURN a.i AS x ORDER BY x"),
    ("UNWIND then CREATE", "UNWIND range(1, 9000000) AS i CREATE (:W {i: i})"),
]

CHILD = r"""
import json, sys, time
import lumora
statements, timeouts = json.loads(sys.argv[1])
db = lumora.Database.in_memory()
db.execute("UNWIND range(1, 200) AS i CREATE (:L {i: i})")
out = {}
for name, cypher in statements:
    for timeout_ms in timeouts:
        t = time.perf_counter()
        try:
            db.execute(cypher, timeout_ms=timeout_ms)
            stopped = False
        except lumora.Error:
            stopped = True
        elapsed = (time.perf_counter() - t) * 1e3
        out[f"{name}|{timeout_ms}"] = [elapsed, stopped]
print(json.dumps(out))
"""


def run_once(module_dir, timeouts):
    env = dict(os.environ, PYTHONPATH=module_dir)
    args = json.dumps([STATEMENTS, timeouts])
    done = subprocess.run([sys.executable, "-c", CHILD, args], env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("modules", nargs="+", help="directories holding a build's module")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--timeouts", default="500,1000", help="comma-separated timeouts in ms")
    args = parser.parse_args()
    timeouts = [int(t) for t in args.timeouts.split(",")]

    runs = {m: {} for m in args.modules}
    for _ in range(args.rounds):
        for module_dir in args.modules:
            for key, value in run_once(module_dir, timeouts).items():
                runs[module_dir].setdefault(key, []).append(value)

    print(f"{args.rounds} rounds; load average {os.getloadavg()[0]:.1f}; milliseconds, min / median")
    print(f"{'statement':32s} {'timeout':>7s} {'bound':>6s} {'elapsed':>15s} {'late':>13s}  build")
    for name, _ in STATEMENTS:
        for timeout_ms in timeouts:
            bound = max(1.2 * timeout_ms, timeout_ms + 50)
            for module_dir in args.modules:
                values = runs[module_dir][f"{name}|{timeout_ms}"]
                elapsed = [e for e, _ in values]
                late = [e - timeout_ms for e in elapsed]
                note = "" if all(stopped for _, stopped in values) else "  (finished before the timeout)"
                print(f"{name:32s} {timeout_ms:7d} {bound:6.0f} {min(elapsed):7.0f} /{statistics.median(elapsed):6.0f} "
                      f"{min(late):6.0f} /{statistics.median(late):5.0f}  {module_dir}{note}")


if __name__ == "__main__":
    main()
