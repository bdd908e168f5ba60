"""execute_streaming: which statements stream, and the callback's control of the scan."""

import pytest

import lumora

REFUSED = "query error: semantic error: statement is not streamable ({}) -- use execute() instead"
READ_ONLY = "only read-only statements stream"
MULTI = "multi-clause pipelines materialize between clauses"
MATERIALIZE = "WITH/OPTIONAL/shortestPath/named-path forms materialize"
DISTINCT = "DISTINCT must see every row to dedup"


@pytest.mark.parametrize("cypher, reason", [
    ("CREATE (n) RETURN n", READ_ONLY),
    ("EXPLAIN MATCH (n) RETURN n", READ_ONLY),
    ("CALL db.labels()", READ_ONLY),
    ("BEGIN", READ_ONLY),
    ("MATCH (a) RETURN a.v AS v UNION MATCH (b) RETURN b.v AS v", "UNION does not stream"),
    ("MATCH (n) RETURN n ORDER BY n.x", "ORDER BY must see every row before emitting any"),
    ("RETURN 1", MULTI),
    ("UNWIND [1, 2] AS x RETURN x", MULTI),
    ("MATCH (a) MATCH (b) RETURN a", MULTI),
    ("MATCH (a), (b) RETURN a", MULTI),
    ("OPTIONAL MATCH (n) RETURN n", MATERIALIZE),
    ("MATCH p = (a)-->(b) RETURN p", MATERIALIZE),
    ("MATCH (n) RETURN *", DISTINCT),
    ("MATCH (n) RETURN DISTINCT n", DISTINCT),
    ("MATCH (n) RETURN count(n)", "aggregation must consume every row before emitting any"),
    ("MATCH (n) RETURN n.x AS x, 1 + sum(n.y) AS s", "aggregation must consume every row before emitting any"),
])
def test_refused_shapes(db, cypher, reason):
    calls = []
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute_streaming(cypher, calls.append)
    assert str(info.value) == REFUSED.format(reason)
    assert calls == []


def test_validation_comes_before_the_shape(db):
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute_streaming("MATCH (n) RETURN nosuch(n) ORDER BY n.x", print)
    assert str(info.value).startswith("query error: semantic error: unknown function")


def test_a_refusal_inside_no_session_leaves_the_database_usable(db):
    with pytest.raises(lumora.ProgrammingError):
        db.execute_streaming("RETURN 1", print)
    db.execute("BEGIN")
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute_streaming("MATCH (n) RETURN n", print)
    assert str(info.value).endswith("execute_streaming is not available inside an open session transaction")
    db.execute("COMMIT")  # the session stayed open
