"""query_arrow into pyarrow against execute() into dicts, and against DuckDB producing the same
table from its own storage: N rows of five scalar columns (int, float, text, bool, int).

    PYTHONPATH=build/release/lumora python3 bench/arrow_bench.py [rows]
"""

import sys
import time

import duckdb
import pyarrow

import lumora

COLUMNS = "r.a AS a, r.b AS b, r.c AS c, r.d AS d, r.e AS e"
CHUNK = 100_000


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        out = work()
        times.append(time.perf_counter() - start)
    return min(times), out


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    db = lumora.Database.in_memory()
    start = time.perf_counter()
    db.execute("BEGIN")
    for first in range(0, rows, CHUNK):
        db.execute("UNWIND range($first, $last) AS i "
                   "CREATE (:R {a: i, b: i * 0.5, c: 'row ' + toString(i), d: i % 2 = 0, e: i * 3})",
                   {"first": first, "last": min(first + CHUNK, rows) - 1})
    db.execute("COMMIT")
    print(f"load {rows} nodes: {time.perf_counter() - start:.2f} s")

    query = f"MATCH (r:R) RETURN {COLUMNS}"
    arrow_s, table = best_of(3, lambda: pyarrow.table(db.query_arrow(query)))
    dicts_s, dicts = best_of(3, lambda: db.execute(query))
    assert table.num_rows == len(dicts) == rows

    con = duckdb.connect()
    con.execute("CREATE TABLE r AS SELECT i AS a, i * 0.5 AS b, 'row ' || i AS c, i % 2 = 0 AS d, i * 3 AS e "
                f"FROM range({rows}) t(i)")
    duck_s, duck = best_of(3, lambda: con.sql("SELECT a, b, c, d, e FROM r").arrow())
    assert duck.num_rows == rows

    print(f"query_arrow -> pyarrow.table : {arrow_s:.3f} s")
    print(f"execute -> list of dicts     : {dicts_s:.3f} s")
    print(f"duckdb own table -> arrow    : {duck_s:.3f} s")


if __name__ == "__main__":
    main()
