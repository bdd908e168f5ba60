"""Paths of the plain MATCH pipeline against a count made by hand from the
edge list: parallel relationships, self-loops and two-cycles, relationships
never reused within a pattern, and end-node filters that meet nulls, missing
properties and values of another type. Run both in a read statement (nodes
reached again keep their adjacency rows) and inside a write session.
"""

import random
from collections import Counter

import pytest

import lumora

N = 40


def make_graph():
    rng = random.Random(43)
    ages = []
    for i in range(N):
        ages.append(rng.choice([None, "missing", "text", -1, 0, 7, 2.5, 30]))
    edges = []
    for _ in range(160):
        edges.append((rng.randrange(N), rng.randrange(N)))
    edges += [(3, 3), (3, 3), (5, 6), (6, 5), (5, 6), (7, 7)]
    db = lumora.Database.in_memory()
    for i, age in enumerate(ages):
        label = ":Person" if i % 5 else ":Other"
        if age == "missing":
            db.execute(f"CREATE (n{label} {{id: $id}})", {"id": i})
        else:
            db.execute(f"CREATE (n{label} {{id: $id, age: $age}})", {"id": i, "age": age})
    for a, b in edges:
        db.execute("MATCH (a {id: $a}), (b {id: $b}) CREATE (a)-[:K]->(b)", {"a": a, "b": b})
    return db, ages, edges


def age_at_least(age, least=0):
    # null, a missing property and a string all make the comparison null: the row is dropped
    if age is None or isinstance(age, str):
        return None
    return age >= least


def person(i):
    return i % 5 != 0


def expected(shape, ages, edges):
    rels = list(enumerate(edges))
    out = Counter()
    if shape == "out-out":
        for r, (a, b) in rels:
            for s, (b2, c) in rels:
                if b2 == b and r != s and person(a) and age_at_least(ages[c]) is True:
                    out[(a, b, c)] += 1
    elif shape == "out-in":
        for r, (a, b) in rels:
            for s, (c, b2) in rels:
                if b2 == b and r != s:
                    out[(a, b, c)] += 1
    elif shape == "not-null":
        for r, (a, b) in rels:
            for s, (b2, c) in rels:
                ok = age_at_least(ages[c], 7)
                if b2 == b and r != s and ok is not None and not ok:
                    out[(a, b, c)] += 1
    elif shape == "or-null":
        for r, (a, b) in rels:
            for s, (b2, c) in rels:
                if b2 == b and r != s and (age_at_least(ages[c]) is True or ages[c] in (None, "missing")):
                    out[(a, b, c)] += 1
    else:
        assert shape == "three"
        for r, (a, b) in rels:
            for s, (b2, c) in rels:
                if b2 != b or s == r:
                    continue
                for t, (c2, d) in rels:
                    if c2 == c and t not in (r, s):
                        out[(a, b, d)] += 1
    return out


SHAPES = {
    "out-out": "MATCH (a:Person)-[:K]->(b)-[:K]->(c) WHERE c.age >= 0 RETURN a.id AS a, b.id AS b, c.id AS c",
    "out-in": "MATCH (a)-[:K]->(b)<-[:K]-(c) RETURN a.id AS a, b.id AS b, c.id AS c",
    "not-null": "MATCH (a)-[:K]->(b)-[:K]->(c) WHERE NOT c.age >= 7 RETURN a.id AS a, b.id AS b, c.id AS c",
    "or-null": "MATCH (a)-[:K]->(b)-[:K]->(c) WHERE c.age >= 0 OR c.age IS NULL RETURN a.id AS a, b.id AS b, c.id AS c",
    "three": "MATCH (a)-[:K]->(b)-[:K]->(c)-[:K]->(d) RETURN a.id AS a, b.id AS b, d.id AS c",
}


@pytest.fixture(scope="module")
def graph():
    return make_graph()


@pytest.mark.parametrize("in_session", [False, True])
@pytest.mark.parametrize("shape", sorted(SHAPES))
def test_paths_match_a_count_by_hand(graph, shape, in_session):
    db, ages, edges = graph
    want = expected(shape, ages, edges)
    assert sum(want.values()) > 0
    if in_session:
        db.execute("BEGIN")
    try:
        got = Counter((r["a"], r["b"], r["c"]) for r in db.execute(SHAPES[shape]))
        total = db.execute(SHAPES[shape].split(" RETURN ")[0] + " RETURN count(*) AS n")[0]["n"]
    finally:
        if in_session:
            db.execute("ROLLBACK")
    assert got == want
    assert total == sum(want.values())


def create_typed(db, rels):
    for t in ("K", "L"):
        rows = [r for r in rels if r["t"] == t]
        db.execute(f"UNWIND $rows AS r MATCH (a:P {{id: r.a}}), (b:P {{id: r.b}}) CREATE (a)-[:{t}]->(b)", {"rows": rows})


def assert_held_rows_are_read_rows(db, match, limits):
    # Inside a write session nothing is held: every node's rows are read from
    # the store, so the rows and their order must be those of a pass.
    summary = match + " RETURN count(*) AS n, sum(id(a) * 7 + id(b) * 3 + id(c)) AS s"
    queries = [summary] + [match + f" RETURN id(a) AS a, id(b) AS b, id(c) AS c LIMIT {most}" for most in limits]
    held = [db.execute(q) for q in queries]
    db.execute("BEGIN")
    try:
        read = [db.execute(q) for q in queries]
    finally:
        db.execute("ROLLBACK")
    assert held == read
    assert "ExpandCount" not in str(db.execute("EXPLAIN " + summary))


