#!/usr/bin/env python3
"""Natural queries on a citation graph: lumora beside Kùzu (one thread and default threads).

The social graph of bench/wholegraph.py is the graph lumora was tuned on; this
one is not. Papers and authors:

  (:Paper {id, title, year, published: date, venue, field, pages})
  (:Author {id, name, country})
  (:Paper)-[:CITES]->(:Paper)   preferential attachment: a paper cites earlier
                                papers, most often those already cited often
  (:Author)-[:WROTE]->(:Paper)  authors' productivity has a heavy (Pareto) tail

Scale 1 is 170,000 papers, 30,000 authors, about 820,000 CITES and 425,000
WROTE. lumora loads the documented way (UNWIND batches inside one BEGIN ...
COMMIT, indexes on the keys and on Paper.published and Paper.year first); Kùzu
copies Parquet files. Each database is built once and kept under --keep.

The queries are the ones a user writes first, written before any tuning for
them. Printed per query and system: min and median over interleaved rounds,
peak resident memory of a fresh process that runs the query once, each peer's
median over lumora's, and whether the answers agree. Under the table: the
geometric mean of the ratios, and the cost per row of a one-hop pipeline with
a label test on the far node and one property read (also two hops, and both
with general plans only, through bench/pipeline_bench when it is built). With `--scales 1,3`, each
query's growth from the smaller to the larger scale.

This is a program that prints figures, not a test.
"""

import argparse
import datetime
import gc
import math
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wholegraph  # noqa: E402
from wholegraph import Lumora, digest, fmt, system_of  # noqa: E402

VENUES = [f"venue{i:02d}" for i in range(40)]
FIELDS = ["graphs", "databases", "learning", "systems", "theory", "networks", "vision", "languages"]
COUNTRIES = ["US", "CN", "DE", "GB", "FR", "JP", "IN", "CA", "IT", "KR", "NL", "CH", "ES", "AU", "SE",
             "BR", "IL", "SG", "AT", "DK", "FI", "BE", "PL", "PT", "NO", "IE", "CZ", "GR", "NZ", "MX"]

PAPER_LOAD = ("UNWIND $rows AS r CREATE (:Paper {id: r.id, title: r.title, year: r.year, "
              "published: date(r.published), venue: r.venue, field: r.field, pages: r.pages})")
AUTHOR_LOAD = "UNWIND $rows AS r CREATE (:Author {id: r.id, name: r.name, country: r.country})"
CITES_LOAD = ("UNWIND $rows AS r MATCH (a:Paper {id: r.s}), (b:Paper {id: r.t}) "
              "CREATE (a)-[:CITES]->(b)")
WROTE_LOAD = ("UNWIND $rows AS r MATCH (a:Author {id: r.s}), (b:Paper {id: r.t}) "
              "CREATE (a)-[:WROTE]->(b)")

