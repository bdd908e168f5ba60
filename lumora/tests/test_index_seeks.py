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


# Values of every kind a range or an IN list meets: integers with float neighbours and twins,
# NaN, texts, booleans, dates beside date-times on the same days, a duration, a list, nulls.
# Node ids do not follow the values (the index hands its nodes out in value order, a scan in
# id order). A second label holds the same values and must never show up.
RANGE_VALUES = (list(range(39, -1, -1)) + [19.5, 5.0, 2.5, 20.0, math.nan, -1.5, "c", "b", "bz", "a", True, False,
                                            [1, 2], [1, 2.0], None, None])
TEMPORALS = ["date('2020-01-01')", "date('2019-06-30')", "date('2018-12-31')", "date('2019-01-01')",
             "datetime('2019-06-30T00:00:00Z')", "localdatetime('2019-06-30T00:00:00')",
             "localtime('12:00')", "duration('P1D')"]
RANGE_PARAMS = {"lo": 10, "hi": 20.0, "day": "2019-01-01", "members": [7, 7.0, 9, None, 9, "b", [1, 2]],
                "empty": []}

# (WHERE of `MATCH (n:N) WHERE ... RETURN n.j AS j`, what EXPLAIN shows in place of the label scan).
RANGE_CASES = [
    ("n.v >= 10 AND n.v < 20", "IndexRangeSeek(n:N.v >= Int(10) < Int(20))"),
    ("n.v > 2.5 AND n.v <= 5", "IndexRangeSeek(n:N.v > Float(2.5) <= Int(5))"),
    ("20 <= n.v", "IndexRangeSeek(n:N.v >= Int(20))"),
    ("n.v < -1", "IndexRangeSeek(n:N.v < Int(-1))"),
    ("n.v >= $lo AND n.v <= $hi", "IndexRangeSeek(n:N.v >= Int(10) <= Float(20.0))"),
    ("n.v >= 30 AND n.v <= 10", "IndexRangeSeek(n:N.v >= Int(30) <= Int(10))"),
    ("n.v > 100", "IndexRangeSeek(n:N.v > Int(100))"),
    ("n.v >= 30 AND n.v < 'c'", "IndexRangeSeek(n:N.v >= Int(30))"),
    ("n.v >= 'b' AND n.v < 'c'", "IndexRangeSeek(n:N.v >= String(\"b\") < String(\"c\"))"),
    ("n.v > false", "IndexRangeSeek(n:N.v > Bool(false))"),
    ("n.v >= date('2019-01-01') AND n.v < date('2020-01-01')", "IndexRangeSeek(n:N.v >= Date"),
    ("n.v >= date($day)", "IndexRangeSeek(n:N.v >= Date"),
    ("n.v <= datetime('2019-06-30T00:00:00Z')", "IndexRangeSeek(n:N.v <= DateTime"),
    ("n.v IN [3, 3.0, 5, null, 'a', [1, 2], {k: 1}]", "IndexSeek(n:N {v IN [3, 5, 'a', List([Int(1), Int(2)])]})"),
    ("n.v IN $members", "IndexSeek(n:N {v IN [7, 9, 'b', List([Int(1), Int(2)])]})"),
    ("n.v IN [date('2019-06-30'), true]", "IndexSeek(n:N {v IN [Date"),
    # No seek: no order (durations, lists), no member or bound that can match, or most of the label.
    ("n.v > duration('PT1H')", "NodeByLabelScan(n:N)"),
    ("n.v >= [1]", "NodeByLabelScan(n:N)"),
    ("n.v IN $empty", "NodeByLabelScan(n:N)"),
    ("n.v IN [null]", "NodeByLabelScan(n:N)"),
    ("n.v >= 0", "NodeByLabelScan(n:N)"),
]


def fill_ranges(db):
    db.execute("UNWIND range(0, size($v) - 1) AS j CREATE (:N {j: j, v: $v[j], w: j % 3}), (:M {v: $v[j]})",
               {"v": RANGE_VALUES})
    for k, temporal in enumerate(TEMPORALS):
        db.execute(f"CREATE (:N {{j: {100 + k}, v: {temporal}, w: {k % 3}}}), (:M {{v: {temporal}}})")


