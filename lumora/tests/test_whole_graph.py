"""Whole-graph counts and aggregations: the shapes answered from stored totals
or folded as rows are matched give what the general path gives.

Each statement is run beside a twin that a `WITH` forces through the general
path (rows collected, then grouped), on a graph with multiple labels, removed
labels, deleted nodes, self-loops and parallel relationships, both committed
and inside an open session transaction.
"""

import pytest

import lumora

SETUP = [
    "CREATE (:P {k: 1, v: 10}), (:P:Q {k: 2, v: 20}), (:P {k: 1, v: 30}), (:Q {k: 3}), (:R), (:P:R {k: null, v: 2.5})",
    "MATCH (a:P {v: 10}), (b:Q {k: 3}) CREATE (a)-[:T]->(b), (a)-[:T]->(b), (b)-[:T]->(a), (a)-[:T]->(a), (a)-[:U]->(b)",
    "MATCH (a:P {v: 30}), (b:R) WHERE NOT b:P CREATE (b)-[:T]->(a), (a)-[:U]->(a)",
    "MATCH (n:P {v: 20}) REMOVE n:P",
    "MATCH (n:R) WHERE NOT n:P DETACH DELETE n",
]

# (statement, its general-path twin)
CASES = [
    ("MATCH (n:P) RETURN count(*) AS c", "MATCH (n:P) WITH n RETURN count(*) AS c"),
    ("MATCH (n:Q) RETURN count(n) AS a, count(*) AS b", "MATCH (n:Q) WITH n RETURN count(n) AS a, count(*) AS b"),
    ("MATCH (n:Gone) RETURN count(*)", "MATCH (n:Gone) WITH n RETURN count(*)"),
    ("MATCH ()-[r:T]->() RETURN count(r)", "MATCH ()-[r:T]->() WITH r RETURN count(r)"),
    ("MATCH (a)<-[:T]-(b) RETURN count(*) AS c", "MATCH (a)<-[:T]-(b) WITH a RETURN count(*) AS c"),
    ("MATCH ()-[:U]->() RETURN count(*) AS c SKIP 1", "MATCH ()-[:U]->() WITH 1 AS x RETURN count(*) AS c SKIP 1"),
    ("MATCH ()-[:NONE]->() RETURN count(*) AS c", "MATCH ()-[:NONE]->() WITH 1 AS x RETURN count(*) AS c"),
    # Shapes the totals do not answer.
    ("MATCH (a)-[:T]-(b) RETURN count(*) AS c", "MATCH (a)-[:T]-(b) WITH a RETURN count(*) AS c"),
    ("MATCH (a)-[:T]->(a) RETURN count(*) AS c", "MATCH (a)-[:T]->(a) WITH a RETURN count(*) AS c"),
    ("MATCH (n:P:R) RETURN count(*) AS c", "MATCH (n:P:R) WITH n RETURN count(*) AS c"),
    ("MATCH (n:P {k: 1}) RETURN count(*) AS c", "MATCH (n:P {k: 1}) WITH n RETURN count(*) AS c"),
    ("MATCH (a:P)-[:T]->() RETURN count(*) AS c", "MATCH (a:P)-[:T]->() WITH a RETURN count(*) AS c"),
    # Path counts over the adjacency: labels tested per relationship, or
    # (on every node) the type's total; two hops never reuse a relationship.
    ("MATCH (a:P)-[:T]->(b:Q) RETURN count(*) AS c", "MATCH (a:P)-[:T]->(b:Q) WITH a RETURN count(*) AS c"),
    ("MATCH (a)<-[:T]-(b:P) RETURN count(b) AS c", "MATCH (a)<-[:T]-(b:P) WITH b RETURN count(b) AS c"),
    ("MATCH (a)-[:T]->(b)-[:T]->(c) RETURN count(*) AS c", "MATCH (a)-[:T]->(b)-[:T]->(c) WITH a RETURN count(*) AS c"),
    ("MATCH (a:P)-[:T]->(b)<-[:T]-(c) RETURN count(*) AS c",
     "MATCH (a:P)-[:T]->(b)<-[:T]-(c) WITH a RETURN count(*) AS c"),
    # Groups folded as rows are matched, in first-seen order.
    ("MATCH (n:P) RETURN n.k AS k, count(*) AS c, avg(n.v) AS v, collect(n.v) AS vs",
     "MATCH (n:P) WITH n RETURN n.k AS k, count(*) AS c, avg(n.v) AS v, collect(n.v) AS vs"),
    ("MATCH (a)-[r]->(b) RETURN type(r) AS t, b.k AS k, count(DISTINCT a) AS c LIMIT 2",
     "MATCH (a)-[r]->(b) WITH a, r, b RETURN type(r) AS t, b.k AS k, count(DISTINCT a) AS c LIMIT 2"),
    ("MATCH (n) WHERE n.v > 100 RETURN count(*) AS c, sum(n.v) AS s",
     "MATCH (n) WHERE n.v > 100 WITH n RETURN count(*) AS c, sum(n.v) AS s"),
    ("MATCH (a:P) MATCH (a)-[:T]->(b) RETURN a.v AS v, count(b) + 1 AS c",
     "MATCH (a:P) MATCH (a)-[:T]->(b) WITH a, b RETURN a.v AS v, count(b) + 1 AS c"),
    # Path counts grouped on an end node or a property of it, answered with
    # the RETURN; nodes sharing a value (k: 1 twice, null) share a group.
    ("MATCH (a)-[:T]->(b)-[:T]->(c) RETURN c.k AS k, count(*) AS n",
     "MATCH (a)-[:T]->(b)-[:T]->(c) WITH a, b, c RETURN c.k AS k, count(*) AS n"),
    ("MATCH (a)-[:T]->(b)<-[:T]-(c) RETURN a.k AS k, count(*) AS n ORDER BY n DESC LIMIT 2",
     "MATCH (a)-[:T]->(b)<-[:T]-(c) WITH a, b, c RETURN a.k AS k, count(*) AS n ORDER BY n DESC LIMIT 2"),
    ("MATCH (a)-[:T]->(b) RETURN b.k AS k, count(*) AS n ORDER BY count(*) SKIP 1",
     "MATCH (a)-[:T]->(b) WITH a, b RETURN b.k AS k, count(*) AS n ORDER BY count(*) SKIP 1"),
    ("MATCH (a)-[:U]->(b)-[:T]->(c) RETURN c, count(*) AS n",
     "MATCH (a)-[:U]->(b)-[:T]->(c) WITH a, b, c RETURN c, count(*) AS n"),
    ("MATCH (a)-[:T]->(b)-[:T]->(c) WITH c.k AS k, count(*) AS n ORDER BY n LIMIT 2 RETURN k, n",
     "MATCH (a)-[:T]->(b)-[:T]->(c) WITH a, b, c WITH c.k AS k, count(*) AS n ORDER BY n LIMIT 2 RETURN k, n"),
]