# name -> (statement, how the answer is summarised for the cross-check[, Kùzu's spelling])
QUERIES = {
    "top cited, labels both ends": (
        "MATCH (p:Paper)<-[:CITES]-(q:Paper) RETURN p.title AS title, count(q) AS cites "
        "ORDER BY cites DESC, title LIMIT 10", "rows"),
    "top cited, () as citer": (
        "MATCH (p:Paper)<-[:CITES]-() RETURN p.title AS title, count(*) AS cites "
        "ORDER BY cites DESC, title LIMIT 10", "rows"),
    "top authors by citations": (
        "MATCH (a:Author)-[:WROTE]->(p:Paper)<-[:CITES]-(c:Paper) "
        "RETURN a.name AS name, count(c) AS n ORDER BY n DESC, name LIMIT 10", "rows"),
    "citations per venue and year": (
        "MATCH (p:Paper)<-[:CITES]-(:Paper) RETURN p.venue AS venue, p.year AS year, count(*) AS n",
        "rows"),
    "self-citations (cycle)": (
        "MATCH (a:Author)-[:WROTE]->(p:Paper)-[:CITES]->(q:Paper)<-[:WROTE]-(a) RETURN count(*) AS n",
        "rows"),
    "countries, count(DISTINCT)": (
        "MATCH (a:Author)-[:WROTE]->(:Paper)-[:CITES]->(:Paper) "
        "RETURN a.country AS country, count(DISTINCT a) AS n ORDER BY n DESC, country", "rows"),
    "in-degree histogram (OPTIONAL)": (
        "MATCH (p:Paper) OPTIONAL MATCH (p)<-[r:CITES]-() WITH p, count(r) AS d "
        "RETURN d, count(*) AS papers ORDER BY d", "rows"),
    "pattern-comprehension size": (
        "MATCH (p:Paper) RETURN p.title AS title, size([(p)<-[:CITES]-(q) | q]) AS n "
        "ORDER BY n DESC, title LIMIT 10", "rows",
        "MATCH (p:Paper) RETURN p.title AS title, COUNT { MATCH (p)<-[:CITES]-(q) } AS n "
        "ORDER BY n DESC, title LIMIT 10"),
    "EXISTS per paper": (
        "MATCH (p:Paper) WHERE EXISTS { (p)<-[:CITES]-(:Paper) } RETURN p.field AS field, count(*) AS n",
        "rows",
        "MATCH (p:Paper) WHERE EXISTS { MATCH (p)<-[:CITES]-(:Paper) } RETURN p.field AS field, count(*) AS n"),
    "ORDER BY property LIMIT": (
        "MATCH (p:Paper) RETURN p.id AS id ORDER BY p.pages DESC, p.id LIMIT 5", "rows"),
    "date range, indexed": (
        "MATCH (p:Paper) WHERE p.published >= date('2015-01-01') AND p.published < date('2015-03-01') "
        "RETURN p.venue AS venue, count(*) AS n", "rows"),
    "IN list, indexed": (
        "MATCH (p:Paper) WHERE p.year IN [2019, 2020] RETURN p.field AS field, count(*) AS n", "rows"),
    "two-hop citations top-10": (
        "MATCH (p:Paper)<-[:CITES]-(:Paper)<-[:CITES]-(q:Paper) "
        "RETURN p.id AS id, count(*) AS n ORDER BY n DESC, id LIMIT 10", "rows"),
    "co-author pairs": (
        "MATCH (a:Author)-[:WROTE]->(:Paper)<-[:WROTE]-(b:Author) WHERE a.id < b.id RETURN count(*) AS n",
        "rows"),
    "venue to venue citations": (
        "MATCH (p:Paper)-[:CITES]->(q:Paper) WHERE p.venue <> q.venue "
        "RETURN p.venue AS a, q.venue AS b, count(*) AS n ORDER BY n DESC, a, b LIMIT 10", "rows"),
    "one country's citations by field": (
        "MATCH (a:Author {country: 'DE'})-[:WROTE]->(:Paper)-[:CITES]->(q:Paper) "
        "RETURN q.field AS field, count(*) AS n", "rows"),
    "papers per field": (
        "MATCH (p:Paper) RETURN p.field AS field, count(*) AS n, avg(p.pages) AS pages", "rows"),
    "export CITES expansion (Arrow)": (
        "MATCH (a:Paper)-[:CITES]->(b:Paper) RETURN a.id AS a, a.year AS a_year, b.id AS b, b.year AS b_year",
        "arrow"),
}

PIPELINE = "MATCH (a:Paper)-[:CITES]->(b:Paper) WHERE b.pages >= 0 RETURN count(*) AS n"


