"""Statements through the executor: results, counters, the mapping of failures, limits."""

import gc

import pytest

import lumora

ZERO = dict.fromkeys(["nodes_created", "nodes_deleted", "relationships_created", "relationships_deleted",
                      "properties_set", "labels_added", "labels_removed"], 0)


@pytest.mark.parametrize("cypher, params, kwargs, cls, message", [
    ("MATCH (n RETURN n", None, {}, lumora.ProgrammingError, "query error: syntax error: "),
    ("RETURN $x", None, {}, lumora.ProgrammingError, "query error: missing value for parameter: $x"),
    ("RETURN $x", {"y": 1}, {}, lumora.ProgrammingError, "query error: missing value for parameter: $x"),
    ("RETURN nosuch(1)", None, {}, lumora.ProgrammingError, "query error: semantic error: "),
    ("CREATE INDEX ON :L(p)", None, {"timeout_ms": 0}, lumora.OperationalError, "query error: query timed out"),
    ("EXPLAIN MATCH (n) RETURN n", None, {"timeout_ms": 0}, lumora.OperationalError,
     "query error: query timed out"),
])
def test_failures_map_to_their_classes(db, cypher, params, kwargs, cls, message):
    for method in (db.execute, db.execute_with_stats, db.query_arrow):
        with pytest.raises(cls) as info:
            method(cypher, params, **kwargs)
        assert type(info.value) is cls
        assert str(info.value).startswith(message)
        if not message.endswith(": "):
            assert str(info.value) == message


def test_explain_returns_the_plan_column(db):
    rows = db.execute("EXPLAIN MATCH (n:Person) RETURN n")
    assert rows and all(list(row) == ["plan"] and isinstance(row["plan"], str) for row in rows)
    assert any("NodeByLabelScan(n:Person)" in row["plan"] for row in rows)
    # EXPLAIN of a write plans it and writes nothing.
    assert db.execute_with_stats("EXPLAIN CREATE (n)")[1] == ZERO


def test_create_index_returns_no_rows_and_zero_counters(db):
    assert db.execute_with_stats("CREATE INDEX ON :Person(name)") == ([], ZERO)
    plan = "\n".join(row["plan"] for row in db.execute("EXPLAIN MATCH (n:Person {name: 'a'}) RETURN n"))
    assert "IndexSeek(n:Person {name: 'a'})" in plan


def plan_of(db, cypher="EXPLAIN MATCH (n:Person {name: 'a'}) RETURN n"):
    return "\n".join(row["plan"] for row in db.execute(cypher))


def test_session_writes_are_seen_by_commit_and_dropped_by_rollback(db):
    db.execute("BEGIN")
    db.execute("CREATE INDEX ON :Person(name)")
    # EXPLAIN plans against the last committed state, not the session's.
    assert "IndexSeek" not in plan_of(db)
    db.execute("ROLLBACK")
    assert "IndexSeek" not in plan_of(db)
    db.execute("BEGIN")
    db.execute("CREATE INDEX ON :Person(name)")
    db.execute("COMMIT")
    assert "IndexSeek" in plan_of(db)


@pytest.mark.parametrize("failing, params, kwargs, cls, closes", [
    ("RETURN nosuch(1)", None, {}, lumora.ProgrammingError, True),     # the executor's checker
    ("CREATE INDEX ON :Person(name)", None, {"timeout_ms": 0}, lumora.OperationalError, True),
    ("MATCH (n RETURN n", None, {}, lumora.ProgrammingError, False),   # does not parse
    ("RETURN $nope", None, {}, lumora.ProgrammingError, False),        # parameter missing
    ("RETURN $x", {"x": object()}, {}, lumora.DataError, False),       # parameter refused
    ("RETURN 1", None, {"max_rows": -1}, OverflowError, False),        # argument refused
])
def test_which_failures_end_a_session(db, failing, params, kwargs, cls, closes):
    db.execute("BEGIN")
    db.execute("CREATE INDEX ON :Person(name)")
    with pytest.raises(cls):
        db.execute(failing, params, **kwargs)
    if closes:
        with pytest.raises(lumora.ProgrammingError) as info:
            db.execute("COMMIT")
        assert str(info.value).endswith("COMMIT: this session has no open transaction")
        with pytest.raises(lumora.ProgrammingError, match="rolled back after an error"):
            plan_of(db)  # nothing runs on its own until the failed session is ended
        db.execute("ROLLBACK")
        assert "IndexSeek" not in plan_of(db)  # rolled back
    else:
        db.execute("COMMIT")
        assert "IndexSeek" in plan_of(db)


def test_session_on_a_file_survives_reopen_only_when_committed(tmp_path):
    path = str(tmp_path / "g.lumora")
    db = lumora.Database.open(path)
    db.execute("BEGIN")
    db.execute("CREATE INDEX ON :Person(name)")
    del db  # released mid-session: rolled back before the store goes
    gc.collect()
    db = lumora.Database.open(path)
    assert "IndexSeek" not in plan_of(db)
    db.execute("BEGIN")
    db.execute("CREATE INDEX ON :Person(name)")
    db.execute("COMMIT")
    del db
    gc.collect()
    assert "IndexSeek" in plan_of(lumora.Database.open(path))


def test_session_statements_through_every_method(db):
    assert db.execute_with_stats("BEGIN") == ([], ZERO)
    result = db.query_arrow("COMMIT")
    assert isinstance(result, lumora.ArrowResult)
    assert result.stats == ZERO
    assert db.execute("BEGIN") == []
    assert db.execute("ROLLBACK") == []


@pytest.mark.parametrize("a, b, count", [
    (1, 1, 2), (1, 1.0, 2), (1, 2, 0), ([1, "x"], [1, "x"], 2), ({"k": 1}, {"k": 1}, 2), ({"k": 1}, {"k": 2}, 0),
])
def test_two_variables_compare_as_values_whatever_their_kind(db, a, b, count):
    db.execute("CREATE (:N), (:N)")
    assert db.execute("WITH 1 AS x, 1 AS y MATCH (n:N) WHERE x = y RETURN count(n) AS c") == [{"c": 2}]
    assert db.execute("WITH $a AS x, $b AS y MATCH (n:N) WHERE x = y RETURN count(n) AS c",
                      {"a": a, "b": b}) == [{"c": count}]


BUILT_IN_PROCEDURES = ["db.labels", "db.relationshipTypes", "db.propertyKeys", "db.indexes"]


@pytest.mark.parametrize("procedure", BUILT_IN_PROCEDURES)
@pytest.mark.parametrize("filled", [False, True])
def test_an_unknown_yield_column_is_refused_whatever_the_data(procedure, filled):
    db = lumora.Database.in_memory()
    if filled:
        db.execute("CREATE INDEX ON :L(k)")
        db.execute("CREATE (:L {k: 1})-[:R]->()")
    for cypher in [f"CALL {procedure}() YIELD nope RETURN nope", f"CALL {procedure}() YIELD nope",
                   f"MATCH (n) CALL {procedure}() YIELD nope RETURN nope"]:
        with pytest.raises(lumora.ProgrammingError, match="'nope' isn't a declared output of this procedure"):
            db.execute(cypher)
