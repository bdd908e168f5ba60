#!/usr/bin/env python3
"""Loading a graph through UNWIND batches: lumora beside Kùzu's load paths.

The graph: persons with `id`, `name`, `age` and `city` (a unique index on `id`,
an index on `name`), then KNOWS relationships in random order whose sources
follow a power law (a few persons know very many). Scale 1 is 100,000 persons
and 1,000,000 relationships; `--scale 3` is three times that. Rows go in as
batches of `--batch` rows, one statement per batch:

  persons  UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age, city: r.city})
  KNOWS    UNWIND $rows AS r MATCH (a:Person {id: r.s}), (b:Person {id: r.t}) CREATE (a)-[:KNOWS]->(b)

lumora runs two paths, each on a fresh database, labelled:
  lumora session    every statement inside one BEGIN ... COMMIT (its fastest path: one
                    durable commit at the end)
  lumora statement  each statement its own transaction (a durable commit per batch)

Printed per system and path: nodes/s and relationships/s over the whole load,
the first and the last batch of each phase, the cost per relationship around
100k, 1M and 3M relationships, the file's length and allocated size after
the database is closed, and how long the close took. For lumora also the
peak heap the load held (sampled after every batch, less the heap before
it; for the session path, the transaction's pages held until COMMIT are in
it), rates by CPU time beside those by the clock, the
tables of the file (entries, live bytes, pages, fill; from `table_fill`,
built in build/release/tarn when present; and where the pages in use sit in
the file) and the peak
memory of one converted parameter batch beside its Python objects' size.

Kùzu runs each of its documented paths on a fresh database, labelled (its
fastest documented path is the Parquet one):
  kuzu unwind       the same statements as lumora
  kuzu copy-unwind  COPY ... FROM (UNWIND $rows AS r RETURN ...) batches
  kuzu parquet      COPY ... FROM a Parquet file (not batched: one statement per table)

This is a program that prints figures, not a test. Rounds interleave the systems.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

NODE_LOAD = "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age, city: r.city})"
EDGE_LOAD = ("UNWIND $rows AS r MATCH (a:Person {id: r.s}), (b:Person {id: r.t}) "
             "CREATE (a)-[:KNOWS]->(b)")
KUZU_NODE_COPY = ("COPY Person FROM (UNWIND $rows AS r "
                  "RETURN r.id AS id, r.name AS name, r.age AS age, r.city AS city)")
KUZU_EDGE_COPY = "COPY KNOWS FROM (UNWIND $rows AS r RETURN r.s AS `from`, r.t AS `to`)"
HERE = os.path.dirname(os.path.abspath(__file__))
CITIES = [f"city{i:03d}" for i in range(500)]


class Data:
    def __init__(self, scale, seed):
        rng = np.random.default_rng(seed)
        self.n = n = int(100_000 * scale)
        self.m = m = int(1_000_000 * scale)
        ages = rng.integers(18, 90, n)
        cities = rng.integers(0, len(CITIES), n)
        names = rng.permutation(n)
        self.persons = [{"id": i, "name": f"name{int(names[i]):07d}", "age": int(ages[i]),
                         "city": CITIES[cities[i]]} for i in range(n)]
        # Out-degree follows a power law over a shuffled order of the persons;
        # targets are uniform; no self-loops, no repeated pair.
        weights = 1.0 / np.arange(1, n + 1) ** 0.9
        weights = weights[rng.permutation(n)]
        weights /= weights.sum()
        pairs = np.empty(0, dtype=np.int64)
        while pairs.size < m:
            src = rng.choice(n, size=m, p=weights)
            dst = rng.integers(0, n, m)
            keep = src != dst
            pairs = np.unique(np.concatenate([pairs, src[keep].astype(np.int64) * n + dst[keep]]))
        pairs = rng.permutation(pairs)[:m]
        self.src = (pairs // n).astype(np.int64)
        self.dst = (pairs % n).astype(np.int64)
        self.edges = [{"s": int(s), "t": int(t)} for s, t in zip(self.src, self.dst)]


def batches(rows, size):
    return [rows[i:i + size] for i in range(0, len(rows), size)]


def file_sizes(path):
    total = blocks = 0
    for root, _, files in os.walk(path) if os.path.isdir(path) else [("", [], [path])]:
        for f in files:
            st = os.stat(os.path.join(root, f))
            total += st.st_size
            blocks += st.st_blocks * 512
    return total, blocks


class Run:
    """One load: the time of every batch of each phase."""

    def __init__(self, label):
        self.label = label
        self.node_times = []
        self.edge_times = []
        self.node_cpu = []
        self.edge_cpu = []
        self.size = self.allocated = 0
        self.close_time = 0.0
        self.tables = None
        self.peak_growth = None
        self.commit_time = 0.0  # the session's COMMIT, counted in the last phase's total
        self.commit_cpu = 0.0

    def totals(self, cpu=False):
        """Seconds of the persons and of the KNOWS phase, the closing COMMIT in the last."""
        if cpu:
            nodes, edges, commit = sum(self.node_cpu), sum(self.edge_cpu), self.commit_cpu
        else:
            nodes, edges, commit = sum(self.node_times), sum(self.edge_times), self.commit_time
        return (nodes, edges + commit) if self.edge_times else (nodes + commit, edges)


def load_batches(run, execute, node_statement, edge_statement, data, batch, after_batch=None):
    """Persons, then KNOWS, one statement per batch, each batch timed (wall
    clock and this process's CPU time: a busy machine stretches the first
    far more than the second, and the loads run on the calling thread)."""
    for rows, statement, times, cpu in ((data.persons, node_statement, run.node_times, run.node_cpu),
                                        (data.edges, edge_statement, run.edge_times, run.edge_cpu)):
        if statement is None:
            continue
        for chunk in batches(rows, batch):
            t, c = time.perf_counter(), time.process_time()
            execute(statement, {"rows": chunk})
            times.append(time.perf_counter() - t)
            cpu.append(time.process_time() - c)
            if after_batch:
                after_batch()


def heap_in_use():
    """Bytes the C heap has handed out and not taken back (glibc's mallinfo2):
    unlike the resident size, not hidden by memory freed earlier and reused."""
    import ctypes

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
            "keepcost")]

    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def load_lumora(data, path, batch, session, persons_only=False):
    import lumora
    run = Run("lumora session" if session else "lumora statement")
    db = lumora.Database.open(path)
    db.execute("CREATE INDEX ON :Person(id) UNIQUE")
    db.execute("CREATE INDEX ON :Person(name)")
    # The heap the load holds, sampled after every batch (the pages a session
    # keeps for its COMMIT among it), less the heap before it.
    before = heap_in_use()
    peak = [0]

    def sample():
        peak[0] = max(peak[0], heap_in_use() - before)

    if session:
        db.execute("BEGIN")
    load_batches(run, db.execute, NODE_LOAD, None if persons_only else EDGE_LOAD, data, batch, sample)
    if session:
        t, c = time.perf_counter(), time.process_time()
        db.execute("COMMIT")
        run.commit_time = time.perf_counter() - t
        run.commit_cpu = time.process_time() - c
    run.peak_growth = peak[0]
    if persons_only:
        count = db.execute("MATCH (p:Person) RETURN count(p) AS n")[0]["n"]
        assert count == len(data.persons), count
    else:
        count = db.execute("MATCH ()-[k:KNOWS]->() RETURN count(k) AS n")[0]["n"]
        assert count == len(data.edges), count
    t = time.perf_counter()
    del db
    run.close_time = time.perf_counter() - t
    run.size, run.allocated = file_sizes(path)
    tool = os.environ.get("TABLE_FILL") or os.path.join(HERE, "..", "build", "release", "tarn", "table_fill")
    if os.path.exists(tool):
        run.tables = subprocess.run([tool, path], capture_output=True, text=True, check=True).stdout
    return run


def kuzu_db(path):
    import kuzu
    db = kuzu.Database(path, buffer_pool_size=2 << 30)
    conn = kuzu.Connection(db)
    conn.execute("CREATE NODE TABLE Person(id INT64, name STRING, age INT64, city STRING, PRIMARY KEY(id))")
    conn.execute("CREATE REL TABLE KNOWS(FROM Person TO Person)")
    return db, conn


def load_kuzu(data, path, batch, mode):
    run = Run(f"kuzu {mode}")
    db, conn = kuzu_db(path)
    if mode == "parquet":
        import pyarrow
        import pyarrow.parquet
        persons = os.path.join(os.path.dirname(path), "persons.parquet")
        knows = os.path.join(os.path.dirname(path), "knows.parquet")
        pyarrow.parquet.write_table(pyarrow.table({
            "id": [p["id"] for p in data.persons], "name": [p["name"] for p in data.persons],
            "age": [p["age"] for p in data.persons], "city": [p["city"] for p in data.persons]}), persons)
        pyarrow.parquet.write_table(pyarrow.table({"from": data.src, "to": data.dst}), knows)
        t = time.perf_counter()
        conn.execute(f"COPY Person FROM '{persons}'")
        run.node_times.append(time.perf_counter() - t)
        t = time.perf_counter()
        conn.execute(f"COPY KNOWS FROM '{knows}'")
        run.edge_times.append(time.perf_counter() - t)
    else:
        node_q, edge_q = (NODE_LOAD, EDGE_LOAD) if mode == "unwind" else (KUZU_NODE_COPY, KUZU_EDGE_COPY)
        load_batches(run, conn.execute, node_q, edge_q, data, batch)
    count = conn.execute("MATCH ()-[k:KNOWS]->() RETURN count(k)").get_all()[0][0]
    assert count == len(data.edges), count
    t = time.perf_counter()
    conn.close()
    db.close()
    run.close_time = time.perf_counter() - t
    run.size, run.allocated = file_sizes(path)
    return run


def param_memory(batch_rows):
    """Peak memory of one converted batch: a child process converts it (the
    statement only counts the rows) and reports its peak resident growth
    beside the deep size of the Python rows."""
    code = f"""
import sys
import lumora
rows = [{{"s": i, "t": i * 7 + 1, "name": "name%07d" % i}} for i in range({batch_rows})]
seen = set()
def deep(o):
    if id(o) in seen: return 0
    seen.add(id(o))
    size = sys.getsizeof(o)
    if isinstance(o, dict): size += sum(deep(k) + deep(v) for k, v in o.items())
    elif isinstance(o, list): size += sum(deep(v) for v in o)
    return size
payload = deep(rows)
db = lumora.Database.in_memory()
db.execute("UNWIND $rows AS r RETURN count(*) AS n", {{"rows": rows[:10]}})
# Linux keeps ru_maxrss across exec, so a large parent would hide the growth:
# reset this process's peak and read it back instead.
def peak():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")
before = peak()
n = db.execute("UNWIND $rows AS r RETURN count(*) AS n", {{"rows": rows}})[0]["n"]
assert n == {batch_rows}
after = peak()
print(payload, after - before)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    payload, peak = map(int, out.stdout.split())
    return payload, peak


def rel_cost_at(times, batch, marks):
    """Microseconds per relationship of the batches around each mark (the
    batch ending there and its two predecessors)."""
    out = {}
    for mark in marks:
        end = mark // batch
        if end < 1 or end > len(times):
            continue
        window = times[max(0, end - 3):end]
        out[mark] = statistics.median(window) / batch * 1e6
    return out


def report(run, data, batch):
    nodes_t, edges_t = run.totals()
    print(f"\n== {run.label}")
    print(f"  nodes/s {data.n / nodes_t:12,.0f}   ({nodes_t:.2f} s)")
    if run.edge_times:
        print(f"  rels/s  {data.m / edges_t:12,.0f}   ({edges_t:.2f} s)")
    print(f"  whole load {nodes_t + edges_t:.2f} s" +
          (f", of which the COMMIT {run.commit_time:.2f} s" if run.commit_time else ""))
    if len(run.edge_times) > 1:
        first = statistics.median(run.edge_times[:3])
        last = statistics.median(run.edge_times[-3:])
        print(f"  KNOWS batch first {first * 1e3:.1f} ms, last {last * 1e3:.1f} ms: last/first {last / first:.2f} "
              "(median of three)")
        n_first = statistics.median(run.node_times[:3])
        n_last = statistics.median(run.node_times[-3:])
        print(f"  Person batch first {n_first * 1e3:.1f} ms, last {n_last * 1e3:.1f} ms: last/first {n_last / n_first:.2f}")
        costs = rel_cost_at(run.edge_times, batch, (100_000, 1_000_000, 3_000_000))
        if costs:
            base = costs.get(100_000)
            print("  µs per relationship at " + ", ".join(
                f"{k:,}: {v:.2f}" + (f" ({v / base:.2f}x)" if base else "") for k, v in costs.items()))
    print(f"  file {run.size / 1e6:.1f} MB long, {run.allocated / 1e6:.1f} MB allocated, "
          f"after a close of {run.close_time:.2f} s")
    if run.node_cpu and len(run.node_times) > 1:
        nodes_c, edges_c = run.totals(cpu=True)
        line = f"  by CPU time: nodes/s {data.n / nodes_c:,.0f}"
        if run.edge_cpu:
            line += (f", rels/s {data.m / edges_c:,.0f}, KNOWS batch last/first "
                     f"{statistics.median(run.edge_cpu[-3:]) / statistics.median(run.edge_cpu[:3]):.2f}")
        print(line)
    if run.peak_growth is not None:
        print(f"  peak heap the load held (after a batch) {run.peak_growth / 1e6:.1f} MB "
              f"({run.peak_growth / run.size:.2f}x the file)")
    if run.tables:
        print("  " + run.tables.rstrip().replace("\n", "\n  "))


def rounds_summary(runs, data):
    """Minimum and median over the rounds of the rates and of the last/first batch ratio."""
    def line(name, values, fmt):
        print(f"  {name} over {len(values)} rounds: min {fmt(min(values))}, "
              f"median {fmt(statistics.median(values))}")
    cpu_too = all(len(r.node_cpu) > 1 for r in runs)
    for cpu in (False, True) if cpu_too else (False,):
        by = " (CPU time)" if cpu else ""
        line("nodes/s" + by, [data.n / r.totals(cpu)[0] for r in runs], lambda v: f"{v:,.0f}")
        if runs[0].edge_times:
            line("rels/s" + by, [data.m / r.totals(cpu)[1] for r in runs], lambda v: f"{v:,.0f}")
        if all(len(r.edge_times) > 1 for r in runs):
            line("KNOWS last/first" + by,
                 [statistics.median(t[-3:]) / statistics.median(t[:3])
                  for t in ((r.edge_cpu if cpu else r.edge_times) for r in runs)], lambda v: f"{v:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scale", type=float, default=1.0, help="1 = 100k persons, 1M KNOWS")
    parser.add_argument("--batch", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=1, help="loads per system and path, interleaved")
    parser.add_argument("--systems",
                        default="lumora-session,lumora-statement,kuzu-unwind,kuzu-copy-unwind,kuzu-parquet")
    parser.add_argument("--param-rows", type=int, default=100_000, help="rows of the parameter-memory batch")
    parser.add_argument("--dir", default=None)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--persons-only", action="store_true", help="load the persons only (lumora)")
    args = parser.parse_args()
    if args.persons_only and any(not s.startswith("lumora") for s in args.systems.split(",")):
        parser.error("--persons-only needs lumora paths only in --systems")

    if args.dir:
        os.makedirs(args.dir, exist_ok=True)
    t = time.perf_counter()
    data = Data(args.scale, args.seed)
    print(f"# {data.n:,} persons, {data.m:,} KNOWS, batches of {args.batch:,} "
          f"(generated in {time.perf_counter() - t:.1f} s)", flush=True)
    systems = args.systems.split(",")
    runs = {s: [] for s in systems}
    for round_ in range(args.rounds):
        for system in systems:
            directory = tempfile.mkdtemp(prefix="lumora-load-", dir=args.dir)
            try:
                if system in ("lumora-session", "lumora-statement"):
                    run = load_lumora(data, os.path.join(directory, "load.db"), args.batch,
                                      system == "lumora-session", args.persons_only)
                else:
                    run = load_kuzu(data, os.path.join(directory, "kuzu"), args.batch, system[len("kuzu-"):])
            finally:
                shutil.rmtree(directory, ignore_errors=True)
            runs[system].append(run)
            print(f"# round {round_ + 1}: {run.label} loaded in {sum(run.totals()):.1f} s",
                  flush=True)
    for system in systems:
        # The round with the median whole-load time stands for the system.
        ordered = sorted(runs[system], key=lambda r: sum(r.totals()))
        report(ordered[len(ordered) // 2], data, args.batch)
        if len(ordered) > 1:
            print("  whole load per round: " + ", ".join(
                f"{sum(r.totals()):.2f} s" for r in runs[system]))
            rounds_summary(runs[system], data)
    if any(s.startswith("lumora") for s in systems) and args.param_rows:
        payload, peak = param_memory(args.param_rows)
        print(f"\nparameters: {args.param_rows:,} rows of {{s, t, name}}: Python objects {payload / 1e6:.1f} MB, "
              f"peak growth while converted {peak / 1e6:.1f} MB ({peak / payload:.2f}x)")


if __name__ == "__main__":
    main()