class Data:
    """The graph as Python rows; one seed gives one graph."""

    def __init__(self, scale, seed):
        rng = np.random.default_rng(seed)
        self.np = np_ = int(170_000 * scale)
        self.na = na = int(30_000 * scale)
        years = np.sort(rng.integers(1995, 2025, np_))  # ids in time order: citations point back
        days = rng.integers(0, 365, np_)
        venues = rng.integers(0, len(VENUES), np_)
        fields = rng.integers(0, len(FIELDS), np_)
        pages = rng.integers(4, 40, np_)
        self.papers = [{
            "id": i, "title": f"paper {i:07d}", "year": int(years[i]),
            "published": (datetime.date(int(years[i]), 1, 1) + datetime.timedelta(days=int(days[i]))).isoformat(),
            "venue": VENUES[venues[i]], "field": FIELDS[fields[i]], "pages": int(pages[i]),
        } for i in range(np_)]
        countries = rng.zipf(1.6, na) % len(COUNTRIES)
        self.authors = [{"id": i, "name": f"author {i:06d}", "country": COUNTRIES[countries[i]]}
                        for i in range(na)]
        # Each paper cites about 4.8 earlier ones: with probability 0.8 a paper
        # drawn in proportion to the citations it has (the targets so far),
        # otherwise any earlier paper.
        cites = rng.poisson(4.8, np_)
        targets = []
        src, dst = [], []
        for i in range(1, np_):
            seen = set()
            for _ in range(int(cites[i])):
                if targets and rng.random() < 0.8:
                    t = targets[int(rng.integers(0, len(targets)))]
                else:
                    t = int(rng.integers(0, i))
                if t not in seen:
                    seen.add(t)
                    src.append(i)
                    dst.append(t)
            targets.extend(seen)
        self.cites = [{"s": s, "t": t} for s, t in zip(src, dst)]
        # 1 to 5 authors a paper, drawn by Pareto weights.
        weights = rng.pareto(1.2, na) + 1.0
        weights /= weights.sum()
        counts = rng.integers(1, 6, np_)
        drawn = rng.choice(na, size=int(counts.sum()), p=weights)
        owners = np.repeat(np.arange(np_), counts)
        wrote = set(zip(drawn.tolist(), owners.tolist()))
        self.wrote = [{"s": a, "t": p} for a, p in sorted(wrote, key=lambda x: (x[1], x[0]))]


def build_lumora(data, path, batch):
    import lumora
    db = lumora.Database.open(path)
    for index in ("CREATE INDEX ON :Paper(id) UNIQUE", "CREATE INDEX ON :Author(id) UNIQUE",
                  "CREATE INDEX ON :Paper(published)", "CREATE INDEX ON :Paper(year)"):
        db.execute(index)
    db.execute("BEGIN")
    for load, rows in ((PAPER_LOAD, data.papers), (AUTHOR_LOAD, data.authors),
                       (CITES_LOAD, data.cites), (WROTE_LOAD, data.wrote)):
        for start in range(0, len(rows), batch):
            db.execute(load, {"rows": rows[start:start + batch]})
    db.execute("COMMIT")
    del db


def build_kuzu(data, path):
    import kuzu
    import pyarrow
    import pyarrow.parquet
    db = kuzu.Database(path, buffer_pool_size=4 << 30)
    conn = kuzu.Connection(db)
    conn.execute("CREATE NODE TABLE Paper(id INT64, title STRING, year INT64, published DATE, "
                 "venue STRING, field STRING, pages INT64, PRIMARY KEY(id))")
    conn.execute("CREATE NODE TABLE Author(id INT64, name STRING, country STRING, PRIMARY KEY(id))")
    conn.execute("CREATE REL TABLE CITES(FROM Paper TO Paper)")
    conn.execute("CREATE REL TABLE WROTE(FROM Author TO Paper)")
    files = []

    def copy(table, rows, columns, convert=None):
        file = f"{path}-{table}.parquet"
        cols = {c: [r[k] for r in rows] for c, k in columns.items()}
        if convert:
            cols = convert(cols)
        pyarrow.parquet.write_table(pyarrow.table(cols), file)
        conn.execute(f"COPY {table} FROM '{file}'")
        files.append(file)

    def dates(cols):
        cols["published"] = pyarrow.array([datetime.date.fromisoformat(d) for d in cols["published"]],
                                          pyarrow.date32())
        return cols

    copy("Paper", data.papers, {k: k for k in ("id", "title", "year", "published", "venue", "field", "pages")},
         dates)
    copy("Author", data.authors, {k: k for k in ("id", "name", "country")})
    copy("CITES", data.cites, {"from": "s", "to": "t"})
    copy("WROTE", data.wrote, {"from": "s", "to": "t"})
    conn.close()
    db.close()
    for file in files:
        os.unlink(file)


