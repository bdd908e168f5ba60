"""query_arrow hands out the rows execute() returns, row for row, over many batches and every kind of cell."""

import datetime

import pyarrow
import pytest

import lumora

ROWS = 2500
DURATIONS = {"P1M2DT3.5S": (1, 2, 3_500_000_000), "PT0S": (0, 0, 0)}


def _props(i):
    props = {"id": i, "name": f"n\u00e9\u4e2d{i}\U0001f600", "score": i / 4, "flag": i % 3 == 0}
    if i % 7 == 0:
        props["name"] = None  # stored null
    if i % 5 == 0:
        del props["score"]  # missing
    if i % 4 == 0:
        props["tags"] = [i, None, i + 1] if i % 8 else []
    if i >= 1500:
        props["late"] = f"x{i}"  # no value in the first batches
    props["mixed"] = i if i < 1200 else f"s{i}"  # changes kind after the first batches
    return props


@pytest.fixture(scope="module")
def items():
    db = lumora.Database.in_memory()
    db.execute("UNWIND $rows AS r CREATE (n:Item) SET n = r", {"rows": [_props(i) for i in range(ROWS)]})
    db.execute(
        "MATCH (n:Item) WHERE n.id % 100 = 0 SET n.born = date('2024-01-31'), n.dur = duration('P1M2DT3.5S'), "
        "n.t = localtime('12:34:56'), n.ldt = localdatetime('2024-01-31T12:34:56')"
    )
    db.execute("MATCH (n:Item) WHERE n.id % 100 = 50 SET n.dur = duration('PT0S')")
    db.execute(
        "UNWIND range(0, 299) AS i CREATE (:Pair {id: i})-[:NEXT {w: i * 2}]->(:Pair {name: 'p\u00e9' + toString(i)})"
    )
    return db


def _plain(value):
    """A pyarrow value as execute() returns it."""
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, pyarrow.MonthDayNano):
        return next(text for text, parts in DURATIONS.items() if parts == tuple(value))
    return value


SHAPES = [
    "MATCH (n:Item) RETURN n.id AS id, n.name AS name, n.score AS score, n.flag AS flag",
    "MATCH (n:Item) RETURN n.tags AS tags, n.born AS born, n.dur AS dur, n.t AS t, n.ldt AS ldt",
    "MATCH (n:Item) RETURN n.late AS late, n.nothing AS nothing, n.id AS id",
    "MATCH (n:Item) RETURN n.id AS id, n.name AS name SKIP 7 LIMIT 1300",
    "MATCH (n:Item) RETURN n.name AS name LIMIT 0",
    "MATCH (n:Item) RETURN n.id AS a, n.id AS b, n.id + 1 AS c, 'k' AS d",
    "MATCH (n:Nothing) RETURN n.id AS id, n.name AS name",
    "MATCH (a:Pair)-[r:NEXT]->(b:Pair) RETURN a.id AS a, r.w AS w, b.name AS b",
    "MATCH (n:Item) WHERE n.id % 3 = 1 RETURN n.score AS score, n.flag AS flag",
]


@pytest.mark.parametrize("batch_rows", [1000, 8192])
@pytest.mark.parametrize("cypher", SHAPES)
def test_arrow_rows_equal_execute(items, cypher, batch_rows):
    table = pyarrow.RecordBatchReader.from_stream(items.query_arrow(cypher, batch_rows=batch_rows)).read_all()
    assert all(len(batch) <= batch_rows for batch in table.to_batches())
    rows = [{name: _plain(value) for name, value in row.items()} for row in table.to_pylist()]
    assert rows == items.execute(cypher)


@pytest.mark.parametrize(
    "cypher, message",
    [
        (
            "MATCH (n:Item) RETURN n.id AS id, n.mixed AS mixed",
            "column 'mixed' cannot be exported to Arrow: mixed value shapes (Scalar(Int) and Scalar(Text))",
        ),
        ("MATCH (n:Item) RETURN n.id AS id, n AS whole", "column 'whole' cannot be exported to Arrow: node/edge/path/map"),
        ("MATCH (n:Item) RETURN n.id AS id, {k: n.id} AS m", "column 'm' cannot be exported to Arrow: node/edge/path/map"),
    ],
)
def test_a_refused_column_fails_the_stream(items, cypher, message):
    # Refused while the types are learnt (raised by query_arrow) or in a later batch (by the reader).
    with pytest.raises((lumora.Error, pyarrow.ArrowInvalid)) as raised:
        pyarrow.RecordBatchReader.from_stream(items.query_arrow(cypher, batch_rows=1000)).read_all()
    assert message in str(raised.value)


SORTED = [
    "MATCH (n:Item) RETURN n.id AS id, n.name AS name, n.score AS score, n.flag AS flag ORDER BY n.id DESC",
    "MATCH (n:Item) RETURN n.tags AS tags, n.born AS born, n.dur AS dur, n.t AS t, n.ldt AS ldt ORDER BY n.id",
    "MATCH (n:Item) RETURN n.late AS late, n.flag AS flag, n.id AS id ORDER BY n.flag DESC, n.late",
    "MATCH (n:Item) RETURN n.name AS name, n.id AS id ORDER BY n.id % 7, n.score DESC SKIP 5 LIMIT 200000",
    "MATCH (n:Nothing) RETURN n.id AS id ORDER BY n.id",
    # Columns of one kind throughout: typed without reading the rows ahead.
    "MATCH (n:Item) RETURN n.id AS id, n.flag AS flag ORDER BY n.flag, n.id DESC SKIP 2400",
]


@pytest.mark.parametrize("cypher", SORTED)
def test_sorted_arrow_rows_equal_execute(items, cypher):
    # A large ORDER BY is held compactly and its batches made as they are read.
    reader = pyarrow.RecordBatchReader.from_stream(items.query_arrow(cypher, batch_rows=700))
    rows = []
    for batch in reader:
        assert len(batch) <= 700
        rows += [{name: _plain(value) for name, value in row.items()} for row in batch.to_pylist()]
    assert rows == items.execute(cypher)


def test_a_sorted_result_is_typed_whole_before_its_first_batch(items):
    # Text comes first in this order and Int only in the last rows: still refused by query_arrow itself.
    with pytest.raises(lumora.Error, match=r"column 'mixed' cannot be exported to Arrow: mixed value shapes "
                                           r"\(Scalar\(Text\) and Scalar\(Int\)\)"):
        items.query_arrow("MATCH (n:Item) RETURN n.mixed AS mixed ORDER BY n.id DESC", batch_rows=100)
