"""execute() converts a read statement's rows as they are pulled, its returned properties straight
from the stored cells: the same rows, Python types and failures as rows made as values first
(as a session's statement makes them)."""

import pytest

import lumora
from test_arrow_stored_cells import NODES


@pytest.fixture
def nodes(db):
    db.execute(NODES, {"big": "ü€x" * 300})
    db.execute("MATCH (a:N), (b:N) WHERE b.i IN [(a.i * 7 + 3) % 41, (a.i + 1) % 41] CREATE (a)-[:R {w: a.i}]->(b)")
    return db


def in_session(db, cypher):
    db.execute("BEGIN")
    try:
        return db.execute(cypher)
    finally:
        db.execute("ROLLBACK")


def typed(rows):
    return [[(k, type(v), v) for k, v in row.items()] for row in rows]


@pytest.mark.parametrize("cypher", [
    "MATCH (n:N) RETURN n.i AS i, n.f AS f, n.b AS b, n.s AS s, n.m AS m, n.big AS big",
    "MATCH (n:N) RETURN n.d AS d, n.dur AS dur, n.t AS t, n.zdt AS zdt, n.l AS l, n.mixed AS mixed",
    "MATCH (n:N) RETURN n.nothing AS none, n.i + 1 AS j, n.s AS s",
    # Far nodes that come again, and a relationship's property between them.
    "MATCH (a:N)-[r:R]->(b:N) RETURN a.i AS a, r.w AS w, b.s AS b_s, b.d AS b_d, b.m AS b_m",
    "MATCH (a:N)-[:R]->(b:N) RETURN b.i AS b ORDER BY b DESC, a.i",
    "MATCH (n:N) WHERE n.i > 35 RETURN n",
])
def test_rows_and_types_are_those_of_rows_made_as_values(nodes, cypher):
    rows = nodes.execute(cypher)
    assert len(rows) > 1
    assert typed(rows) == typed(in_session(nodes, cypher))


def test_a_failure_after_some_rows_raises_it_and_leaves_the_database_usable(nodes):
    cypher = "MATCH (n:N) RETURN n.s AS s, 10 / (n.i - 20) AS q"
    with pytest.raises(lumora.Error) as made_first:
        in_session(nodes, cypher)
    with pytest.raises(type(made_first.value), match=str(made_first.value)):
        nodes.execute(cypher)
    with pytest.raises(lumora.OperationalError, match="count 6 exceeds configured maximum 5"):
        nodes.execute("MATCH (n:N) RETURN n.i AS i", max_rows=5)
    nodes.execute("CREATE (:N {i: 99})")
    assert nodes.execute("MATCH (n:N) WHERE n.i = 99 RETURN n.i AS i") == [{"i": 99}]


def test_values_that_come_again_or_nearly_so_keep_their_own_value(db):
    # Texts alike in size and edges but not in the middle, ints far apart and
    # close, each coming again later and in a row: every row keeps its own.
    texts = ["", "x", "é", "ü€", "headpart" + "A" + "tailpart", "headpart" + "B" + "tailpart",
             "headpart" + "A" * 50 + "tailpart", "headpart" + "B" * 50 + "tailpart", "short",
             "sixteen-bytes-ab", "sixteen-bytes-ac", "seven-a", "seven-b"]
    ints = [0, 1, -1, 64, 2 ** 40, 2 ** 40 + 64, -(2 ** 63), 2 ** 63 - 1, 1995, 1996, 2 ** 62, 3, 1995]
    order = [0, 1, 2, 3, 4, 5, 6, 7, 8, 5, 5, 4, 7, 6, 3, 2, 1, 0, 8, 8, 9, 10, 9, 11, 12, 11, 10]
    db.execute("UNWIND $rows AS r CREATE (:T {k: r.k, s: r.s, i: r.i})",
               {"rows": [{"k": k, "s": texts[j], "i": ints[j]} for k, j in enumerate(order)]})
    rows = db.execute("MATCH (n:T) RETURN n.s AS s, n.i AS i, n.s AS again ORDER BY n.k")
    assert rows == [{"s": texts[j], "i": ints[j], "again": texts[j]} for j in order]
    streamed = db.execute("MATCH (n:T) RETURN n.k AS k, n.s AS s, n.i AS i")
    assert sorted(streamed, key=lambda r: r["k"]) == [{"k": k, "s": texts[j], "i": ints[j]} for k, j in enumerate(order)]


def test_texts_with_a_non_ascii_character_anywhere_come_back_whole(db):
    # Texts are told ASCII a word at a time: a character in the first word, a
    # middle one or the last, partial one must still take the decoder.
    texts = ["a" * n for n in range(25)] + ["\x7f" * 9]
    texts += ["a" * at + "é" + "a" * (n - at) for n in (0, 1, 6, 7, 8, 15, 16, 23) for at in range(n + 1)]
    texts += ["a" * at + "\U0001F600" + "a" * (20 - at) for at in range(21)]
    db.execute("UNWIND range(0, size($t) - 1) AS k CREATE (:T {k: k, s: $t[k]})", {"t": texts})
    cypher = "MATCH (n:T) RETURN n.k AS k, n.s AS s"
    for rows in (db.execute(cypher), in_session(db, cypher)):
        assert sorted(((r["k"], r["s"]) for r in rows)) == list(enumerate(texts))