def database(setup):
    db = lumora.Database.in_memory()
    for text in setup:
        db.execute(text)
    return db


@pytest.fixture
def graph():
    return database(SETUP)


def rows(db, text, **kwargs):
    return [list(row.items()) for row in db.execute(text, **kwargs)]


@pytest.mark.parametrize("in_session", [False, True])
@pytest.mark.parametrize("statement, twin", CASES)
def test_answers_match_the_general_path(graph, statement, twin, in_session):
    if in_session:
        # Uncommitted writes of the session count too.
        graph.execute("BEGIN")
        graph.execute("CREATE (:P {k: 9})-[:T]->(:Q)")
        graph.execute("MATCH (n:Q {k: 3}) DETACH DELETE n")
    assert rows(graph, statement) == rows(graph, twin)


@pytest.mark.parametrize("statement", [
    "MATCH (n:P) RETURN count(*) AS c",
    "MATCH ()-[:T]->() RETURN count(*) AS c",
    "MATCH (n:P) RETURN n.k AS k, count(*) AS c",
])
def test_result_row_maximum_and_timeout_still_apply(graph, statement):
    with pytest.raises(lumora.OperationalError) as info:
        graph.execute(statement, max_rows=0)
    assert str(info.value) == ("query error: query resource limit exceeded: "
                               "result row count 1 exceeds configured maximum 0")
    with pytest.raises(lumora.OperationalError) as info:
        graph.execute(statement, timeout_ms=0)
    assert str(info.value) == "query error: query timed out"


