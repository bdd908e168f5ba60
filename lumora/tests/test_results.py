"""Result forms: values, nodes, relationships and paths as Python objects; write counters."""

import pytest

import lumora


@pytest.mark.parametrize("expr, value", [
    ("1", 1),
    ("-9223372036854775807 - 1", -2**63),
    ("1.5", 1.5),
    ("'h\u00e9llo'", "h\u00e9llo"),
    ("true", True),
    ("null", None),
    ("[1, 'a', null, [2.5]]", [1, "a", None, [2.5]]),
    ("{b: 1, a: [true]}", {"a": [True], "b": 1}),
    ("date('2024-01-31')", "2024-01-31"),
    ("duration('P1M2DT3.5S')", "P1M2DT3.5S"),
    ("localtime('12:34:56')", "12:34:56"),
    ("localdatetime('2024-01-31T12:34:56')", "2024-01-31T12:34:56"),
])
def test_values_come_back_in_their_python_forms(db, expr, value):
    rows = db.execute(f"RETURN {expr} AS v")
    assert rows == [{"v": value}]
    assert type(rows[0]["v"]) is type(value)


def test_map_keys_come_back_in_ascending_order(db):
    assert list(db.execute("RETURN {b: 1, a: 2, c: 3} AS m")[0]["m"]) == ["a", "b", "c"]


@pytest.mark.parametrize("value", [
    None, True, 2**63 - 1, -2**63, 1.5, "h\u00e9llo", [1, [2, ["x"]]], {"b": {"a": [None]}},
])
def test_parameters_round_trip(db, value):
    assert db.execute("RETURN $p AS p", {"p": value}) == [{"p": value}]


def test_columns_keep_their_order(db):
    assert list(db.execute("RETURN 3 AS c, 1 AS a, 2 AS b")[0]) == ["c", "a", "b"]


@pytest.mark.parametrize("cypher, kwargs, cls, message", [
    ("RETURN 'a' - 1", {}, lumora.DataError, "query error: type error: "),
    ("RETURN 1", {"max_rows": 0}, lumora.OperationalError,
     "query error: query resource limit exceeded: result row count 1 exceeds configured maximum 0"),
    ("RETURN x", {}, lumora.ProgrammingError, "query error: "),
])
def test_executor_failures(db, cypher, kwargs, cls, message):
    with pytest.raises(cls) as info:
        db.execute(cypher, **kwargs)
    assert type(info.value) is cls and str(info.value).startswith(message)


def test_max_rows_equal_to_the_rows_passes(db):
    assert db.execute("RETURN 1 AS x", max_rows=1) == [{"x": 1}]


def test_node_relationship_and_path_dicts(db):
    db.execute("CREATE (a:Person:Dev {name: 'Ada', born: date('1815-12-10'), zeta: 1, alpha: [1, 2]})"
               "-[:KNOWS {since: 1990}]->(b:Person {name: 'Bob'})")
    row = db.execute("MATCH p = (a:Person {name: 'Ada'})-[r:KNOWS]->(b) RETURN a, r, b, p")[0]
    a, r, b = row["a"], row["r"], row["b"]
    assert list(a) == ["id", "labels", "props"]
    assert a["labels"] == ["Person", "Dev"]
    assert a["props"] == {"alpha": [1, 2], "born": "1815-12-10", "name": "Ada", "zeta": 1}
    assert list(a["props"]) == ["alpha", "born", "name", "zeta"]
    assert list(r) == ["id", "label", "src", "dst", "props"]
    assert (r["label"], r["src"], r["dst"], r["props"]) == ("KNOWS", a["id"], b["id"], {"since": 1990})
    assert row["p"] == [a, r, b]
