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
CHUNK = 1_000  # nodes per CREATE statement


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
        patterns = ", ".join(
            f"(:R {{a: {i}, b: {i * 0.5!r}, c: 'row {i}', d: {str(i % 2 == 0).lower()}, e: {i * 3}}})"
            for i in range(first, min(first + CHUNK, rows)))
        db.execute("CREATE " + patterns)
    db.execute("COMMIT")
    print(f"load {rows} nodes: {time.perf_counter() - start:.2f} s")

    query = f"MATCH (r:R) RETURN {COLUMNS}"
    arrow_s, table = best_of(3, lambda: pyarrow.table(db.query_arrow(query)))
    dicts_s, dicts = best_of(3, lambda: db.execute(query))
    assert table.num_rows == len(dicts) == rows

    con = duckdb.connect()
    con.execute("CREATE TABLE r AS SELECT i AS a, i * 0.5 AS b, 'row ' || i AS c, i % 2 = 0 AS d, i * 3 AS e "
                f"FROM range({rows}) t(i)")
    duck_s, duck = best_of(3, lambda: con.sql("SELECT a, b, c, d, e FROM r").to_arrow_table())
    assert duck.num_rows == rows

    print(f"query_arrow -> pyarrow.table : {arrow_s:.3f} s")
    print(f"execute -> list of dicts     : {dicts_s:.3f} s")
    print(f"duckdb own table -> arrow    : {duck_s:.3f} s")


if __name__ == "__main__":
    main()