def make_wide_graph():
    # Big enough that an expansion reaching nodes again reads its whole table
    # in one pass: ids with gaps, self-loops, parallel relationships, a hub
    # with a huge degree, and two types in one table.
    rng = random.Random(4343)
    n = 6000
    db = lumora.Database.in_memory()
    db.execute("CREATE INDEX ON :P(id)")
    db.execute("UNWIND range(0, $n - 1) AS i CREATE (:P {id: i, w: i % 7})", {"n": n})
    rels = [{"a": rng.randrange(n), "b": rng.randrange(n), "t": "K" if rng.random() < 0.7 else "L"} for _ in range(24000)]
    rels += [{"a": 5, "b": i, "t": "K"} for i in range(0, n, 12)] + [{"a": i, "b": 5, "t": "K"} for i in range(1, n, 16)]
    rels += [{"a": i, "b": i, "t": "K"} for i in range(0, n, 50)] + [{"a": 8, "b": 9, "t": "K"}] * 3
    create_typed(db, rels)
    db.execute("MATCH (x:P) WHERE x.id % 11 = 4 AND x.id <> 5 DETACH DELETE x")
    return db


WIDE = [
    "MATCH (a)-[:K]->(b)-[:K]->(c) WHERE c.w >= 0",
    "MATCH (a)<-[:K]-(b)<-[:K]-(c) WHERE c.w >= 1",
    "MATCH (a)-[:K]->(b)<-[:L]-(c) WHERE c.w >= 0",
    "MATCH (a)<--(b)-->(c) WHERE c.w >= 4",
    "MATCH (a)-->(b)-->(c) WHERE c.w >= 2",
    "MATCH (a)-[:K|L]->(b)-[:K|L]->(c) WHERE c.w >= 3",
    "MATCH (a)-[:K]->(b)-[:NONE]->(c) WHERE c.w >= 0",
    "MATCH (a)-[r:K]->(b)-[s]->(c) WHERE c.w >= 5 AND type(s) = 'L'",
]


@pytest.fixture(scope="module")
def wide():
    return make_wide_graph()


@pytest.mark.parametrize("match", WIDE)
def test_rows_held_for_the_statement_are_the_rows_read_one_by_one(wide, match):
    assert_held_rows_are_read_rows(wide, match, (3000,))


def make_labelled_graph():
    # Every node a :P, a dozen also :Q, and :Gone on nodes deleted since
    # (a label whose count is zero); enough rows that an expansion fed by a
    # whole scan takes its table in one pass before reading nodes one by one.
    rng = random.Random(4344)
    n = 6000
    db = lumora.Database.in_memory()
    db.execute("CREATE INDEX ON :P(id)")
    db.execute("UNWIND range(0, $n - 1) AS i CREATE (:P {id: i, w: i % 7})", {"n": n})
    db.execute("MATCH (x:P) WHERE x.id % 500 = 7 SET x:Q")
    db.execute("MATCH (x:P) WHERE x.id % 13 = 5 SET x:Gone")
    rels = [{"a": rng.randrange(n), "b": rng.randrange(n), "t": "K" if rng.random() < 0.7 else "L"} for _ in range(24000)]
    rels += [{"a": 7, "b": i, "t": "K"} for i in range(0, n, 10)] + [{"a": i, "b": i, "t": "K"} for i in range(0, n, 40)]
    create_typed(db, rels)
    db.execute("MATCH (x:Gone) DETACH DELETE x")
    return db


LABELLED = [
    "MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE c.w >= 0",
    "MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE a.w = 3 AND c.w < 5",
    "MATCH (a:P)<-[:K]-(b)<-[:K]-(c) WHERE b.w <> 2",
    "MATCH (a:P)-->(b)<--(c)",
    "MATCH (a:P)-[:L]->(b)-[:K]->(c)-[:L]->(d)",
    "MATCH (a:Q)-[:K]->(b)-[:K]->(c)",
    "MATCH (a:Gone)-[:K]->(b)-[:K]->(c)",
    "MATCH (a:Q)-[:K]->(b)-[:K]->(c:Gone)",
]


@pytest.fixture(scope="module")
def labelled():
    return make_labelled_graph()


@pytest.mark.parametrize("match", LABELLED)
def test_expansions_fed_by_a_whole_scan_give_the_rows_read_one_by_one(labelled, match):
    # A pass taken early, a LIMIT that stops after a few rows included.
    assert_held_rows_are_read_rows(labelled, match, (4, 3000))


def test_a_write_before_a_scan_fed_expansion_is_seen_as_without_a_pass(labelled):
    match = "MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE c.w >= 0"
    count = match + " RETURN count(*) AS n, sum(id(a) * 7 + id(b) * 3 + id(c)) AS s"
    create = "MATCH (x:P {id: 7}), (y:P {id: 8}) CREATE (x)-[:K {new: true}]->(y), (y)-[:K {new: true}]->(x)"
    drop = "MATCH ()-[r:K]->() WHERE r.new DELETE r"
    before = labelled.execute(count)
    labelled.execute("BEGIN")
    try:
        labelled.execute(create)
        in_session = labelled.execute(count)
    finally:
        labelled.execute("ROLLBACK")
    assert labelled.execute(count) == before
    try:
        in_statement = labelled.execute(create + " WITH count(*) AS made " + match + " RETURN count(*) AS n, "
                                        "sum(id(a) * 7 + id(b) * 3 + id(c)) AS s")
        after = labelled.execute(count)
    finally:
        labelled.execute(drop)
    assert in_session == after == in_statement != before
    assert labelled.execute(count) == before
