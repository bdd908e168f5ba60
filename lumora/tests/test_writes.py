"""Writes from Python: counters, integrity errors, and what sessions keep or drop (a unique
index tells whether a node with a given key exists)."""

import gc
import threading

import pytest

import lumora

ZERO = dict.fromkeys(["nodes_created", "nodes_deleted", "relationships_created", "relationships_deleted",
                      "properties_set", "labels_added", "labels_removed"], 0)
VIOLATION = ('query error: graph error: unique constraint violation: label "P" property "k" already has a '
             'node with this value')


@pytest.fixture
def keyed(db):
    db.execute("CREATE INDEX ON :P(k) UNIQUE")
    return db


def exists(db, k):
    """Whether a :P node with key k is committed (or in the open session)."""
    try:
        db.execute("BEGIN")
    except lumora.ProgrammingError:
        pass  # a session is open: probe inside it and leave it as it was
    else:
        try:
            db.execute("CREATE (:P {k: $k})", {"k": k})
        except lumora.IntegrityError:
            db.execute("ROLLBACK")  # the failure ended the probe's session
            return True
        db.execute("ROLLBACK")
        return False
    raise AssertionError("probe inside an open session")


def test_counters_of_a_create_statement(db):
    rows, stats = db.execute_with_stats("CREATE (a:A {x: 1})-[:R]->(b:B)")
    assert rows == []
    assert stats == {**ZERO, "nodes_created": 2, "relationships_created": 1}
    assert list(stats) == list(ZERO)
    assert db.query_arrow("CREATE (:A)").stats == {**ZERO, "nodes_created": 1}


def test_unique_violation_is_an_integrity_error(keyed):
    keyed.execute("CREATE (:P {k: 1})")
    with pytest.raises(lumora.IntegrityError) as info:
        keyed.execute("CREATE (:P {k: 1})")
    assert str(info.value) == VIOLATION


def test_rollback_drops_and_commit_keeps(keyed):
    keyed.execute("BEGIN")
    keyed.execute("CREATE (:P {k: 1})")
    keyed.execute("ROLLBACK")
    assert not exists(keyed, 1)
    keyed.execute("BEGIN")
    assert keyed.execute_with_stats("CREATE (:P {k: 1})")[1]["nodes_created"] == 1
    keyed.execute("COMMIT")
    assert exists(keyed, 1)


def test_a_failing_statement_ends_the_session_and_rolls_everything_back(keyed):
    keyed.execute("BEGIN")
    keyed.execute("CREATE (:P {k: 1})")
    keyed.execute("CREATE (:P {k: 2})")
    with pytest.raises(lumora.IntegrityError) as info:
        keyed.execute("CREATE (:P {k: 1})")
    assert str(info.value) == VIOLATION
    with pytest.raises(lumora.ProgrammingError):
        keyed.execute("COMMIT")
    assert not exists(keyed, 1) and not exists(keyed, 2)


def test_a_file_database_dropped_mid_session_loses_the_session(tmp_path):
    path = str(tmp_path / "g.lumora")
    db = lumora.Database.open(path)
    db.execute("CREATE INDEX ON :P(k) UNIQUE")
    db.execute("CREATE (:P {k: 1})")
    db.execute("BEGIN")
    db.execute("CREATE (:P {k: 2})")
    del db
    gc.collect()
    db = lumora.Database.open(path)
    assert exists(db, 1) and not exists(db, 2)


def test_writes_from_other_threads_join_the_open_session(keyed):
    keyed.execute("BEGIN")
    errors = []

    def writer(base):
        try:
            for k in range(base, base + 25):
                keyed.execute("CREATE (:P {k: $k})", {"k": k})
        except Exception as error:
            errors.append(error)

    threads = [threading.Thread(target=writer, args=(base,)) for base in (0, 100, 200)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads) and errors == []
    keyed.execute("COMMIT")
    assert all(exists(keyed, k) for k in (0, 24, 100, 124, 200, 224))
    assert not exists(keyed, 25)