def test_explain_shows_the_stored_count(graph):
    plans = [row["plan"] for row in graph.execute("EXPLAIN MATCH ()-[r:T]->() RETURN count(r) AS c")]
    assert "StoredCount()-[r:T]->(): count(*) AS c" in [p.strip() for p in plans]


def test_explain_shows_the_return_answered_by_path_counts(graph):
    plans = [row["plan"].strip() for row in graph.execute(
        "EXPLAIN MATCH (a)-[:T]->(b)-[:T]->(c) RETURN c.k AS k, count(*) AS n ORDER BY n DESC LIMIT 2")]
    assert "ExpandCount(a)-[:T]->(b)-[:T]->(c): c.k AS k, count(*) AS n ORDER BY count(*) DESC TOP 2" in plans


# Label tests over many nodes: past a few dozen tests of one label, a read
# statement reads the label's members once. Labels removed and nodes deleted
# after creation must not be taken for members; B has two members with large
# ids (held as a sorted list rather than a bitmap).
LABEL_SETUP = [
    "UNWIND range(0, 299) AS i CREATE (:N {i: i})",
    "MATCH (n:N) WHERE n.i % 3 = 0 SET n:A",
    "MATCH (n:N) WHERE n.i IN [250, 299] SET n:B",
    "MATCH (a:N), (b:N) WHERE b.i = a.i + 1 CREATE (a)-[:NEXT]->(b)",
    "MATCH (n:N {i: 30}) REMOVE n:A",
    "MATCH (n:N {i: 33}) DETACH DELETE n",
]


def label_expected(i):
    return {"a": i % 3 == 0 and i != 30, "b": i in (250, 299)}


@pytest.fixture
def labelled():
    return database(LABEL_SETUP)


def test_label_tests_over_many_nodes(labelled):
    kept = [i for i in range(300) if i != 33]
    got = [(r["i"], r["a"], r["b"], r["ab"]) for r in labelled.execute(
        "MATCH (n) RETURN n.i AS i, n:A AS a, n:B AS b, n:A:B AS ab ORDER BY i")]
    assert got == [(i, label_expected(i)["a"], label_expected(i)["b"],
                    label_expected(i)["a"] and label_expected(i)["b"]) for i in kept]
    assert rows(labelled, "MATCH (n) WHERE n:A RETURN count(*) AS c") == [[("c", 98)]]
    far = labelled.execute("MATCH (a)-[:NEXT]->(b:B) RETURN a.i AS i ORDER BY i")
    assert [r["i"] for r in far] == [249, 298]
    far_a = labelled.execute("MATCH (a:N)-[:NEXT]->(b:A) RETURN count(*) AS c")
    assert far_a[0]["c"] == sum(1 for i in kept if i + 1 in kept and label_expected(i + 1)["a"])


# Labels on a pattern's far end, beside the same test written on labels(),
# which every node answers from its record. P starts on every node; the
# writes before each run take it off a node, add a node without it, or put
# it back on every node of a larger graph, committed or left uncommitted in
# the session's transaction.
FAR_SETUP = [
    "UNWIND range(0, 39) AS i CREATE (:P {i: i})",
    "MATCH (n:P) WHERE n.i % 4 = 0 SET n:Q",
    "MATCH (a:P), (b:P) WHERE b.i = (a.i * 7 + 3) % 40 CREATE (a)-[:T]->(b)",
    "MATCH (a:P), (b:P) WHERE b.i = a.i + 1 AND a.i % 5 = 0 CREATE (a)-[:U]->(b)",
]

FAR_WRITES = {
    "as built": [],
    "label removed": ["MATCH (n {i: 3}) REMOVE n:P"],
    "node added": ["CREATE (:R {i: 40})", "MATCH (a {i: 2}), (x:R) CREATE (a)-[:T]->(x)"],
    "all labelled again": ["CREATE (:R {i: 40})", "MATCH (a {i: 2}), (x:R) CREATE (a)-[:T]->(x) SET x:P"],
}

