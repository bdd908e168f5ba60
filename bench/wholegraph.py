#!/usr/bin/env python3
"""Whole-graph queries: lumora beside Kùzu on one generated social graph.

The graph is the load benchmark's (bench/load_bench.py): persons with `id`,
`name`, `age` and `city`, KNOWS relationships whose sources follow a power
law. Scale 1 is 100,000 persons and 1,000,000 relationships. Each system's
database is built once (lumora through UNWIND batches, Kùzu through COPY
FROM Parquet) and kept under --keep between runs.

Printed per workload and system: min and median seconds over interleaved
rounds (every round runs each system once, in turn), the Kùzu/lumora ratio of
the medians (above 1: lumora is faster), and the peak resident memory of a
fresh process that opens the database and runs the workload once. With
`--scales 1,3` the whole table is printed per scale and then each system's
median at the larger scale over its median at the smaller, from those
tables and again from rounds that run the two scales in turn.

`kuzu` runs with Kùzu's default thread count, `kuzu-1t` with one thread
(lumora starts no threads). The pipeline row prints lumora's cost per row
per hop of a plain two-hop MATCH (rows made by both expansions).

This is a program that prints figures, not a test.
"""

import argparse
import gc
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from load_bench import CITIES, Data, NODE_LOAD, EDGE_LOAD  # noqa: E402,F401

GROUP_CITY = "MATCH (n:Person) RETURN n.city AS city, count(*) AS n, avg(n.age) AS age"
EXPORT = "MATCH (n:Person) RETURN n.id AS id, n.name AS name, n.age AS age, n.city AS city"
TOP10_WITH = ("MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) "
              "WITH c, count(*) AS n ORDER BY n DESC LIMIT 10 RETURN c.id AS id, n")
TOP10_RETURN = ("MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) "
                "RETURN c.id AS id, count(*) AS n ORDER BY n DESC LIMIT 10")
COUNT_LABEL = "MATCH (n:Person) RETURN count(*) AS n"
COUNT_TYPE = "MATCH ()-[r:KNOWS]->() RETURN count(*) AS n"
INTO_LABELLED = "MATCH (:Person)-[:KNOWS]->(p:Person) RETURN count(*) AS n"
FROM_LABELLED = "MATCH (p:Person)<-[:KNOWS]-() RETURN count(*) AS n"
PIPELINE = "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) WHERE c.age >= 0 RETURN count(*) AS n"

# name -> (statement, how the answer is summarised for the cross-check)
WORKLOADS = {
    "group by city": (GROUP_CITY, "rows"),
    "Arrow export all persons": (EXPORT, "arrow"),
    "two-hop top-10 (WITH)": (TOP10_WITH, "counts"),
    "two-hop top-10 (RETURN)": (TOP10_RETURN, "counts"),
    "count(*) of a label": (COUNT_LABEL, "rows"),
    "count(*) of a type": (COUNT_TYPE, "rows"),
    "(:Person)-->(p:Person)": (INTO_LABELLED, "rows"),
    "(p:Person)<--()": (FROM_LABELLED, "rows"),
    "two-hop pipeline": (PIPELINE, "rows"),
}


def lumora_open(path):
    import lumora
    return lumora.Database.open(path)


def kuzu_open(path, threads):
    import kuzu
    db = kuzu.Database(path, buffer_pool_size=4 << 30, max_num_threads=threads)
    return db, kuzu.Connection(db)


def build_lumora(data, path, batch):
    import lumora
    db = lumora.Database.open(path)
    db.execute("CREATE INDEX ON :Person(id) UNIQUE")
    for start in range(0, data.n, batch):
        db.execute(NODE_LOAD, {"rows": data.persons[start:start + batch]})
    for start in range(0, data.m, batch):
        db.execute(EDGE_LOAD, {"rows": data.edges[start:start + batch]})
    del db


def build_kuzu(data, path):
    import pyarrow
    import pyarrow.parquet
    db, conn = kuzu_open(path, 0)
    conn.execute("CREATE NODE TABLE Person(id INT64, name STRING, age INT64, city STRING, PRIMARY KEY(id))")
    conn.execute("CREATE REL TABLE KNOWS(FROM Person TO Person)")
    persons = path + "-persons.parquet"
    knows = path + "-knows.parquet"
    pyarrow.parquet.write_table(pyarrow.table({k: [p[k] for p in data.persons] for k in ("id", "name", "age", "city")}),
                                persons)
    pyarrow.parquet.write_table(pyarrow.table({"from": data.src, "to": data.dst}), knows)
    conn.execute(f"COPY Person FROM '{persons}'")
    conn.execute(f"COPY KNOWS FROM '{knows}'")
    conn.close()
    db.close()
    os.unlink(persons)
    os.unlink(knows)