def test_each_read_sees_the_writes_committed_before_it(db):
    # Reads keep their tables open for the statement only: a later read, in any
    # entry point, sees what was written in between.
    db.execute("UNWIND range(1, 50) AS i CREATE (:N {i: i, v: 0})")
    read = "MATCH (n:N) RETURN n.i AS i, n.v AS v"
    want = dict.fromkeys(range(1, 51), 0)
    for round_ in range(1, 4):
        db.execute("MATCH (n:N) WHERE n.i % 2 = $r % 2 SET n.v = $r", {"r": round_})
        want.update({i: round_ for i in want if i % 2 == round_ % 2})
        assert {r["i"]: r["v"] for r in db.execute(read)} == want
        streamed = []
        db.execute_streaming(read, streamed.append)
        assert {r["i"]: r["v"] for r in streamed} == want


def test_a_unique_index_keeps_one_of_equal_int_and_float(keyed):
    keyed.execute("CREATE (:P {k: 1})")
    with pytest.raises(lumora.IntegrityError) as info:
        keyed.execute("CREATE (:P {k: 1.0})")
    assert str(info.value) == VIOLATION
    assert keyed.execute("MATCH (p:P {k: 1}) RETURN p.k AS k") == [{"k": 1}]
    assert keyed.execute("MERGE (p:P {k: 1.0}) RETURN p.k AS k") == [{"k": 1}]


NAN = float("nan")


@pytest.mark.parametrize("statements", [
    [("CREATE (:P {k: $v})", 1), ("CREATE (:P {k: $v})", 1)],
    [("MERGE (:P {k: $v})", 1), ("MERGE (:P {k: $v})", 1)],
    [("CREATE (:P {k: $v})", 1), ("MERGE (p:P {k: $v}) RETURN p.k AS k", 1)],
    [("UNWIND [1, 2] AS i CREATE (:P {k: $v})", 2), ("MERGE (:P {k: $v})", 1)],
    [("CREATE (:P {k: 1})", 1), ("MATCH (p:P) SET p.k = $v", 0), ("CREATE (:P {k: $v})", 1)],
    [("CREATE (:P {k: [1, $v]})", 1), ("MERGE (:P {k: [1, $v]})", 1)],
    [("CREATE (:P {k: [1, null]})", 1), ("MERGE (:P {k: [1, null]})", 1), ("MERGE (:P {k: [1, null]})", 1)],
], ids=["create twice", "merge twice", "merge after create", "batch then merge", "set then create", "in a list",
        "a list with a null"])
@pytest.mark.parametrize("index_first", [True, False])
def test_a_key_equal_to_nothing_never_matches_and_never_conflicts_in_a_unique_index(db, statements, index_first):
    # NaN equals nothing, itself included, nor does a list holding a null: MERGE never finds such a
    # key, so it must be free to create it.
    if index_first:
        db.execute("CREATE INDEX ON :P(k) UNIQUE")
    for cypher, created in statements:
        _, stats = db.execute_with_stats(cypher, {"v": NAN})
        assert stats["nodes_created"] == created, cypher
    if not index_first:
        db.execute("CREATE INDEX ON :P(k) UNIQUE")
    total = sum(created for _, created in statements)
    assert db.execute("MATCH (p:P) RETURN count(p) AS n") == [{"n": total}]
    assert db.execute("MATCH (p:P {k: $v}) RETURN count(p) AS n", {"v": NAN}) == [{"n": 0}]
    # Every other value is still held once.
    db.execute("CREATE (:P {k: 2})")
    with pytest.raises(lumora.IntegrityError):
        db.execute("CREATE (:P {k: 2.0})")


@pytest.mark.parametrize("second", ["CREATE INDEX ON :P(k)", "CREATE INDEX ON :P(k) UNIQUE"])
def test_creating_an_index_that_exists_is_a_programming_error(db, second):
    db.execute("CREATE INDEX ON :P(k)")
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute(second)
    assert str(info.value) == 'query error: graph error: index on label "P" property "k" already exists'


