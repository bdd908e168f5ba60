#!/usr/bin/env python3
"""Peak memory of a large result, by the way it is read.

For each result size, a database file of that many nodes (:N {i, s, f}) is
made once, then every way of reading `MATCH (n:N) RETURN n.i AS i, n.s AS s`
(and the same ORDER BY n.i DESC where the call takes it), and of the three
columns i, s, f, runs in a fresh process,
which prints its peak resident memory: after opening the database, and after
the call with the whole result still held (a list of dicts, a pyarrow
table; nothing for the stream and the batch reader, which keep no row).
A program that prints figures, not a test.

    PYTHONPATH=build/release/lumora python3 bench/result_memory.py [--rows 1000000 5000000] [--dir DIR]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

PLAIN = "MATCH (n:N) RETURN n.i AS i, n.s AS s"
ORDERED = PLAIN + " ORDER BY n.i DESC"
PLAIN3 = "MATCH (n:N) RETURN n.i AS i, n.s AS s, n.f AS f"
ORDERED3 = PLAIN3 + " ORDER BY n.i DESC"

# (name, statement, how the result is read)
CASES = [
    ("execute()", PLAIN, "execute"),
    ("execute() ORDER BY", ORDERED, "execute"),
    ("execute_streaming", PLAIN, "streaming"),
    ("query_arrow, batch by batch (cursor)", PLAIN, "batches"),
    ("query_arrow -> pyarrow.table", PLAIN, "table"),
    ("query_arrow ORDER BY -> pyarrow.table", ORDERED, "table"),
    ("3 cols: execute() ORDER BY", ORDERED3, "execute"),
    ("3 cols: execute_streaming (no ORDER BY)", PLAIN3, "streaming"),
    ("3 cols: query_arrow ORDER BY, batch by batch", ORDERED3, "batches"),
    ("3 cols: query_arrow ORDER BY -> pyarrow.table", ORDERED3, "table"),
]

MAKE = r"""
import sys
import lumora
path, count = sys.argv[1], int(sys.argv[2])
db = lumora.Database.open(path)
db.execute("BEGIN")
for start in range(0, count, 100_000):
    db.execute("UNWIND range($a, $b) AS k CREATE (:N {i: k, s: 'name-' + toString(k), f: k * 0.5})",
               {"a": start, "b": min(start + 100_000, count) - 1})
db.execute("COMMIT")
"""

CHILD = r"""
import json, resource, sys, time
import lumora
path, cypher, how = sys.argv[1], sys.argv[2], sys.argv[3]
def peak_mb(): return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
if how in ("batches", "table"):
    import pyarrow
db = lumora.Database.open(path)
db.execute("MATCH (n:N) RETURN count(n) AS c")  # the store's pages in the cache, as any reader has them
base = peak_mb()
start = time.perf_counter()
held = None
rows = 0
if how == "execute":
    held = db.execute(cypher)
    rows = len(held)
elif how == "streaming":
    def on_row(row):
        global rows
        rows += 1
    db.execute_streaming(cypher, on_row)
elif how == "batches":
    reader = pyarrow.RecordBatchReader.from_stream(db.query_arrow(cypher))
    for batch in reader:
        rows += batch.num_rows
else:
    held = pyarrow.table(db.query_arrow(cypher))
    rows = held.num_rows
print(json.dumps({"s": time.perf_counter() - start, "rows": rows, "base": base, "peak": peak_mb()}))
"""


def database(directory, count):
    path = os.path.join(directory, f"result_memory_3_{count}.db")
    if not os.path.exists(path):
        print(f"making {path} ...", file=sys.stderr)
        subprocess.run([sys.executable, "-c", MAKE, path, str(count)], check=True)
    return path


def measure(path, cypher, how):
    out = subprocess.run([sys.executable, "-c", CHILD, path, cypher, how], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, nargs="+", default=[1_000_000, 5_000_000])
    parser.add_argument("--dir", default=tempfile.gettempdir(), help="where the database files are kept")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    args = parser.parse_args()
    print(f"{'rows':>9}  {'case':<46} {'open MB':>8} {'peak MB':>8} {'added MB':>9} {'s':>7}")
    for count in args.rows:
        path = database(args.dir, count)
        for name, cypher, how in CASES:
            if args.only and args.only not in name:
                continue
            m = measure(path, cypher, how)
            assert m["rows"] == count, (name, m["rows"])
            print(f"{count:>9}  {name:<46} {m['base']:>8.0f} {m['peak']:>8.0f} {m['peak'] - m['base']:>9.0f} "
                  f"{m['s']:>7.2f}", flush=True)


if __name__ == "__main__":
    main()