class Lumora:
    def __init__(self, path):
        self.db = lumora_open(path)

    def run(self, cypher, kind):
        if kind == "arrow":
            import pyarrow
            # pyarrow.table() on a stream imports pandas first (~47 MB of peak that is not the export's)
            return pyarrow.RecordBatchReader.from_stream(self.db.query_arrow(cypher)).read_all()
        return [tuple(r.values()) for r in self.db.execute(cypher)]


class Kuzu:
    def __init__(self, path, threads):
        self.db, self.conn = kuzu_open(path, threads)

    def run(self, cypher, kind):
        result = self.conn.execute(cypher)
        if kind == "arrow":
            return result.get_as_arrow(chunk_size=8192)
        return [tuple(r) for r in result.get_all()]


def digest(answer, kind):
    if kind == "arrow":
        return answer.num_rows
    if kind == "counts":
        return sorted(r[-1] for r in answer)
    return sorted((tuple(round(x, 6) if isinstance(x, float) else x for x in r) for r in answer), key=repr)


def system_of(name, paths):
    if name == "lumora":
        return Lumora(paths["lumora"])
    return Kuzu(paths["kuzu"], 1 if name == "kuzu-1t" else 0)


PEAK_CODE = """
import sys, time
sys.path.insert(0, {here!r})
import wholegraph as w
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
db = w.system_of({name!r}, {paths!r})
if {kind!r} == 'arrow':
    import pyarrow
before = status('VmRSS')
db.run({cypher!r}, {kind!r})
print(before, status('VmHWM'))
"""


def peak_memory(name, paths, cypher, kind):
    code = PEAK_CODE.format(here=HERE, name=name, paths=paths, cypher=cypher, kind=kind)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    before, peak = map(int, out.stdout.split())
    return before, peak


def fmt(s):
    if s >= 1:
        return f"{s:7.2f} s "
    return f"{s * 1e3:7.1f} ms"


def scale_paths(scale, args):
    """The folder a scale's databases are kept in, and each system's database in it."""
    keep = os.path.join(args.keep, f"scale{scale:g}-seed{args.seed}")
    return keep, {"lumora": os.path.join(keep, "lumora.db"), "kuzu": os.path.join(keep, "kuzu")}


def run_scale(scale, args):
    keep, paths = scale_paths(scale, args)
    os.makedirs(keep, exist_ok=True)
    systems = args.systems.split(",")
    data = None
    if not os.path.exists(paths["lumora"] + ".done") or not os.path.exists(paths["kuzu"] + ".done"):
        data = Data(scale, args.seed)
    if not os.path.exists(paths["lumora"] + ".done"):
        t = time.perf_counter()
        build_lumora(data, paths["lumora"], args.batch)
        open(paths["lumora"] + ".done", "w").close()
        print(f"# lumora built in {time.perf_counter() - t:.1f} s", flush=True)
    if not os.path.exists(paths["kuzu"] + ".done"):
        build_kuzu(data, paths["kuzu"])
        open(paths["kuzu"] + ".done", "w").close()
    n = 100_000 * scale
    print(f"\n## scale {scale:g}: {n:,.0f} persons, {n * 10:,.0f} KNOWS; {args.repeats} rounds; files in {keep}",
          flush=True)
    live = {name: system_of(name, paths) for name in systems}
    only = [o for o in args.only.split(",") if o]
    chosen = [w for w in WORKLOADS if not only or any(w.startswith(o) for o in only)]
    times = {w: {s: [] for s in systems} for w in chosen}
    answers = {w: {} for w in chosen}
    for w in chosen:
        cypher, kind = WORKLOADS[w]
        for _ in range(args.repeats):
            for name, db in live.items():
                gc.collect()
                t = time.perf_counter()
                answer = db.run(cypher, kind)
                times[w][name].append(time.perf_counter() - t)
                answers[w][name] = digest(answer, kind)
                del answer
        print(f"# {w}: done", flush=True)
    # The loop's last system too: an open database keeps the peak-memory processes out.
    db = None
    del live
    gc.collect()
    peaks = {}
    if not args.no_memory:
        for w in chosen:
            for name in systems:
                peaks[(w, name)] = peak_memory(name, paths, *WORKLOADS[w])
    head = f"{'workload':<26}" + "".join(f" | {s + ' min':>12} {'median':>10} {'peak MB':>8}" for s in systems)
    head += "".join(f" | {s + '/lumora':>13}" for s in systems if s != "lumora")
    print(head)
    print("-" * len(head))
    medians = {}
    for w in chosen:
        line = f"{w:<26}"
        for s in systems:
            ts = times[w][s]
            medians[(w, s)] = statistics.median(ts)
            peak = peaks.get((w, s))
            line += f" | {fmt(min(ts)):>12} {fmt(statistics.median(ts)):>10} " + (
                f"{peak[1] / 1e6:8.0f}" if peak else f"{'-':>8}")
        for s in systems:
            if s != "lumora" and "lumora" in systems:
                line += f" | {medians[(w, s)] / medians[(w, 'lumora')]:13.2f}"
        print(line)
        if len({repr(a) for a in answers[w].values()}) > 1:
            print(f"#   answers differ: " + "; ".join(f"{s}={a!r:.100}" for s, a in answers[w].items()))
    if "lumora" in systems and "two-hop pipeline" in chosen:
        rows = data_rows(live_paths=paths)
        t = medians[("two-hop pipeline", "lumora")]
        print(f"two-hop pipeline: {rows[0]:,} + {rows[1]:,} rows over two hops: "
              f"{t / (rows[0] + rows[1]) * 1e9:.0f} ns per row per hop (lumora median)")
    if "Arrow export all persons" in chosen:
        for s in systems:
            t = medians[("Arrow export all persons", s)]
            print(f"Arrow export {s}: {n / t / 1e6:.2f}M rows/s")
    return medians, chosen


