"""lumora quick start: a small social graph in a database file.

Creates (or replaces) a database file, loads people and friendships with
`UNWIND $rows`, adds an index, runs a few queries and prints their rows,
then streams rows to a callback and reads a result through Arrow (where
pyarrow is installed). It can be run again and again: it starts by removing
the file.

Usage: python3 examples/quickstart.py [path]   (default: a file in the temp directory)
"""

import os
import sys
import tempfile

import lumora

try:
    import pyarrow
except ImportError:  # `make demo` installs only what lumora needs, and lumora needs no pyarrow
    pyarrow = None

PEOPLE = [
    ("Ada", 36, "London"), ("Alan", 41, "Manchester"), ("Grace", 45, "New York"),
    ("Edsger", 52, "Amsterdam"), ("Barbara", 38, "Boston"), ("Donald", 60, "Stanford"),
    ("Frances", 33, "Boston"), ("John", 48, "Princeton"), ("Katherine", 29, "Hampton"),
    ("Niklaus", 55, "Zurich"),
]
# Who knows whom, with the year they met.
KNOWS = [
    ("Ada", "Alan", 2001), ("Ada", "Grace", 1999), ("Alan", "John", 1990),
    ("Grace", "Barbara", 2005), ("Grace", "Frances", 2010), ("Edsger", "Niklaus", 1970),
    ("Barbara", "Donald", 1980), ("Donald", "Edsger", 1975), ("Frances", "Katherine", 2015),
    ("John", "Donald", 1985), ("Katherine", "Ada", 2018), ("Niklaus", "Barbara", 1995),
]


def show(title, rows):
    print(f"\n{title}")
    for row in rows:
        print("  ", row)


def main(path):
    if os.path.exists(path):
        os.remove(path)
    db = lumora.Database.open(path)

    # An index makes the lookups by name below index seeks instead of label scans.
    db.execute("CREATE INDEX ON :Person(name)")

    people = [{"name": n, "age": a, "city": c} for n, a, c in PEOPLE]
    _, stats = db.execute_with_stats(
        "UNWIND $rows AS r CREATE (:Person {name: r.name, age: r.age, city: r.city})",
        {"rows": people})
    print(f"loaded {stats['nodes_created']} people")

    knows = [{"a": a, "b": b, "since": y} for a, b, y in KNOWS]
    _, stats = db.execute_with_stats(
        "UNWIND $rows AS r "
        "MATCH (a:Person {name: r.a}), (b:Person {name: r.b}) "
        "CREATE (a)-[:KNOWS {since: r.since}]->(b)",
        {"rows": knows})
    print(f"loaded {stats['relationships_created']} friendships")

    show("Ada's profile (an index seek):",
         db.execute("MATCH (p:Person {name: $name}) RETURN p.name AS name, p.age AS age, p.city AS city",
                    {"name": "Ada"}))

    show("Whom Grace knows, oldest first:",
         db.execute("MATCH (:Person {name: 'Grace'})-[k:KNOWS]->(f) "
                    "RETURN f.name AS friend, f.age AS age, k.since AS since ORDER BY age DESC"))

    show("People per city (aggregation):",
         db.execute("MATCH (p:Person) RETURN p.city AS city, count(*) AS people, avg(p.age) AS mean_age "
                    "ORDER BY people DESC, city LIMIT 3"))

    show("Most reached in two hops (a two-hop count):",
         db.execute("MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) "
                    "WITH c, count(*) AS paths ORDER BY paths DESC LIMIT 3 "
                    "RETURN c.name AS name, paths"))

    show("Shortest chain of acquaintances from Katherine to Niklaus:",
         db.execute("MATCH (a:Person {name: 'Katherine'}), (b:Person {name: 'Niklaus'}) "
                    "MATCH p = shortestPath((a)-[:KNOWS*]-(b)) "
                    "RETURN [n IN nodes(p) | n.name] AS chain, length(p) AS hops"))

    rows, stats = db.execute_with_stats(
        "MATCH (p:Person) WHERE p.age >= 50 SET p.senior = true RETURN p.name AS name ORDER BY name")
    print(f"\nmarked {len(rows)} people as senior; counters: {stats}")

    # A stream hands rows to a callback one at a time; returning False stops it.
    print("\nThe first three people, streamed:")
    seen = []

    def on_row(row):
        seen.append(row)
        print("  ", row)
        return len(seen) < 3

    db.execute_streaming("MATCH (p:Person) RETURN p.name AS name, p.city AS city", on_row)

    # Arrow: pyarrow (or polars, pandas, DuckDB) reads the result without per-value conversion.
    if pyarrow is None:
        print("\nArrow: skipped, pyarrow is not installed (pip install pyarrow)")
    else:
        table = pyarrow.table(db.query_arrow(
            "MATCH (a:Person)-[k:KNOWS]->(b:Person) RETURN a.name AS a, b.name AS b, k.since AS since"))
        print(f"\nArrow table: {table.num_rows} rows, schema {table.schema.types}")
        print("  earliest friendship:", table.sort_by("since").slice(0, 1).to_pylist())

    # The data is in the file: open it again and count.
    del db
    db = lumora.Database.open(path)
    count = db.execute("MATCH (p:Person) RETURN count(p) AS n")[0]["n"]
    print(f"\nreopened {path}: {count} people")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "lumora-quickstart.db"))
