"""Session statements on the session slot, and opening and releasing databases."""

import gc

import pytest

import lumora

Q = "query error: semantic error: "
FAILED = Q + "the session's transaction was rolled back after an error and must be ended with ROLLBACK (or a new BEGIN)"


@pytest.mark.parametrize("statements, failing, message", [
    ([], "COMMIT", Q + "COMMIT: this session has no open transaction"),
    ([], "ROLLBACK", Q + "ROLLBACK: this session has no open transaction"),
    (["BEGIN"], "BEGIN", Q + "BEGIN: this session already has an open transaction"),
    (["BEGIN", "COMMIT"], "commit", Q + "COMMIT: this session has no open transaction"),
    (["begin transaction", "rollback"], "ROLLBACK", Q + "ROLLBACK: this session has no open transaction"),
])
def test_session_refusals(db, statements, failing, message):
    for text in statements:
        assert db.execute(text) == []
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute(failing)
    assert str(info.value) == message


def test_second_begin_keeps_the_session_open(db):
    db.execute("BEGIN")
    with pytest.raises(lumora.ProgrammingError):
        db.execute("BEGIN")
    assert db.execute_with_stats("COMMIT") == ([], dict.fromkeys(
        ["nodes_created", "nodes_deleted", "relationships_created", "relationships_deleted",
         "properties_set", "labels_added", "labels_removed"], 0))


def test_syntax_error_leaves_the_session_open(db):
    db.execute("BEGIN")
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute("MATCH (n RETURN n")
    assert str(info.value).startswith("query error: syntax error: ")
    db.execute("ROLLBACK")


def test_streaming_is_refused_inside_a_session(db):
    db.execute("BEGIN")
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute_streaming("MATCH (n) RETURN n", lambda row: None)
    assert str(info.value) == Q + "execute_streaming is not available inside an open session transaction"
    db.execute("COMMIT")


@pytest.mark.parametrize("call", [
    lambda db: db.execute("CREATE (:Late)"),
    lambda db: db.execute_with_stats("MATCH (n) RETURN count(n) AS c"),
    lambda db: db.query_arrow("RETURN 1 AS x"),
    lambda db: db.execute_streaming("MATCH (n) RETURN n", lambda row: None),
], ids=["execute", "execute_with_stats", "query_arrow", "execute_streaming"])
def test_after_a_failure_nothing_runs_on_its_own_until_rollback(tmp_path, call):
    path = str(tmp_path / "g.lumora")
    db = lumora.Database.open(path)
    db.execute("BEGIN")
    db.execute("CREATE (:InSession)")
    with pytest.raises(lumora.DataError):
        db.execute("RETURN 1 / 0 AS x")
    with pytest.raises(lumora.ProgrammingError) as info:
        call(db)
    assert str(info.value) == FAILED
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute("COMMIT")
    assert str(info.value) == Q + "COMMIT: this session has no open transaction"
    assert db.execute("ROLLBACK") == []
    call(db)
    del db
    gc.collect()
    labels = lumora.Database.open(path).execute("MATCH (n) RETURN labels(n)[0] AS l")
    assert {"l": "InSession"} not in labels


def test_a_file_is_locked_while_open(tmp_path):
    path = str(tmp_path / "g.lumora")
    first = lumora.Database.open(path)
    with pytest.raises(lumora.OperationalError) as info:
        lumora.Database.open(path)
    assert str(info.value).startswith("graph error: ")
    del first
    gc.collect()
    lumora.Database.open(path)


def test_dropping_a_database_with_an_open_session_releases_the_file(tmp_path):
    path = str(tmp_path / "g.lumora")
    db = lumora.Database.open(path)
    db.execute("BEGIN")
    del db
    gc.collect()
    again = lumora.Database.open(path)
    again.execute("BEGIN")
    again.execute("COMMIT")


def test_an_in_memory_database_with_an_open_session_is_released(db):
    db.execute("BEGIN")
    del db
    gc.collect()


@pytest.mark.parametrize("make, tail", [
    (lambda d: str(d), "Is a directory (os error 21)"),
    (lambda d: (d / "junk").write_bytes(b"not a database" * 1000) and str(d / "junk"),
     "Not a tarn database: magic number mismatch"),
])
def test_failed_open_is_an_operational_graph_error(tmp_path, make, tail):
    with pytest.raises(lumora.OperationalError) as info:
        lumora.Database.open(make(tmp_path))
    assert str(info.value).startswith("graph error: storage error: ")
    assert str(info.value).endswith(tail)


def test_lookups_by_id_follow_each_commit_and_forget_a_rolled_back_session(db):
    # The database keeps catalog ids and which key types an index holds per
    # commit; a session's names and keys must never leak out of it.
    seek = "MATCH (p:P {id: $id}) RETURN p.name AS name"
    two_hop = "MATCH (p:P {id: $id})-[:T]->()-[:T]->(c) RETURN count(DISTINCT c) AS n"
    steps = [
        ("CREATE (:P {id: 1, name: 'a'})", None, []),
        ("CREATE INDEX ON :P(id)", None, []),
        (seek, 1, [{"name": "a"}]),
        (seek, 1.0, [{"name": "a"}]),
        (two_hop, 1, [{"n": 0}]),
        ("BEGIN", None, []),
        ("CREATE (:P {id: 1.0, name: 'b'})-[:T]->(:Q)-[:T]->(:Q)", None, []),
        (seek, 1, [{"name": "a"}, {"name": "b"}]),
        (two_hop, 1, [{"n": 1}]),
        ("ROLLBACK", None, []),
        (seek, 1, [{"name": "a"}]),
        (two_hop, 1.0, [{"n": 0}]),
        ("CREATE (:P {id: 1.0, name: 'c'})-[:T]->(:Q)-[:T]->(:Q)", None, []),
        (seek, 1, [{"name": "a"}, {"name": "c"}]),
        (two_hop, 1, [{"n": 1}]),
    ]
    for statement, key, rows in steps:
        for _ in range(2 if key is not None else 1):
            assert db.execute(statement, None if key is None else {"id": key}) == rows, (statement, key)
