"""query_arrow's later batches take returned properties from the store straight into their columns:
the same tables and refusals as rows made whole, one batch at a time."""

import pyarrow
import pytest

import lumora

# Small batches: every batch after the first takes its cells as they are read.
SMALL = 3
# One batch holding every row: the cells are made as values first.
WHOLE = 1_000_000

NODES = """
UNWIND range(0, 40) AS i
CREATE (:N {i: i, f: i * 0.5, b: i % 2 = 0,
            s: CASE WHEN i % 3 = 0 THEN 'κόσμε ' + toString(i) + ' 😀' ELSE 'n' + toString(i) END,
            d: date('2020-01-01') + duration({days: i}),
            dur: duration({months: i, days: 2 * i, seconds: i}),
            t: localtime({hour: i % 24, minute: 5}),
            zdt: datetime({year: 2020, month: 3, day: 1 + i % 28, hour: 1, timezone: '+02:00'}),
            l: [i, i + 1],
            big: CASE WHEN i % 7 = 3 THEN $big + toString(i) END,
            m: CASE WHEN i % 4 <> 1 THEN i END,
            mixed: CASE WHEN i < 30 THEN i ELSE 's' + toString(i) END})
"""


@pytest.fixture
def nodes(db):
    db.execute(NODES, {"big": "ü€x" * 300})
    # Three relationships from each node: an expansion's rows repeat their start.
    db.execute("MATCH (a:N), (b:N) WHERE b.i IN [(a.i * 7 + 3) % 41, (a.i + 1) % 41, (a.i + 5) % 41] "
               "CREATE (a)-[:R {w: a.i}]->(b)")
    return db


def both_ways(db, cypher):
    small = pyarrow.table(db.query_arrow(cypher, batch_rows=SMALL))
    whole = pyarrow.table(db.query_arrow(cypher, batch_rows=WHOLE))
    return small, whole


@pytest.mark.parametrize("cypher", [
    # Each stored kind a column takes, and nulls of missing properties.
    "MATCH (n:N) RETURN n.i AS i, n.f AS f, n.b AS b, n.s AS s, n.m AS m",
    "MATCH (n:N) RETURN n.d AS d, n.dur AS dur, n.t AS t, n.zdt AS zdt",
    "MATCH (n:N) RETURN n.l AS l, n.i AS i",
    "MATCH (n:N) RETURN n.big AS big, n.i AS i",
    "MATCH (n:N) RETURN n.nothing AS none, n.i AS i",
    # A computed cell before the properties: those after it are made as values.
    "MATCH (n:N) RETURN n.i + 1 AS j, n.s AS s, n.i AS i",
    "MATCH (n:N) RETURN n.s AS s, toUpper(n.s) AS u, n.f AS f",
    # Two variables, and a relationship's property between them.
    "MATCH (a:N)-[r:R]->(b:N) RETURN a.i AS a, a.s AS a_s, r.w AS w, b.i AS b, b.d AS b_d",
    "MATCH (a:N)-[:R]->(b:N) RETURN b.m AS bm, a.m AS am",
])
def test_taken_cells_give_the_table_of_values_made_first(nodes, cypher):
    small, whole = both_ways(nodes, cypher)
    assert small.schema == whole.schema
    assert small.to_pylist() == whole.to_pylist()
    assert small.num_rows == len(nodes.execute(cypher))


def test_rows_of_the_same_node_give_that_node_s_values(nodes):
    props = {row["id"]: row for row in nodes.execute("MATCH (n:N) RETURN id(n) AS id, n.i AS i, n.s AS s, n.m AS m")}
    cypher = ("MATCH (a:N)-[:R]->(b:N) RETURN a.i AS a, a.s AS a_s, a.m AS a_m, b.m AS b_m, b.s AS b_s, "
              "id(a) AS a_id, id(b) AS b_id")
    for rows in (nodes.execute(cypher), pyarrow.table(nodes.query_arrow(cypher, batch_rows=SMALL)).to_pylist()):
        assert len(rows) > 41 * 2
        assert sum(x["a_id"] == y["a_id"] for x, y in zip(rows, rows[1:])) >= 41
        for row in rows:
            a, b = props[row["a_id"]], props[row["b_id"]]
            assert (row["a"], row["a_s"], row["a_m"], row["b_m"], row["b_s"]) == (a["i"], a["s"], a["m"], b["m"], b["s"])


def test_strings_keep_their_bytes_across_batches(nodes):
    table = pyarrow.table(nodes.query_arrow("MATCH (n:N) RETURN n.big AS big, n.s AS s", batch_rows=2))
    assert table.column("big").to_pylist() == [row["big"] for row in nodes.execute("MATCH (n:N) RETURN n.big AS big")]
    assert "κόσμε 3 😀" in table.column("s").to_pylist()
    assert max(len(b.encode()) for b in table.column("big").to_pylist() if b) == 300 * 6 + 2


def read_until_failure(result):
    rows = []
    with pytest.raises(Exception) as info:
        for batch in pyarrow.RecordBatchReader.from_stream(result):
            rows.extend(batch.to_pylist())
    return rows, info


@pytest.mark.parametrize("cypher, reason", [
    # Integers, then texts from the 31st node on.
    ("MATCH (n:N) RETURN n.i AS i, n.mixed AS mixed", "column 'mixed' cannot be exported to Arrow: "
     "mixed value shapes (Scalar(Int) and Scalar(Text))"),
    ("MATCH (n:N) RETURN n.mixed AS mixed, n.i AS i", "column 'mixed' cannot be exported to Arrow: "
     "mixed value shapes (Scalar(Int) and Scalar(Text))"),
    # Whole nodes are refused once they come, whichever cells came before.
    ("MATCH (n:N) RETURN n.i AS i, CASE WHEN n.i > 20 THEN n ELSE n.i END AS n", "column 'n' cannot be exported to Arrow: "
     "node/edge/path/map values"),
])
def test_a_cell_that_does_not_fit_ends_the_stream_after_the_batches_before_it(nodes, cypher, reason):
    rows, info = read_until_failure(nodes.query_arrow(cypher, batch_rows=SMALL))
    assert info.type is pyarrow.ArrowInvalid
    assert reason in str(info.value)
    expected = nodes.execute(cypher)
    assert rows == expected[:len(rows)]
    assert len(rows) >= 18
    with pytest.raises(lumora.DataError) as whole:
        nodes.query_arrow(cypher, batch_rows=WHOLE)
    assert reason in str(whole.value)


def test_a_session_exports_its_uncommitted_values(nodes):
    cypher = "MATCH (n:N) RETURN n.i AS i, n.s AS s, n.f AS f"
    nodes.execute("BEGIN")
    nodes.execute("MATCH (n:N) WHERE n.i % 5 = 0 SET n.s = 'set ' + toString(n.i), n.f = null")
    small, whole = both_ways(nodes, cypher)
    assert small.to_pylist() == whole.to_pylist() == nodes.execute(cypher)
    assert {"i": 5, "s": "set 5", "f": None} in small.to_pylist()
    nodes.execute("ROLLBACK")
    assert {"i": 5, "s": "n5", "f": 2.5} in pyarrow.table(nodes.query_arrow(cypher, batch_rows=SMALL)).to_pylist()
