"""Grouping keys and aggregate arguments read straight from node records, and
id() of a bound variable, give what the general evaluation gives.

A read-only statement outside a session takes the direct reads; the same
statement inside an open session transaction, or a twin spelling each access
`n['key']` (an expression, not a plain property access), goes the general way.
The graph mixes types per key, missing keys, lists and nodes of other labels.
"""

import pytest

import lumora

SETUP = [
    "CREATE (:P {c: 'a', v: 1, w: 'x'}), (:P {c: 'b', v: 2.5}), (:P {c: 'a', v: 3, l: [1, 2]}),"
    " (:P {v: 4, l: [1, 2]}), (:P {c: 7, v: 'text'}), (:P {c: 7.0, b: true}), (:P {c: [1, 'x'], v: 5}),"
    " (:P {c: 'b', v: -1, l: [3]}), (:Q {c: 'a', v: 100}), (:Big {v: 9223372036854775807}), (:Big {v: 1})",
    "MATCH (a:P {v: 1}), (b:Q) CREATE (a)-[:T {c: 'e', v: 2}]->(b), (b)-[:T {v: 3}]->(a)",
]

# Statements whose every access is a plain n.key; twin() respells them.
CASES = [
    "MATCH (n:P) RETURN n.c AS c, count(*) AS k",
    "MATCH (n:P) RETURN n.c AS c, count(n.v) AS k, collect(n.v) AS vs",
    "MATCH (n:P) WHERE n.v <> 'text' RETURN n.c AS c, avg(n.v) AS a, sum(n.v) AS s, min(n.v) AS lo, max(n.v) AS hi",
    "MATCH (n:P) RETURN n.l AS l, count(*) AS k, collect(DISTINCT n.c) AS cs",
    "MATCH (n:P) RETURN n.c AS c, n.w AS w, count(*) AS k",
    "MATCH (n:P) RETURN n.missing AS m, count(n.missing) AS k, min(n.missing) AS lo",
    "MATCH (n) RETURN n.c AS c, max(n.v) AS hi, count(*) + 1 AS k",
    "MATCH (n:P) RETURN count(DISTINCT n.c) AS k, max(n.l) AS l",
    "MATCH (n:P) WHERE n.v <> 'text' RETURN sum(DISTINCT n.v) AS s, avg(DISTINCT n.v) AS a, count(DISTINCT n.v) AS k",
    "MATCH (n:Big) RETURN avg(n.v) AS a, count(n.v) AS k",
    "MATCH (n:P) WITH n.c AS c, count(*) AS k ORDER BY k DESC, c RETURN c, k",
    "MATCH (n:P) RETURN n.c AS c, count(*) AS k ORDER BY k, c SKIP 1 LIMIT 2",
    "MATCH (a)-[r:T]->(b) RETURN r.c AS c, b.c AS bc, sum(r.v) AS s",
    "MATCH (n:P) WHERE n.v <> 'text' RETURN n.c AS c, percentileDisc(n.v, 0.5) AS p",
    # Errors: the first failing row stops the statement the same way.
    "MATCH (n:P) RETURN n.c AS c, sum(n.v) AS s",
    "MATCH (n:P) RETURN avg(n.c) AS a",
    "MATCH (n:Big) RETURN sum(n.v) AS s",
]


def twin(statement):
    for key in ("missing", "c", "v", "w", "l"):
        for var in ("n", "r", "b"):
            statement = statement.replace(f"{var}.{key}", f"{var}['{key}']")
    return statement


def answer(db, statement):
    try:
        return [list(row.items()) for row in db.execute(statement)]
    except lumora.Error as error:
        return (type(error).__name__, str(error))


@pytest.fixture
def graph():
    db = lumora.Database.in_memory()
    for text in SETUP:
        db.execute(text)
    return db


@pytest.mark.parametrize("statement", CASES)
def test_direct_reads_match_the_general_path(graph, statement):
    direct = answer(graph, statement)
    assert direct == answer(graph, twin(statement))
    graph.execute("BEGIN")
    assert answer(graph, statement) == direct
    graph.execute("ROLLBACK")


