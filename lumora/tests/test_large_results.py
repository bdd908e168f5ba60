"""Results larger than the chunks they are sorted, converted and exported in:
every row, in order, through execute(), execute_with_stats() and query_arrow();
a failure part way through still raises, and the database stays usable."""

import pyarrow
import pytest

import lumora

ROWS = 70_000  # past the first chunk of rows execute() frees while it converts them
BATCH = 4096


@pytest.fixture(scope="module")
def graph():
    db = lumora.Database.in_memory()
    db.execute("UNWIND range(0, $n - 1) AS k CREATE (:N {i: k, s: 'name-' + toString(k), g: k % 7})", {"n": ROWS})
    return db


def nodes(key=None):
    # The nodes in scan (creation) order; ties keep it, as ORDER BY does.
    every = [{"i": k, "s": f"name-{k}", "g": k % 7} for k in range(ROWS)]
    return every if key is None else sorted(every, key=key)


def project(rows, *names):
    return [{name: row[name] for name in names} for row in rows]


ORDERED = [
    # The key repeats an item: read from its column.
    ("MATCH (n:N) RETURN n.i AS i, n.s AS s ORDER BY n.i DESC",
     project(nodes(lambda r: -r["i"]), "i", "s")),
    # No key is an item: both evaluated over the working row.
    ("MATCH (n:N) RETURN n.s AS s ORDER BY n.g, n.i DESC",
     project(nodes(lambda r: (r["g"], -r["i"])), "s")),
    # A column key, then an evaluated one.
    ("MATCH (n:N) RETURN n.g AS g, n.s AS s ORDER BY n.g DESC, n.i % 5",
     project(nodes(lambda r: (-r["g"], r["i"] % 5)), "g", "s")),
    # Ties keep the order the rows came in.
    ("MATCH (n:N) RETURN n.i AS i ORDER BY n.g",
     project(nodes(lambda r: r["g"]), "i")),
    ("MATCH (n:N) RETURN n.i AS i ORDER BY n.i DESC SKIP 5 LIMIT 66000",
     project(nodes(lambda r: -r["i"]), "i")[5:66005]),
]


@pytest.mark.parametrize("cypher, expected", ORDERED + [
    ("MATCH (n:N) RETURN n.i AS i, n.s AS s", project(nodes(), "i", "s")),
])
def test_every_row_comes_back_in_order(graph, cypher, expected):
    assert graph.execute(cypher) == expected
    rows, stats = graph.execute_with_stats(cypher)
    assert rows == expected
    assert set(stats.values()) == {0}
    assert pyarrow.table(graph.query_arrow(cypher, batch_rows=BATCH)).to_pylist() == expected


@pytest.mark.parametrize("cypher", [
    # Fails projecting a row past the first chunk.
    "MATCH (n:N) RETURN n.i AS i, 1 / (n.i - 69000) AS x",
    # Fails making a sort key, the result projected already.
    "MATCH (n:N) RETURN n.i AS i ORDER BY 1 / (n.i - 50000)",
    # Fails projecting before the sort.
    "MATCH (n:N) RETURN 1 / (n.i - 50000) AS x ORDER BY n.i DESC",
    # Fails making a key over a column, lent to the key's scope: the column goes
    # back to its row before the rows are freed (few rows are freed at once).
    "MATCH (n:N) WHERE n.i < 100 RETURN n.i AS i, n.s AS s ORDER BY 1 / (i - 50), s",
])
def test_a_failure_part_way_raises_and_leaves_the_database_usable(graph, cypher):
    with pytest.raises(lumora.Error, match="division by zero"):
        graph.execute(cypher)
    # A streamed result fails in the consumer, after its first batches.
    with pytest.raises((lumora.Error, pyarrow.ArrowInvalid), match="division by zero"):
        pyarrow.table(graph.query_arrow(cypher, batch_rows=BATCH))
    assert graph.execute("MATCH (n:N) WHERE n.i >= $k RETURN n.i AS i ORDER BY i", {"k": ROWS - 2}) == [
        {"i": ROWS - 2}, {"i": ROWS - 1}]