@pytest.mark.parametrize("where, shown", RANGE_CASES)
def test_ranges_and_in_lists_seek_with_the_rows_of_a_scan_in_its_order(db, where, shown):
    fill_ranges(db)
    statements = [f"MATCH (n:N) WHERE {where} RETURN n.j AS j",
                  # Ties of ORDER BY keep the order the nodes came in.
                  f"MATCH (n:N) WHERE {where} RETURN n.j AS j ORDER BY n.w",
                  f"MATCH (n:N) WHERE {where} RETURN n.j AS j LIMIT 2"]
    without = [db.execute(statement, RANGE_PARAMS) for statement in statements]
    db.execute("CREATE INDEX ON :N(v)")
    explained = "\n".join(row["plan"] for row in db.execute("EXPLAIN " + statements[0], RANGE_PARAMS))
    assert shown in explained, explained
    assert [db.execute(statement, RANGE_PARAMS) for statement in statements] == without


# Lists of many numbers, stored with some numbers as the other type: a seek lists every combination
# of its key's numbers' types up to ten numbers with a twin; past that it must still find them all.
def ints(first, last):
    return list(range(first, last + 1))


STORED_LISTS = [
    ints(1, 9) + [10.0], ints(1, 10) + [11.0], [1.0] + ints(2, 11), [float(i) for i in ints(1, 11)], ints(1, 11),
    ints(1, 12), ints(1, 10) + ["11"], [ints(1, 5), ints(6, 9) + [10.0]], [ints(1, 6), ints(7, 10) + [11.0]],
    [[1.0] + ints(2, 6), ints(7, 11)],
]

# (name, key, whether an IN list holding it and [3] is sought).
LIST_KEYS = [
    ("ten twins", ints(1, 10), True),
    ("eleven twins", ints(1, 11), False),
    ("eleven floats", [float(i) for i in ints(1, 11)], False),
    ("twelve twins", ints(1, 12), False),
    ("nested, ten twins", [ints(1, 5), ints(6, 10)], True),
    ("nested, eleven twins", [ints(1, 6), ints(7, 11)], False),
    ("eleven twins and a null", ints(1, 11) + [None], True),  # it matches nothing; [3] is sought
]


def cypher(value):
    if value is None:
        return "null"
    if isinstance(value, list):
        return "[" + ", ".join(cypher(v) for v in value) + "]"
    return repr(value)


@pytest.mark.parametrize("name, key, in_sought", LIST_KEYS, ids=[case[0] for case in LIST_KEYS])
def test_a_list_key_of_many_numbers_finds_every_equal_list(db, name, key, in_sought):
    values = [[j] for j in range(30)] + STORED_LISTS
    db.execute("UNWIND range(0, size($v) - 1) AS j CREATE (:N {j: j, v: $v[j]})", {"v": values})
    db.execute("UNWIND range(0, size($ks) - 1) AS j CREATE (:A {j: j, k: $ks[j]})", {"ks": [key, [3], key]})
    params = {"ks": [key, [3], key]}
    lit = cypher(key)
    # (statement, whether it seeks); `n.v + []` is the same test with no seek.
    statements = [
        (f"MATCH (n:N) WHERE n.v = {lit} RETURN n.j AS j", True),
        (f"MATCH (n:N) WHERE n.v IN [{lit}, [3]] RETURN n.j AS j", in_sought),
        ("MATCH (n:N) WHERE n.v IN $ks RETURN n.j AS j", in_sought),
        ("UNWIND $ks AS k MATCH (n:N) WHERE n.v = k RETURN k AS k, n.j AS j", True),
        ("MATCH (a:A) MATCH (n:N) WHERE n.v = a.k RETURN a.j AS a, n.j AS j", True),
        ("MATCH (a:A) MATCH (n:N) WHERE a.k = n.v RETURN a.j AS a, n.j AS j", True),
    ]
    without = [db.execute(statement.replace("n.v", "n.v + []"), params) for statement, _ in statements]
    db.execute("CREATE INDEX ON :N(v)")
    key_of = lambda row: repr(sorted(row.items()))
    for (statement, sought), rows in zip(statements, without):
        explained = "\n".join(row["plan"] for row in db.execute("EXPLAIN " + statement, params))
        assert ("IndexSeek(n:N" in explained) == sought, explained
        assert sorted(db.execute(statement, params), key=key_of) == sorted(rows, key=key_of), statement
        # A limit reads no more than it needs, and every row it gives is a match.
        limited = db.execute(statement + " LIMIT 2", params)
        assert len(limited) == min(2, len(rows)) and all(row in rows for row in limited), statement
    assert any(without), "the table is not vacuous"