def test_a_batch_load_matches_each_row_by_index_across_many_rows(keyed):
    """The relationship load of a bulk import: one indexed lookup per row, over more rows than
    one lookup pass takes, with rows that find nothing, a float key equal to an int, and a null."""
    keyed.execute("UNWIND range(0, 9999) AS i CREATE (:P {k: i})")
    rows = [{"s": i, "t": (i * 7919) % 10000} for i in range(0, 10000, 2)]
    rows += [{"s": 20000 + i, "t": 1} for i in range(10)]    # no such source
    rows += [{"s": 3.0, "t": 4}, {"s": None, "t": 5}]        # 3.0 finds k 3; null finds nothing
    rows_, stats = keyed.execute_with_stats(
        "UNWIND $rows AS r MATCH (a:P {k: r.s}), (b:P {k: r.t}) CREATE (a)-[:R]->(b)", {"rows": rows})
    assert stats["relationships_created"] == 5000 + 1
    got = keyed.execute("MATCH (a:P)-[:R]->(b:P) RETURN a.k AS s, b.k AS t")
    want = [(r["s"], r["t"]) for r in rows[:5000]] + [(3, 4)]
    assert sorted((r["s"], r["t"]) for r in got) == sorted(want)


def test_a_batch_of_index_seeks_keeps_each_rows_matches_in_row_order(db):
    """A batch's keys are looked up in stored order, not row order: every row must still get
    its own nodes, in the order one row alone gets them (duplicate and missing keys, keys
    with several nodes, a float equal to an int, null), across more rows than one pass takes."""
    db.execute("CREATE INDEX ON :P(k)")
    db.execute("UNWIND range(0, 299) AS i CREATE (:P {k: i % 200, i: i})")
    db.execute("CREATE (:P {k: 7.0, i: 1000}), (:P {k: 'x', i: 1001})")
    keys = [(i * 7919) % 260 for i in range(4200)] + [7.0, 7, None, "x", "y", 3.5]
    query = "UNWIND $keys AS k MATCH (p:P {k: k}) RETURN k, p.i AS i"
    alone = {(type(k), k): db.execute(query, {"keys": [k]}) for k in keys}
    one_by_one = [row for k in keys for row in alone[(type(k), k)]]
    assert len(one_by_one) > 4200
    assert db.execute(query, {"keys": keys}) == one_by_one


@pytest.mark.parametrize("query, paged", [
    ("UNWIND $keys AS k MATCH (p:P {k: k})-[:N]->(q) RETURN k, p.i AS i, q.i AS j", False),
    ("UNWIND $keys AS k MATCH (p:P {k: k}) WHERE p.i % 7 <> k % 5 RETURN k, p.i AS i", False),
    ("UNWIND $keys AS k MATCH (p:P {k: k}) MATCH (q:P {k: k}) RETURN k, p.i AS i, q.i AS j", False),
    ("UNWIND $keys AS k MATCH (p:P {k: k}) RETURN k, p.i AS i", True),
])
def test_a_batch_of_index_seeks_hands_each_row_whole_to_what_follows(db, query, paged):
    """A seek may hand its input row on in its last match rather than copy it: every match of
    a row (keys with two nodes, missing keys, chunks of rows) must still carry the row's own
    values into an expansion, a filter, a second seek, and SKIP/LIMIT over the seek."""
    db.execute("CREATE INDEX ON :P(k)")
    db.execute("UNWIND range(0, 299) AS i CREATE (:P {k: i % 200, i: i})")
    db.execute("MATCH (p:P), (q:P) WHERE q.i = (p.i + 1) % 300 CREATE (p)-[:N]->(q)")
    keys = [(i * 7919) % 230 for i in range(2500)]
    alone = {k: db.execute(query, {"keys": [k]}) for k in set(keys)}
    one_by_one = [row for k in keys for row in alone[k]]
    assert any(len(rows) > 1 for rows in alone.values()) and not all(alone.values())
    if paged:
        query, one_by_one = query + " SKIP 150 LIMIT 900", one_by_one[150:1050]
    assert db.execute(query, {"keys": keys}) == one_by_one


def test_a_key_that_fails_late_in_a_batch_fails_the_whole_statement(keyed):
    keyed.execute("UNWIND range(0, 9) AS i CREATE (:P {k: i})")
    rows = [{"k": i % 10} for i in range(6000)] + [{"k": "x"}]
    with pytest.raises(lumora.Error, match="(?i)type|string"):
        keyed.execute("UNWIND $rows AS r MATCH (p:P {k: r.k - 1}) CREATE (p)-[:R]->(p)", {"rows": rows})
    assert keyed.execute("MATCH ()-[r:R]->() RETURN count(r) AS n") == [{"n": 0}]