# Changes made inside the session are seen by its reads as they would be once committed.
CHANGES = [
    "MATCH (n:P {v: 1}) DETACH DELETE n",
    "MATCH (n:P) WHERE n.c = 'b' SET n.c = 'a', n.v = 10",
    "MATCH (n:P {v: 4}) REMOVE n.l SET n.c = 'new'",
    "MATCH (n:P {c: 'a'}) REMOVE n:P",
]


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("statement", CASES[:4])
def test_session_changes_read_as_committed(graph, change, statement):
    graph.execute("BEGIN")
    graph.execute(change)
    inside = answer(graph, statement)
    graph.execute("COMMIT")
    assert answer(graph, statement) == inside


def test_reads_after_delete_in_the_same_statement_fail_as_before(graph):
    with pytest.raises(lumora.Error) as info:
        graph.execute("MATCH (n:P) WHERE n.v = 1 DETACH DELETE n RETURN n.c AS c, count(*) AS k")
    assert "deleted earlier in this statement" in str(info.value)


ID_CASES = [
    ("MATCH (n:P) RETURN min(id(n)) AS lo, max(id(n)) AS hi, count(DISTINCT id(n)) AS k",
     "MATCH (n:P) RETURN min(id(head([n]))) AS lo, max(id(head([n]))) AS hi, count(DISTINCT id(head([n]))) AS k"),
    ("MATCH (a)-[r:T]->(b) RETURN id(r) AS r, id(a) AS a, id(b) AS b ORDER BY r",
     "MATCH (a)-[r:T]->(b) RETURN id(head([r])) AS r, id(head([a])) AS a, id(head([b])) AS b ORDER BY r"),
    ("MATCH (n:Q) OPTIONAL MATCH (n)-[:NONE]->(m) RETURN id(m) AS m",
     "MATCH (n:Q) OPTIONAL MATCH (n)-[:NONE]->(m) RETURN id(head([m])) AS m"),
    ("UNWIND [1, 'x'] AS v RETURN id(v) AS i", "UNWIND [1, 'x'] AS v RETURN id(head([v])) AS i"),
]


@pytest.mark.parametrize("statement, general", ID_CASES)
def test_id_of_a_bound_variable_matches_the_loaded_entity(graph, statement, general):
    direct = answer(graph, statement)
    assert direct == answer(graph, general)
    graph.execute("BEGIN")
    assert answer(graph, statement) == direct
    graph.execute("ROLLBACK")


def test_id_of_a_node_deleted_in_the_same_statement_fails_as_before(graph):
    with pytest.raises(lumora.Error) as info:
        graph.execute("MATCH (n:Q) DETACH DELETE n RETURN id(n) AS i")
    assert "deleted earlier in this statement" in str(info.value)


# (c, v) of the :P nodes SETUP makes.
P_ROWS = [("a", 1), ("b", 2.5), ("a", 3), (None, 4), (7, "text"), (7.0, None), ([1, "x"], 5), ("b", -1)]


# A label scan under several input rows binds its variable into each of them.
@pytest.mark.parametrize("outer, outer_cols, left", [
    ("", "0", [0]),
    ("UNWIND [1, 2, 3] AS x", "x", [1, 2, 3]),
    ("MATCH (x:Big)", "x.v % 2", [1, 1]),
    ("UNWIND [[1], [2, 3]] AS x", "x", [[1], [2, 3]]),
])
def test_a_label_scan_binds_into_every_input_row(graph, outer, outer_cols, left):
    got = [(r["o"], (r["c"], r["v"]))
           for r in graph.execute(f"{outer} MATCH (n:P) RETURN {outer_cols} AS o, n.c AS c, n.v AS v")]
    assert sorted(got, key=repr) == sorted(((o, pair) for o in left for pair in P_ROWS), key=repr)
