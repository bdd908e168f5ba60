"""execute_streaming over rows: delivery, stopping, exceptions and limits."""

import time

import pytest

import lumora


@pytest.fixture
def items(db):
    for k in range(10):
        db.execute("CREATE (:Item {k: $k, name: $name})", {"k": k, "name": f"item{k}"})
    return db


def collect(db, cypher, answer=lambda row, n: None, **kwargs):
    rows = []

    def on_row(row):
        rows.append(row)
        return answer(row, len(rows))

    assert db.execute_streaming(cypher, on_row, **kwargs) is None
    return rows


def test_rows_are_the_rows_of_execute(items):
    cypher = "MATCH (i:Item) WHERE i.k >= $min RETURN i.name AS name, i.k AS k, i"
    expected = items.execute(cypher, {"min": 3})
    assert collect(items, cypher, params={"min": 3}) == expected
    assert [list(row) for row in expected] == [["name", "k", "i"]] * 7


@pytest.mark.parametrize("answer, delivered", [
    (lambda row, n: None, 10),
    (lambda row, n: True, 10),
    (lambda row, n: 0, 10),                      # only the bool False stops
    (lambda row, n: "", 10),
    (lambda row, n: False if n == 3 else None, 3),
    (lambda row, n: False, 1),
])
def test_only_false_stops_the_scan(items, answer, delivered):
    assert len(collect(items, "MATCH (i:Item) RETURN i.k AS k", answer)) == delivered


def test_skip_and_limit(items):
    expected = items.execute("MATCH (i:Item) RETURN i.k AS k")[2:5]
    assert collect(items, "MATCH (i:Item) RETURN i.k AS k SKIP 2 LIMIT 3") == expected
    assert collect(items, "MATCH (i:Item) RETURN i.k AS k LIMIT 0") == []


def test_an_exception_from_on_row_is_raised_unchanged(items):
    raised = ValueError("stop here")
    calls = []

    def on_row(row):
        calls.append(row)
        if len(calls) == 2:
            raise raised

    with pytest.raises(ValueError) as info:
        items.execute_streaming("MATCH (i:Item) RETURN i.k AS k", on_row)
    assert info.value is raised and len(calls) == 2
    # The read transaction was released: a write runs at once.
    items.execute("CREATE (:Item {k: 99})")


def test_max_rows_fails_at_the_first_row_beyond_it(items):
    rows = []
    with pytest.raises(lumora.OperationalError) as info:
        items.execute_streaming("MATCH (i:Item) RETURN i.k AS k", rows.append, max_rows=2)
    assert str(info.value) == (
        "query error: query resource limit exceeded: result row count 3 exceeds configured maximum 2")
    assert len(rows) == 2


def test_a_timeout_of_zero_fails_before_the_first_row(items):
    rows = []
    with pytest.raises(lumora.OperationalError) as info:
        items.execute_streaming("MATCH (i:Item) RETURN i.k AS k", rows.append, timeout_ms=0)
    assert str(info.value) == "query error: query timed out"
    assert rows == []
    # With no row to deliver as well, as execute does.
    with pytest.raises(lumora.OperationalError):
        items.execute_streaming("MATCH (i:Nothing) RETURN i.k AS k", rows.append, timeout_ms=0)


def test_a_slow_callback_meets_the_deadline(db):
    db.execute("UNWIND range(1, 2000) AS k CREATE (:Row {k: k})")
    rows = []

    def on_row(row):
        rows.append(row)
        time.sleep(0.005)

    started = time.monotonic()
    with pytest.raises(lumora.OperationalError) as info:
        db.execute_streaming("MATCH (r:Row) RETURN r.k AS k", on_row, timeout_ms=200)
    elapsed = time.monotonic() - started
    assert str(info.value) == "query error: query timed out"
    # The deadline is seen at the row after it: within one callback of it, far from the 256 rows
    # (1.3 s) of a check every so many rows. A margin for loaded machines.
    assert elapsed < 0.2 * 1.2 + 0.3
    assert len(rows) < 256


def test_streaming_after_a_session_ends(items):
    items.execute("BEGIN")
    with pytest.raises(lumora.ProgrammingError):
        items.execute_streaming("MATCH (i:Item) RETURN i.k AS k", print)
    items.execute("COMMIT")
    assert len(collect(items, "MATCH (i:Item) RETURN i.k AS k")) == 10


def test_a_callback_writes_to_the_same_database(items):
    items.execute("CREATE INDEX ON :Log(k) UNIQUE")
    seen = []

    def on_row(row):
        seen.append(row["k"])
        items.execute("CREATE (:Log {k: $k})", {"k": row["k"]})
        items.execute("CREATE (:Item {k: $k})", {"k": 100 + row["k"]})

    items.execute_streaming("MATCH (i:Item) RETURN i.k AS k", on_row)
    # The stream reads its own snapshot: the items the callback made are not streamed.
    assert sorted(seen) == list(range(10))
    assert len(items.execute("MATCH (l:Log) RETURN l.k AS k")) == 10
    assert len(items.execute("MATCH (i:Item) RETURN i.k AS k")) == 20
