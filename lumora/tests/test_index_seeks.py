"""A key read from the rows before a MATCH seeks the index however it is spelled: in inline
properties or in WHERE, on either side of `=`, for each node of the clause; the rows are those
the same statement gives without the index."""

import math

import pytest

import lumora

# Keys of every kind `=` treats specially: an integer with a stored float twin (5 and 5.0), a
# float finding an integer (3.0), an integer with no float equal to it, a string that is not the
# number, null and NaN (which match nothing).
ROWS = [
    {"a": 1, "b": 2}, {"a": 3.0, "b": 5}, {"a": 5, "b": 4}, {"a": "7", "b": 7}, {"a": None, "b": 1},
    {"a": math.nan, "b": 2}, {"a": 2 ** 53 + 1, "b": 6}, {"a": 8, "b": 8}, {"a": 40, "b": 0},
]
PARAMS = {"rows": ROWS, "lists": [[row["a"], row["b"]] for row in ROWS], "x": 5}

# (statement, the nodes EXPLAIN shows sought).
CASES = [
    ("UNWIND $rows AS p MATCH (a:N {i: p.a}) RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $lists AS p MATCH (a:N {i: p[0]}) RETURN p[1] AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N {i: p['a']}) RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N {i: $x}) RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N) WHERE a.i = $x RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N {i: p.b * 2 - 4}) RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p WITH p, p.b AS y MATCH (a:N {i: y + 1}) RETURN y AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N) WHERE a.i = p.a RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N) WHERE p.a = a.i RETURN p.b AS k, a.j AS j", ["a"]),
    ("UNWIND $lists AS p MATCH (a:N) WHERE p[0] = a.i AND a.j >= 0 RETURN p[1] AS k, a.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N),(b:N) WHERE a.i = p.a AND b.i = p.b RETURN a.j AS k, b.j AS j", ["a", "b"]),
    ("UNWIND $rows AS p MATCH (a:N),(b:N) WHERE b.i = a.i + 1 AND a.i = p.b RETURN a.j AS k, b.j AS j",
     ["a", "b"]),
    ("UNWIND $rows AS p MATCH (a:N)-[:R]->(b:N) WHERE b.j > 0 AND p.a = a.i RETURN a.j AS k, b.j AS j", ["a"]),
    ("UNWIND $rows AS p MATCH (a:N {i: p.a})-[:R]->(b) RETURN a.j AS k, b.j AS j", ["a"]),
]


def fill(db):
    # i: 0..39 as integers, with 5.0 and 3.5 as floats beside them, the string '7' and nodes
    # without i; each node points to the next.
    values = list(range(40)) + [5.0, 3.5, "7", None, None]
    db.execute("UNWIND range(0, size($v) - 1) AS j CREATE (:N {j: j, i: $v[j]})", {"v": values})
    db.execute("MATCH (a:N), (b:N) WHERE b.j = a.j + 1 CREATE (a)-[:R]->(b)")


def plan(db, statement):
    return "\n".join(row["plan"] for row in db.execute("EXPLAIN " + statement, PARAMS))


@pytest.mark.parametrize("statement, sought", CASES)
def test_a_key_of_the_rows_before_seeks_with_the_rows_of_a_scan(db, statement, sought):
    fill(db)
    without = sorted(repr(sorted(row.items())) for row in db.execute(statement, PARAMS))
    assert "IndexSeek" not in plan(db, statement)
    db.execute("CREATE INDEX ON :N(i)")
    shown = plan(db, statement)
    for var in sought:
        assert f"IndexSeek({var}:N {{i: " in shown, shown
    assert sorted(repr(sorted(row.items())) for row in db.execute(statement, PARAMS)) == without
    assert without  # the table is not vacuous


def test_a_key_that_reads_the_pattern_itself_is_no_seek(db):
    fill(db)
    db.execute("CREATE INDEX ON :N(i)")
    # b's key needs a, which the pattern binds: b is found by the expansion, never sought.
    statement = "MATCH (a:N {j: 2})-[:R]->(b:N) WHERE b.i = a.j + 1 RETURN b.j AS j"
    assert "IndexSeek(b" not in plan(db, statement)
    assert db.execute(statement) == [{"j": 3}]