def test_ids_and_type_totals_stay_exact_when_a_statement_creates_many(tmp_path):
    """A write statement keeps its id counters and per-type totals back and writes them once:
    they must still be right after reads in the middle of a CREATE, across statements of one
    session, and after the file is reopened (a repeated id would overwrite a node)."""
    path = str(tmp_path / "g.db")
    db = lumora.Database.open(path)
    db.execute("UNWIND range(1, 300) AS i CREATE (:A {i: i})-[:R]->(:B)")
    # Reading a matched node's property between creations closes and reopens the write tables.
    db.execute("MATCH (a:A) WHERE a.i <= 50 CREATE (a)-[:R]->(:C {i: a.i})-[:S]->(a)")
    db.execute("BEGIN")
    db.execute("UNWIND range(1, 20) AS i CREATE (:D)-[:R]->(:D)")
    db.execute("MATCH (d:D) CREATE (d)-[:S]->(:E)")
    db.execute("COMMIT")
    del db
    db = lumora.Database.open(path)
    db.execute("MATCH (a:A {i: 1}) CREATE (a)-[:R]->(:F)")
    nodes, rels = 300 + 300 + 50 + 40 + 40 + 1, {"R": 300 + 50 + 20 + 1, "S": 50 + 40}
    assert db.execute("MATCH (n) RETURN count(*) AS n, count(DISTINCT id(n)) AS ids") == [{"n": nodes, "ids": nodes}]
    for rel_type, want in rels.items():
        stored = db.execute(f"MATCH ()-[:{rel_type}]->() RETURN count(*) AS n")
        walked = db.execute(f"MATCH (a)-[r:{rel_type}]->(b) RETURN count(DISTINCT id(r)) AS n")
        assert stored == walked == [{"n": want}], rel_type


@pytest.mark.parametrize("statement, fails", [
    ("MATCH (a:A), (b:B) DELETE b CREATE (a)-[:R]->(b)", True),
    ("MATCH (a:A), (b:B) DETACH DELETE a WITH a, b CREATE (a)-[:R]->(b)", True),
    ("MATCH (a:A), (b:B) CREATE (c:C) DELETE c CREATE (b)-[:R]->(c)", True),
    ("MATCH (a:A), (b:B), (c:C) DELETE c CREATE (a)-[:R]->(b)", False),
])
def test_a_node_deleted_earlier_in_the_statement_is_not_an_endpoint(db, statement, fails):
    db.execute("CREATE (:A), (:B), (:C)")
    if fails:
        with pytest.raises(lumora.OperationalError, match=r"node NodeId\(\d+\) does not exist"):
            db.execute(statement)
        assert db.execute("MATCH (n) RETURN count(*) AS n") == [{"n": 3}]
    else:
        db.execute(statement)
    assert db.execute("MATCH ()-[r:R]->() RETURN count(r) AS n") == [{"n": 0 if fails else 1}]