def statement(query, system):
    entry = QUERIES[query]
    return entry[2] if system != "lumora" and len(entry) > 2 else entry[0]


def peak_memory(name, paths, cypher, kind):
    try:
        return wholegraph.peak_memory(name, paths, cypher, kind)[1]
    except subprocess.CalledProcessError:
        return None


def scale_paths(scale, args):
    keep = os.path.join(args.keep, f"scale{scale:g}-seed{args.seed}")
    return keep, {"lumora": os.path.join(keep, "lumora.db"), "kuzu": os.path.join(keep, "kuzu")}


def ensure_built(scale, args):
    keep, paths = scale_paths(scale, args)
    os.makedirs(keep, exist_ok=True)
    if all(os.path.exists(p + ".done") for p in paths.values()):
        return paths
    t = time.perf_counter()
    data = Data(scale, args.seed)
    print(f"# scale {scale:g}: {data.np:,} papers, {data.na:,} authors, {len(data.cites):,} CITES, "
          f"{len(data.wrote):,} WROTE (generated in {time.perf_counter() - t:.1f} s)", flush=True)
    for name, build in (("lumora", lambda p: build_lumora(data, p, args.batch)), ("kuzu", lambda p: build_kuzu(data, p))):
        if not os.path.exists(paths[name] + ".done"):
            t = time.perf_counter()
            build(paths[name])
            open(paths[name] + ".done", "w").close()
            print(f"# {name} built in {time.perf_counter() - t:.1f} s", flush=True)
    return paths


def run(system, query, kind, name):
    gc.collect()
    t = time.perf_counter()
    try:
        answer = system.run(statement(query, name), kind)
    except Exception as e:  # a peer that lacks a feature: shown, not fatal
        return None, f"error: {type(e).__name__}: {str(e)[:60]}"
    return time.perf_counter() - t, digest(answer, kind)


