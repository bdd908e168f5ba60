#!/usr/bin/env python3
"""Statements that stop early, and query_arrow as it streams.

Each case runs in a fresh process (so that its peak memory is its own) and
prints the seconds it took, for query_arrow also the seconds until query_arrow
returned and the rows per second into pyarrow, and the growth of the peak
resident memory. A program that prints figures, not a test.

    PYTHONPATH=build/release/lumora python3 bench/streaming_bench.py [--repeats N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

STOPPING = [
    ("WITH ... LIMIT over a million rows", "UNWIND range(1000000, 2000000) AS i WITH i LIMIT 3000 RETURN count(i) AS c",
     {}),
    ("10M-row UNWIND, max_rows 1000", "UNWIND range(1, 10000000) AS x RETURN x", {"max_rows": 1000}),
    ("4-way cartesian of 3,000 nodes, max_rows 100", "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a.id, b.id",
     {"max_rows": 100}),
]

EXPORTS = [
    ("UNWIND, 2 int columns, 3M rows", "UNWIND range(1, 3000000) AS i RETURN i AS a, i * 2 AS b"),
    ("MATCH, 4 properties, 300k nodes", "MATCH (p:P) RETURN p.id AS id, p.age AS age, p.name AS name, p.score AS s"),
]

CHILD = r"""
import json, resource, sys, time
import lumora
kind, cypher, options = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
def peak_mb(): return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
db = lumora.Database.in_memory()
if kind == "stop":
    db.execute("UNWIND range(1, 3000) AS i CREATE (:L {id: i})")
else:
    import pyarrow
    db.execute("UNWIND range(1, 300000) AS i CREATE (:P {id: i, age: i % 90, name: 'n' + toString(i), "
               "score: toFloat(i) / 3})")
base = peak_mb()
start = time.perf_counter()
first = None
rows = 0
try:
    if kind == "stop":
        db.execute(cypher, **options)
    else:
        result = db.query_arrow(cypher)
        first = time.perf_counter() - start
        rows = pyarrow.table(result).num_rows
    outcome = "ok"
except lumora.Error as error:
    outcome = str(error)[:60]
print(json.dumps({"s": time.perf_counter() - start, "first": first, "rows": rows,
                  "mb": peak_mb() - base, "outcome": outcome}))
"""


def run(kind, cypher, options, timeout):
    env = dict(os.environ)
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, kind, cypher, json.dumps(options)], capture_output=True,
                              text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        return {"s": float("nan"), "first": None, "rows": 0, "mb": float("nan"),
                "outcome": done.stderr.strip().splitlines()[-1][:60]}
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120, help="seconds before a case counts as not finishing")
    args = parser.parse_args()
    print(f"{'case':48} | {'median s':>9} | {'first s':>8} | {'M rows/s':>8} | {'peak +MB':>8} | outcome")
    cases = [("stop", name, cypher, options) for name, cypher, options in STOPPING]
    cases += [("export", name, cypher, {}) for name, cypher in EXPORTS]
    for kind, name, cypher, options in cases:
        runs = [run(kind, cypher, options, args.timeout) for _ in range(args.repeats)]
        if any(r is None for r in runs):
            print(f"{name:48} | {'>' + str(int(args.timeout)):>9} |")
            continue
        median = statistics.median(r["s"] for r in runs)
        first = statistics.median(r["first"] for r in runs) if runs[0]["first"] is not None else None
        rate = runs[0]["rows"] / median / 1e6 if runs[0]["rows"] else None
        mb = statistics.median(r["mb"] for r in runs)
        first_text = "" if first is None else f"{first:.3f}"
        rate_text = "" if rate is None else f"{rate:.2f}"
        print(f"{name:48} | {median:9.3f} | {first_text:>8} | {rate_text:>8} | {mb:8.0f} | {runs[0]['outcome']}")


if __name__ == "__main__":
    main()