def test_relationships_of_one_statement_form_the_same_graph_as_one_row_at_a_time(tmp_path):
    """A statement's relationships reach the adjacency tables in key order, not row order: the
    stored graph must be the one that row-by-row statements build (hubs, repeated pairs,
    self-loops, two types), later clauses of the statement must see them, and a statement
    that fails after many creations must leave nothing behind."""
    import random
    rng = random.Random(42)
    rows = [{"s": rng.choice([0, 0, 1, rng.randrange(300)]), "t": rng.randrange(300),
             "k": rng.choice(["R", "S"])} for _ in range(3000)]
    rows += [{"s": 5, "t": 5, "k": "R"}, {"s": 5, "t": 5, "k": "R"}, {"s": 7, "t": 8, "k": "S"}]
    create = {k: f"UNWIND $rows AS r MATCH (a:P {{k: r.s}}), (b:P {{k: r.t}}) WITH a, b, r WHERE r.k = '{k}' "
                 f"CREATE (a)-[:{k} {{i: r.i}}]->(b)" for k in ("R", "S")}
    for i, row in enumerate(rows):
        row["i"] = i
    graph = ("MATCH (a:P) OPTIONAL MATCH (a)-[r]->(b) OPTIONAL MATCH (a)<-[q]-(c) "
             "RETURN a.k AS k, collect(DISTINCT [type(r), r.i, b.k]) AS out, collect(DISTINCT [type(q), q.i, c.k]) AS into")

    def stored(db):
        return sorted((row["k"], sorted(map(str, row["out"])), sorted(map(str, row["into"])))
                      for row in db.execute(graph))

    batch = lumora.Database.open(str(tmp_path / "batch.db"))
    single = lumora.Database.in_memory()
    for db in (batch, single):
        db.execute("CREATE INDEX ON :P(k) UNIQUE")
        db.execute("UNWIND range(0, 299) AS i CREATE (:P {k: i})")
    for k in ("R", "S"):
        batch.execute(create[k], {"rows": rows})
    for row in rows:
        single.execute(create[row["k"]], {"rows": [row]})
    assert stored(batch) == stored(single)
    assert batch.execute("MATCH ()-[r]->() RETURN count(r) AS n") == [{"n": len(rows)}]

    # Later clauses of the creating statement see the new relationships, from either end.
    seen = batch.execute(
        "UNWIND $rows AS r MATCH (a:P {k: r.s}), (b:P {k: r.t}) CREATE (a)-[:T]->(b) "
        "WITH count(*) AS made MATCH (x:P {k: 0})-[o:T]->() WITH made, count(o) AS out "
        "MATCH ()-[i:T]->(y:P {k: 5}) RETURN made, out, count(i) AS into", {"rows": rows})
    assert seen == [{"made": len(rows), "out": sum(r["s"] == 0 for r in rows),
                     "into": sum(r["t"] == 5 for r in rows)}]

    # A failure after thousands of creations keeps none of them.
    before = stored(batch)
    failing = rows + [{"s": 1, "t": 2, "k": "R", "i": "x"}]
    with pytest.raises(lumora.Error):
        batch.execute("UNWIND $rows AS r MATCH (a:P {k: r.s}), (b:P {k: r.t}) CREATE (a)-[:U {i: r.i + 1}]->(b)",
                      {"rows": failing})
    assert stored(batch) == before
    del batch
    reopened = lumora.Database.open(str(tmp_path / "batch.db"))
    assert stored(reopened) == before


def test_set_items_on_one_node_apply_in_order_and_a_failed_statements_keys_are_gone(keyed):
    keyed.execute("CREATE (:P {k: 1}), (:P {k: 2})")
    one = "MATCH (n:P {k: 1}) "
    rows, stats = keyed.execute_with_stats(
        one + "SET n.a = 1, n.b = n.a + 1 SET n.c = n.b * 10 SET n.a = null RETURN properties(n) AS p")
    assert rows == [{"p": {"k": 1, "b": 2, "c": 20}}]
    assert stats["properties_set"] == 4
    # Each fails after an earlier item created a key: nothing of it stays.
    with pytest.raises(lumora.DataError):
        keyed.execute(one + "SET n.fresh = 1 SET n.d = {x: 1}")
    with pytest.raises(lumora.IntegrityError) as info:
        keyed.execute(one + "SET n.fresh2 = 1 SET n.k = 2")
    assert str(info.value) == VIOLATION
    keyed.execute("BEGIN")
    keyed.execute(one + "SET n.s1 = 1")
    assert keyed.execute(one + "SET n.s2 = n.s1 + 1 RETURN n.s2 AS s")[0]["s"] == 2
    keyed.execute("ROLLBACK")
    rows = keyed.execute(one + "SET n.e = 5 RETURN properties(n) AS p")
    assert rows == [{"p": {"k": 1, "b": 2, "c": 20, "e": 5}}]
    keys = keyed.execute("CALL db.propertyKeys() YIELD propertyKey RETURN propertyKey ORDER BY propertyKey")
    assert [row["propertyKey"] for row in keys] == ["a", "b", "c", "e", "k"]