FAR_CASES = [
    ("MATCH (a)-[:T]->(b:P) RETURN a.i, b.i", "MATCH (a)-[:T]->(b) WHERE 'P' IN labels(b) RETURN a.i, b.i"),
    ("MATCH (a:P)-[:T]->(b:P) WHERE b.i >= 0 RETURN count(*)",
     "MATCH (a)-[:T]->(b) WHERE 'P' IN labels(a) AND 'P' IN labels(b) AND b.i >= 0 RETURN count(*)"),
    ("MATCH (a)-[:T]->(b) WHERE b:P RETURN a.i, b.i", "MATCH (a)-[:T]->(b) WHERE 'P' IN labels(b) RETURN a.i, b.i"),
    ("MATCH (a)-[:T]->(b:P:Q) RETURN a.i, b.i",
     "MATCH (a)-[:T]->(b) WHERE 'P' IN labels(b) AND 'Q' IN labels(b) RETURN a.i, b.i"),
    ("MATCH (a:Q)<-[:T]-(b:P) RETURN a.i, b.i",
     "MATCH (a)<-[:T]-(b) WHERE 'Q' IN labels(a) AND 'P' IN labels(b) RETURN a.i, b.i"),
    ("MATCH (a)-[:U]->(b)-[:T]->(c:P) RETURN a.i, c.i",
     "MATCH (a)-[:U]->(b)-[:T]->(c) WHERE 'P' IN labels(c) RETURN a.i, c.i"),
    # Label tests beside other conditions on the same rows.
    ("MATCH (a)-[:T]->(b:P) WHERE b.i >= 3 AND b.k IS NULL RETURN a.i, b.i",
     "MATCH (a)-[:T]->(b) WHERE 'P' IN labels(b) AND b.i >= 3 AND b.k IS NULL RETURN a.i, b.i"),
    ("MATCH (a)-[:T]->(b:P:Q) WHERE b.i > 10 OR a.i < 5 RETURN a.i, b.i",
     "MATCH (a)-[:T]->(b) WHERE 'P' IN labels(b) AND 'Q' IN labels(b) AND (b.i > 10 OR a.i < 5) RETURN a.i, b.i"),
    ("MATCH (a:P), (b:P:Q) WHERE a.i = b.i + 1 AND b.k IS NULL RETURN a.i, b.i",
     "MATCH (a), (b) WHERE 'P' IN labels(a) AND 'P' IN labels(b) AND 'Q' IN labels(b) AND a.i = b.i + 1 "
     "AND b.k IS NULL RETURN a.i, b.i"),
    ("MATCH (a:Q) OPTIONAL MATCH (a)-[:U]->(b) WITH a, b MATCH (b:P) RETURN a.i, b.i",
     "MATCH (a:Q) OPTIONAL MATCH (a)-[:U]->(b) WITH a, b MATCH (b) WHERE 'P' IN labels(b) RETURN a.i, b.i"),
]


@pytest.mark.parametrize("in_session", [False, True])
@pytest.mark.parametrize("writes", list(FAR_WRITES))
@pytest.mark.parametrize("statement, twin", FAR_CASES)
def test_far_end_labels_match_the_labels_function(statement, twin, writes, in_session):
    db = database(FAR_SETUP)
    if in_session:
        db.execute("BEGIN")
    for text in FAR_WRITES[writes]:
        db.execute(text)
    got = sorted(rows(db, statement), key=repr)
    assert got == sorted(rows(db, twin), key=repr)
    assert got


@pytest.mark.parametrize("in_session", [False, True])
def test_a_failed_label_test_still_raises_the_other_conditions_error(in_session):
    db = database(FAR_SETUP)
    if in_session:
        db.execute("BEGIN")
    # The divisor is zero only for a = 30 and b = 1, not :Q, rows after many label tests.
    with pytest.raises(lumora.DataError, match="division by zero"):
        rows(db, "MATCH (a), (b) WHERE b:Q AND a.i = 1 / (b.i % 4 * 100 + a.i - 130) RETURN count(*)")
