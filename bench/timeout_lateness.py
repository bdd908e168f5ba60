#!/usr/bin/env python3
"""How late a statement stopped by its timeout, or by Ctrl-C, returns: the
time from the deadline (or the signal) to the error, for statements that hold
millions of rows, or one huge list, when they are stopped.

The allowed lateness under a timeout is max(0.2 x timeout, 50 ms); Ctrl-C
should stop a statement within about 100 ms. What is printed per build,
statement and timeout: min and median over the rounds of the elapsed time and
of the lateness, in milliseconds, and the median peak resident memory of the
process that ran the statement. Each round runs every build in turn, each
statement in a fresh process (interleaved), so load on a shared machine falls
on all builds alike. Give one or more module directories:

    python3 bench/timeout_lateness.py build/release/lumora ../base/build/release/lumora

`--interrupt` sends SIGINT a second into each statement instead of setting a
timeout. This is a program that prints figures, not a test.
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time

# Each holds what it collected when stopped; 200 :L nodes, so a 3-way
# product is 8M rows.
STATEMENTS = [
    ("ORDER BY over a 3-way product", "MATCH (a:L), (b:L), (c:L) RETURN a.i AS x ORDER BY x"),
    ("ORDER BY, two columns", "MATCH (a:L), (b:L), (c:L) RETURN a.i AS x, b.i AS y ORDER BY x + y"),
    ("DISTINCT", "MATCH (a:L), (b:L), (c:L) RETURN DISTINCT a.i * 40000 + b.i * 200 + c.i AS s"),
    ("UNWIND then CREATE", "UNWIND range(1, 9000000) AS i CREATE (:W {i: i})"),
    ("SET over a product", "MATCH (a:L), (b:L), (c:L) SET a.x = b.i + c.i"),
    ("CREATE over a product", "MATCH (a:L), (b:L), (c:L) CREATE (:W {i: c.i})"),
    ("RETURN of a 3-way product", "MATCH (a:L), (b:L), (c:L) RETURN a.i AS x"),
    ("UNION ALL", "MATCH (a:L), (b:L), (c:L) RETURN a.i AS x UNION ALL MATCH (a:L), (b:L) RETURN a.i AS x"),
    ("UNION", "MATCH (a:L), (b:L), (c:L) RETURN a.i * 40000 + b.i * 200 + c.i AS x "
              "UNION MATCH (a:L) RETURN a.i AS x"),
    ("OPTIONAL MATCH", "MATCH (a:L), (b:L) OPTIONAL MATCH (c:L) WHERE c.i > a.i RETURN a.i AS x, c.i AS y"),
    ("collect", "MATCH (a:L), (b:L), (c:L) RETURN collect(a.i) AS l"),
    ("collect of strings", "MATCH (a:L), (b:L), (c:L) RETURN collect(toString(a.i)) AS l"),
    ("list doubling", "WITH [0] AS l " + "WITH l + l AS l " * 32 + "RETURN size(l) AS n"),
    ("WITH then ORDER BY", "MATCH (a:L), (b:L), (c:L) WITH a, b, c RETURN c.i AS x ORDER BY x"),
]

CHILD = r"""
import json, os, resource, signal, sys, time
import lumora
cypher, timeouts, interrupt = json.loads(sys.argv[1])
db = lumora.Database.in_memory()
db.execute("UNWIND range(1, 200) AS i CREATE (:L {i: i})")
out = {}
if interrupt:
    timeouts = [None]
    signal.signal(signal.SIGINT, signal.default_int_handler)  # whatever the parent left
for timeout_ms in timeouts:
    if interrupt:
        print("running", flush=True)
    t = time.perf_counter()
    try:
        db.execute(cypher, timeout_ms=timeout_ms)
        stopped = False
    except (lumora.Error, KeyboardInterrupt, MemoryError) as e:
        stopped = type(e).__name__
    elapsed = (time.perf_counter() - t) * 1e3
    ended = time.time()
    db.execute("RETURN 1 AS one")
    out[str(timeout_ms or 1000)] = [elapsed, stopped, ended]
out["rss_mb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps(out))
"""


def run_once(module_dir, cypher, timeouts, interrupt):
    env = dict(os.environ, PYTHONPATH=module_dir)
    args = json.dumps([cypher, timeouts, interrupt])
    child = subprocess.Popen([sys.executable, "-c", CHILD, args], env=env, stdout=subprocess.PIPE, text=True)
    sent = None
    if interrupt:
        # The statement holds the interpreter lock: the signal comes from here, not from a thread of the child.
        assert child.stdout.readline().strip() == "running"
        time.sleep(1.0)
        sent = time.time()
        child.send_signal(signal.SIGINT)
    out = json.loads(child.stdout.read())
    assert child.wait() == 0
    if sent is not None:
        # Elapsed from the signal rather than from the start: the lateness is then its excess over 1000.
        elapsed, stopped, ended = out["1000"]
        out["1000"] = [1000 + (ended - sent) * 1e3, stopped, ended]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("modules", nargs="+", help="directories holding a build's module")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--timeouts", default="1000", help="comma-separated timeouts in ms")
    parser.add_argument("--interrupt", action="store_true", help="SIGINT after 1 s instead of a timeout")
    parser.add_argument("--only", default="", help="run only statements whose name contains this")
    args = parser.parse_args()
    timeouts = [1000] if args.interrupt else [int(t) for t in args.timeouts.split(",")]
    statements = [(name, cypher) for name, cypher in STATEMENTS if args.only in name]

    runs = {m: {} for m in args.modules}
    for _ in range(args.rounds):
        for name, cypher in statements:
            for module_dir in args.modules:
                for key, value in run_once(module_dir, cypher, timeouts, args.interrupt).items():
                    runs[module_dir].setdefault(f"{name}|{key}", []).append(value)

    stop = "SIGINT at 1000 ms" if args.interrupt else "timeout"
    print(f"{args.rounds} rounds; {stop}; load average {os.getloadavg()[0]:.1f}; milliseconds, min / median")
    print(f"{'statement':30s} {'timeout':>7s} {'bound':>6s} {'elapsed':>15s} {'late':>13s} {'peak MB':>8s}  build")
    for name, _ in statements:
        for timeout_ms in timeouts:
            bound = 1100 if args.interrupt else max(1.2 * timeout_ms, timeout_ms + 50)
            for module_dir in args.modules:
                values = runs[module_dir][f"{name}|{timeout_ms}"]
                rss = statistics.median(runs[module_dir][f"{name}|rss_mb"])
                elapsed = [v[0] for v in values]
                late = [e - timeout_ms for e in elapsed]
                ends = sorted({str(v[1]) for v in values if v[1]})
                note = "" if all(v[1] for v in values) else "  (finished before the stop)"
                print(f"{name:30s} {timeout_ms:7d} {bound:6.0f} {min(elapsed):7.0f} /{statistics.median(elapsed):6.0f} "
                      f"{min(late):6.0f} /{statistics.median(late):5.0f} {rss:8.0f}  {module_dir} "
                      f"{','.join(ends)}{note}")


if __name__ == "__main__":
    main()