def run_scale(scale, args):
    paths = ensure_built(scale, args)
    systems = args.systems.split(",")
    live = {name: system_of(name, paths) for name in systems}
    only = [o for o in args.only.split(",") if o]
    chosen = [q for q in QUERIES if not only or any(q.startswith(o) for o in only)]
    times = {q: {s: [] for s in systems} for q in chosen}
    answers = {q: {} for q in chosen}
    print(f"\n## scale {scale:g}; {args.repeats} rounds", flush=True)
    for q in chosen:
        kind = QUERIES[q][1]
        for _ in range(args.repeats):
            for name, db in live.items():
                t, answers[q][name] = run(db, q, kind, name)
                if t is not None:
                    times[q][name].append(t)
    db = None
    del live
    gc.collect()
    peaks = {}
    if not args.no_memory:
        for q in chosen:
            for name in systems:
                peaks[(q, name)] = peak_memory(name, paths, statement(q, name), QUERIES[q][1])
    head = f"{'query':<34}" + "".join(f" | {s + ' min':>12} {'median':>10} {'peak MB':>8}" for s in systems)
    head += "".join(f" | {s + '/lumora':>13}" for s in systems if s != "lumora") + " | answers"
    print(head)
    print("-" * len(head))
    medians = {}
    for q in chosen:
        line = f"{q:<34}"
        for s in systems:
            ts = times[q][s]
            medians[(q, s)] = statistics.median(ts) if ts else None
            peak = peaks.get((q, s))
            line += (f" | {fmt(min(ts)):>12} {fmt(statistics.median(ts)):>10} " if ts else f" | {'-':>12} {'-':>10} ")
            line += f"{peak / 1e6:8.0f}" if peak else f"{'-':>8}"
        for s in systems:
            if s != "lumora" and medians.get((q, "lumora")) and medians.get((q, s)):
                line += f" | {medians[(q, s)] / medians[(q, 'lumora')]:13.2f}"
            elif s != "lumora":
                line += f" | {'-':>13}"
        distinct = {repr(a) for a in answers[q].values() if not str(a).startswith("error")}
        line += " | " + ("agree" if len(distinct) == 1 else "DIFFER")
        print(line, flush=True)
        if len(distinct) > 1 or any(str(a).startswith("error") for a in answers[q].values()):
            print("#   " + "; ".join(f"{s}={a!r:.120}" for s, a in answers[q].items()))
    for s in systems:
        if s == "lumora":
            continue
        ratios = [medians[(q, s)] / medians[(q, "lumora")] for q in chosen
                  if medians.get((q, s)) and medians.get((q, "lumora"))]
        if ratios:
            geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
            print(f"geometric mean of {s}/lumora over {len(ratios)} queries: {geo:.2f} "
                  f"(lumora at {1 / geo:.2f}x of {s}'s time)")
    if "lumora" in systems:
        pipeline_figure(paths)
    return medians, chosen


def pipeline_figure(paths):
    db = Lumora(paths["lumora"])
    rows = db.run("MATCH (a:Paper)-[:CITES]->(b) RETURN count(*) AS n", "rows")[0][0]
    ts = []
    for _ in range(5):
        t = time.perf_counter()
        db.run(PIPELINE, "rows")
        ts.append(time.perf_counter() - t)
    print(f"one-hop pipeline, label test on the far node, one property read: {rows:,} rows, "
          f"{min(ts) / rows * 1e9:.0f} ns per row (min), {statistics.median(ts) / rows * 1e9:.0f} (median)")
    del db
    gc.collect()  # the database is closed before another process opens it
    pipeline_bench_figures(paths["lumora"])


def pipeline_bench_figures(path):
    """The same figures, and a two-hop one, with and without the fast variants.

    The Python module always plans them, so bench/pipeline_bench (built beside
    the module) runs the statements through the executor both ways."""
    import lumora
    bench = os.path.join(os.path.dirname(os.path.abspath(lumora.__file__)), os.pardir, "bench", "pipeline_bench")
    if not os.access(bench, os.X_OK):
        print(f"(no {os.path.normpath(bench)}: build the benches for the figures with general plans only)")
        return
    subprocess.run([bench, path], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scales", default="1", help="comma-separated: 1 = 170k papers, 30k authors")
    parser.add_argument("--repeats", type=int, default=5, help="interleaved rounds per query")
    parser.add_argument("--systems", default="lumora,kuzu-1t,kuzu")
    parser.add_argument("--only", default="", help="comma-separated query name prefixes")
    parser.add_argument("--keep", default="/tmp/lumora-citation", help="where the built databases stay")
    parser.add_argument("--batch", type=int, default=10_000)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--no-memory", action="store_true", help="skip the peak-memory processes")
    args = parser.parse_args()
    results = {scale: run_scale(scale, args) for scale in [float(s) for s in args.scales.split(",")]}
    if len(results) > 1:
        small, large = min(results), max(results)
        print(f"\n## growth: median at scale {large:g} over median at scale {small:g}")
        for q in results[small][1]:
            cells = []
            for s in args.systems.split(","):
                a, b = results[small][0].get((q, s)), results[large][0].get((q, s))
                cells.append(f"{s} {b / a:5.2f}x" if a and b else f"{s} -")
            print(f"{q:<34} | " + " | ".join(cells))


if __name__ == "__main__":
    main()
