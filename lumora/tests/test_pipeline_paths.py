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