def data_rows(live_paths):
    db = Lumora(live_paths["lumora"])
    one = db.run("MATCH (a:Person)-[:KNOWS]->(b) RETURN count(*) AS n", "rows")[0][0]
    two = db.run("MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN count(*) AS n", "rows")[0][0]
    return one, two


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scales", default="1", help="comma-separated: 1 = 100k persons, 1M KNOWS")
    parser.add_argument("--repeats", type=int, default=5, help="interleaved rounds per workload")
    parser.add_argument("--systems", default="lumora,kuzu,kuzu-1t")
    parser.add_argument("--only", default="", help="comma-separated workload name prefixes")
    parser.add_argument("--keep", default="/tmp/lumora-wholegraph", help="where the built databases stay")
    parser.add_argument("--batch", type=int, default=10_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--no-memory", action="store_true", help="skip the peak-memory processes")
    parser.add_argument("--growth-rounds", type=int, default=5,
                        help="with two scales: rounds of the growth measured with the scales interleaved (0: none)")
    args = parser.parse_args()
    results = {}
    for scale in [float(s) for s in args.scales.split(",")]:
        results[scale] = run_scale(scale, args)
    if len(results) > 1:
        small, large = min(results), max(results)
        print(f"\n## growth: median at scale {large:g} over median at scale {small:g}")
        for w in results[small][1]:
            print(f"{w:<26}" + "".join(
                f" | {s} {results[large][0][(w, s)] / results[small][0][(w, s)]:5.2f}x"
                for s in args.systems.split(",")))
        if args.growth_rounds > 0:
            interleaved_growth(small, large, results[small][1], args)


def interleaved_growth(small, large, chosen, args):
    """The growth again with the two scales run in turn, round by round: a
    shift in the machine's speed between the scales' tables moves the figure
    above, not this one."""
    systems = args.systems.split(",")
    live = {}
    for scale in (small, large):
        _, paths = scale_paths(scale, args)
        for name in systems:
            live[(scale, name)] = system_of(name, paths)
    print(f"\n## growth with the scales interleaved ({args.growth_rounds} rounds): "
          f"ratio of medians / median of the rounds' ratios")
    for w in chosen:
        cypher, kind = WORKLOADS[w]
        times = {key: [] for key in live}
        for _ in range(args.growth_rounds):
            for name in systems:
                for scale in (small, large):
                    gc.collect()
                    t = time.perf_counter()
                    answer = live[(scale, name)].run(cypher, kind)
                    times[(scale, name)].append(time.perf_counter() - t)
                    del answer
        line = f"{w:<26}"
        for name in systems:
            a, b = times[(small, name)], times[(large, name)]
            pairs = statistics.median(y / x for x, y in zip(a, b))
            line += f" | {name} {statistics.median(b) / statistics.median(a):5.2f}x / {pairs:5.2f}x"
        print(line, flush=True)


if __name__ == "__main__":
    main()
