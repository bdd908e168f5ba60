"""lumora in a few lines: a file database, a small graph written with parameters, a query,
then the file reopened and a result streamed row by row."""

import os
import sys
import tempfile

import lumora


def main() -> int:
    path = os.path.join(tempfile.mkdtemp(prefix="lumora-demo-"), "people.lumora")
    db = lumora.Database.open(path)

    db.execute("BEGIN")
    db.execute("CREATE (:Person {name: $name, age: $age})", {"name": "Linus", "age": 29})
    db.execute(
        "CREATE (:Person {name: $a, age: $a_age})-[:KNOWS {since: $since}]->(:Person {name: $b, age: $b_age})",
        {"a": "Ada", "a_age": 36, "b": "Grace", "b_age": 45, "since": 1985})
    db.execute("COMMIT")

    rows, stats = db.execute_with_stats(
        "MATCH (p:Person) WHERE p.age > $min RETURN p.name AS name, p.age AS age",
        {"min": 30})
    print("people over 30:")
    for row in sorted(rows, key=lambda row: row["age"]):
        print(f"  {row['name']} ({row['age']})")
    print("write counters of that read:", stats)

    del db  # closes the file
    db = lumora.Database.open(path)
    print("after reopening, who knows whom:")
    db.execute_streaming(
        "MATCH (a:Person)-[k:KNOWS]->(b:Person) RETURN a.name AS a, b.name AS b, k.since AS since",
        lambda row: print(f"  {row['a']} knows {row['b']} since {row['since']}"))
    print(f"database file: {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
