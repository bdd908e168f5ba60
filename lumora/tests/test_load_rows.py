"""Loading rows through `UNWIND $rows AS r CREATE ...` and `UNWIND ... MATCH ... CREATE`: every
row's values reach the store and the indexes as they were passed, whatever their kind."""

import pytest

import lumora

NODE_LOAD = "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age, city: r.city})"
EDGE_LOAD = ("UNWIND $rows AS r MATCH (a:Person {id: r.s}), (b:Person {id: r.t}) "
             "CREATE (a)-[:KNOWS]->(b)")
ZERO = dict.fromkeys(["nodes_created", "nodes_deleted", "relationships_created", "relationships_deleted",
                      "properties_set", "labels_added", "labels_removed"], 0)
VIOLATION = ('query error: graph error: unique constraint violation: label "Person" property "id" already has '
             'a node with this value')

# (row, the properties the node holds): a null or missing value is no property.
NODE_ROWS = [
    ({"id": 0, "name": "ann", "age": 30, "city": "oslo"}, {"id": 0, "name": "ann", "age": 30, "city": "oslo"}),
    ({"id": 1, "name": "bob", "age": None, "city": "rome"}, {"id": 1, "name": "bob", "city": "rome"}),
    ({"id": 2, "name": "cy"}, {"id": 2, "name": "cy"}),
    ({"id": 3, "name": "ann", "age": 2.5, "city": ["a", "b"]}, {"id": 3, "name": "ann", "age": 2.5, "city": ["a", "b"]}),
    ({"id": 4, "name": 7, "age": True, "city": ""}, {"id": 4, "name": 7, "age": True, "city": ""}),
    ({"id": 5.5, "name": "dee", "extra": 1}, {"id": 5.5, "name": "dee"}),
    ({"id": "six", "name": None}, {"id": "six"}),
    ({"name": "no id"}, {"name": "no id"}),
    ({"id": -(2 ** 63), "name": "é" * 40, "age": 0}, {"id": -(2 ** 63), "name": "é" * 40, "age": 0}),
]


@pytest.fixture
def people(db):
    db.execute("CREATE INDEX ON :Person(id) UNIQUE")
    db.execute("CREATE INDEX ON :Person(name)")
    return db


def canon(props):
    return repr(sorted(props.items()))


def stored(db):
    return sorted((r["p"] for r in db.execute("MATCH (p:Person) RETURN properties(p) AS p")), key=canon)


def test_each_row_stores_what_it_holds_and_both_indexes_find_it(people):
    rows = [row for row, _ in NODE_ROWS]
    result, stats = people.execute_with_stats(NODE_LOAD, {"rows": rows})
    assert result == []
    want = [props for _, props in NODE_ROWS]
    # Properties given at creation are not counted as set.
    assert stats == {**ZERO, "nodes_created": len(rows)}
    assert stored(people) == sorted(want, key=canon)
    for props in want:
        if "id" in props:
            found = people.execute("MATCH (p:Person {id: $v}) RETURN p.name AS n", {"v": props["id"]})
            assert found == [{"n": props.get("name")}]
    names = people.execute("MATCH (p:Person {name: 'ann'}) RETURN p.id AS id ORDER BY id")
    assert names == [{"id": 0}, {"id": 3}]
    # The rows themselves are still whole after the load.
    assert rows[0] == {"id": 0, "name": "ann", "age": 30, "city": "oslo"}


def test_the_unwound_row_stays_whole_for_later_clauses(people):
    rows = [{"id": i, "name": f"n{i}", "tags": [i, "x"]} for i in range(3)]
    got = people.execute("UNWIND $rows AS r CREATE (p:Person {id: r.id, name: r.name}) RETURN r, p.id AS id",
                         {"rows": rows})
    assert got == [{"r": row, "id": row["id"]} for row in rows]


@pytest.mark.parametrize("ids, bad_row", [
    ([0, 1, 2, 1, 3], 3),          # repeated within the batch
    ([0, 1, 2.0, 3, 2], 4),        # an int equal to an earlier float
    ([5, 6, 7, 8, 9], 0),          # already stored by the first load
    ([10, 11, 12, 13, 100.0], 4),  # a float equal to a stored int
])
def test_a_unique_violation_refuses_the_whole_batch(people, ids, bad_row):
    people.execute(NODE_LOAD, {"rows": [{"id": i, "name": f"old{i}"} for i in (5, 100)]})
    before = stored(people)
    rows = [{"id": i, "name": f"n{n}"} for n, i in enumerate(ids)]
    with pytest.raises(lumora.IntegrityError) as info:
        people.execute(NODE_LOAD, {"rows": rows})
    assert str(info.value) == VIOLATION
    assert stored(people) == before
    # Without the violating row the same batch goes in.
    del rows[bad_row]
    assert people.execute_with_stats(NODE_LOAD, {"rows": rows})[1]["nodes_created"] == len(rows)


def test_relationship_rows_match_by_id_including_repeats_and_misses(people):
    people.execute(NODE_LOAD, {"rows": [{"id": i, "name": f"n{i}"} for i in range(20)]})
    rows = [
        {"s": 0, "t": 1}, {"s": 0, "t": 2}, {"s": 0, "t": 1},  # a repeated pair makes two relationships
        {"s": 3.0, "t": 4},                                     # a float finds its int twin
        {"s": 5, "t": 99}, {"s": None, "t": 1}, {"t": 1},       # no target, a null and a missing source
        {"s": "5", "t": 6}, {"s": 7, "t": 7}, {"s": 19, "t": 0},
    ]
    _, stats = people.execute_with_stats(EDGE_LOAD, {"rows": rows})
    assert stats == {**ZERO, "relationships_created": 6}
    got = people.execute("MATCH (a)-[:KNOWS]->(b) RETURN a.id AS s, b.id AS t ORDER BY s, t")
    assert got == [{"s": 0, "t": 1}, {"s": 0, "t": 1}, {"s": 0, "t": 2}, {"s": 3, "t": 4},
                   {"s": 7, "t": 7}, {"s": 19, "t": 0}]


def test_nodes_of_different_labels_in_one_statement_go_to_their_own_indexes(db):
    db.execute("CREATE INDEX ON :A(k) UNIQUE")
    db.execute("CREATE INDEX ON :B(k)")
    rows = [{"a": i, "b": i % 2, "c": 100 + i} for i in range(5)]
    _, stats = db.execute_with_stats(
        "UNWIND $rows AS r CREATE (:A {k: r.a}), (:B {k: r.b}), (:A:B {k: r.c}), (:C {k: r.a})", {"rows": rows})
    assert stats == {**ZERO, "nodes_created": 20}

    def count(pattern, k):
        return db.execute(f"MATCH (n{pattern} {{k: $k}}) RETURN count(n) AS c", {"k": k})[0]["c"]

    for pattern, k, want in [(":A", 3, 1), (":B", 1, 2), (":B", 0, 3), (":A", 102, 1), (":B", 102, 1),
                             (":C", 3, 1), (":A", 7, 0)]:
        assert count(pattern, k) == want, (pattern, k)
    with pytest.raises(lumora.IntegrityError) as info:
        db.execute("UNWIND [1, 2] AS k CREATE (:B {k: 50 + k}), (:A:B {k: k})")
    assert 'label "A" property "k"' in str(info.value)
    assert count(":B", 51) == 0
    db.execute("CREATE (:B {k: 2})")
    assert count(":B", 2) == 1


def test_rows_of_other_keys_keep_their_own_property_names(db):
    # Rows in turn give maps of the same size under other names, to nodes and relationships alike.
    rows = [{"a": 1, "b": 2}, {"a": 3, "c": "x"}, {"b": 5.5, "c": 6}, {"a": 7, "b": 8}, {"c": True, "d": 10},
            {"a": None, "d": [1]}]
    _, stats = db.execute_with_stats(
        "UNWIND $rows AS r CREATE (:N {a: r.a, b: r.b, c: r.c, d: r.d})-[:T {d: r.d, a: r.a}]->(:M {b: r.b})",
        {"rows": rows})
    assert stats == {**ZERO, "nodes_created": 12, "relationships_created": 6}
    got = db.execute("MATCH (n:N)-[t:T]->(m:M) RETURN properties(n) AS n, properties(t) AS t, properties(m) AS m")
    want = [{"n": {k: v for k, v in row.items() if v is not None},
             "t": {k: row[k] for k in ("a", "d") if row.get(k) is not None},
             "m": {"b": row["b"]} if "b" in row else {}} for row in rows]
    assert sorted(got, key=repr) == sorted(want, key=repr)


@pytest.mark.parametrize("query, params, shown", [
    ("UNWIND $rows AS r CREATE (:N {a: r.a, p: r.m})", {"rows": [{"a": 1, "m": {"x": 1}}]},
     'Map({"x": Literal(Int(1))})'),
    ("UNWIND $rows AS r CREATE (:N {a: r.a, p: r.m})", {"rows": [{"a": 1, "m": [{"x": 1}]}]},
     'List([Map({"x": Literal(Int(1))})])'),
    ("WITH {a: 1, m: {x: [1]}} AS r CREATE (:N {a: r.a, p: r.m})", {}, 'Map({"x": List([Literal(Int(1))])})'),
    ("UNWIND $rows AS r CREATE (:N {a: r.a, p: r})", {"rows": [{"a": 1, "b": None, "c": "x"}]},
     'Map({"a": Literal(Int(1)), "b": Null, "c": Literal(String("x"))})'),
])
def test_a_row_value_that_cannot_be_stored_is_refused_as_it_reads(db, query, params, shown):
    with pytest.raises(lumora.DataError) as info:
        db.execute(query, params)
    assert str(info.value) == (
        "query error: type error: property 'p' can't be stored -- Lumora's node/edge properties are limited to "
        "null/bool/int/float/string/date/duration; a list/map/node/edge/path value (got " + shown + ") isn't "
        "storable, matching PropertyValue's real, deliberately fixed set of variants (see its doc comment)")
    assert db.execute("MATCH (n) RETURN count(n) AS c") == [{"c": 0}]


def test_an_unwound_row_reads_back_its_nulls_and_scalars(db):
    rows = [{"a": 1, "b": None, "c": "x"}, {"a": True, "c": 2.5}, {"b": -3, "c": None}]
    got = db.execute("UNWIND $rows AS r RETURN r, r.b IS NULL AS nb, r.c AS c", {"rows": rows})
    assert got == [{"r": rows[0], "nb": True, "c": "x"}, {"r": rows[1], "nb": True, "c": 2.5},
                   {"r": rows[2], "nb": False, "c": None}]


def test_relationship_rows_find_every_equal_key_in_row_order_across_chunks(db):
    # A plain index holds 1 and 1.0 under different keys; `=` finds both, its own type first.
    db.execute("CREATE INDEX ON :P(k)")
    for name, k in [("i1", 1), ("f1", 1.0), ("s1", "1"), ("i2", 2), ("j2", 2), ("f25", 2.5), ("t", True)]:
        db.execute("CREATE (:P {name: $name, k: $k})", {"name": name, "k": k})
    # (source key, target key, the (source, target) pairs each row makes, in order)
    table = [
        (1, "1", [("i1", "s1"), ("f1", "s1")]),
        (1.0, 2.5, [("f1", "f25"), ("i1", "f25")]),
        (None, 2, []),
        (float("nan"), 2, []),
        (2, 2, [("i2", "i2"), ("i2", "j2"), ("j2", "i2"), ("j2", "j2")]),
        ("missing", 1, []),
        (True, 1, [("t", "i1"), ("t", "f1")]),
        (3, 1, []),
        (2.0, "1", [("i2", "s1"), ("j2", "s1")]),
    ]
    # Enough rows for several chunks of the seek; each key is looked up in many of them.
    rows, want = [], []
    for n in range(600):
        for s, t, pairs in table:
            row = {"t": t, "i": len(rows)}
            if s != "missing":
                row["s"] = s
            want += [(a, b, row["i"]) for a, b in pairs]
            rows.append(row)
    _, stats = db.execute_with_stats(
        "UNWIND $rows AS r MATCH (a:P {k: r.s}), (b:P {k: r.t}) CREATE (a)-[:R {i: r.i}]->(b)", {"rows": rows})
    assert stats == {**ZERO, "relationships_created": len(want), "properties_set": 0}
    got = db.execute("MATCH (a)-[r:R]->(b) RETURN a.name AS a, b.name AS b, r.i AS i ORDER BY id(r)")
    assert [(g["a"], g["b"], g["i"]) for g in got] == want


@pytest.mark.parametrize("width", [1, 16, 17])
def test_each_node_holds_only_its_own_rows_keys_however_wide_the_pattern(db, width):
    # A row that drops keys the row before it set, or sets none, leaves nothing of that row behind.
    query = ("UNWIND $rows AS r CREATE (p:P {" + ", ".join(f"k{i}: r.k{i}" for i in range(width)) +
             "}) RETURN properties(p) AS p")
    rows = [{f"k{i}": i for i in range(width)}, {"k0": None, f"k{width - 1}": "last"}, {},
            {f"k{i}": -i for i in range(0, width, 2)}, {f"k{i}": str(i) for i in range(width)}]
    got = db.execute(query, {"rows": rows})
    assert got == [{"p": {k: v for k, v in row.items() if v is not None}} for row in rows]


def test_a_repeated_key_keeps_its_last_value_that_is_not_null(db):
    rows = [{"a": 1, "b": 2}, {"a": 3, "b": None}, {"b": 5}, {}, {"a": 6}]
    got = db.execute("UNWIND $rows AS r CREATE (n:A {x: r.a, x: r.b}) RETURN n.x AS x", {"rows": rows})
    assert got == [{"x": 2}, {"x": 3}, {"x": 5}, {"x": None}, {"x": 6}]


# Rows of scalars and a row holding a map, in one list: each reads the same whichever way it is held.
MIXED_ROWS = [{"a": 1, "b": None, "c": "x"}, {"a": 2.5, "d": True}, {}, {"a": 3, "m": {"x": 1}}]


@pytest.mark.parametrize("query, want", [
    ("UNWIND $rows AS r RETURN r", [{"r": row} for row in MIXED_ROWS]),
    ("UNWIND $rows AS r RETURN r.a AS a, r.b AS b, r.zz AS z, keys(r) AS k",
     [{"a": 1, "b": None, "z": None, "k": ["a", "b", "c"]}, {"a": 2.5, "b": None, "z": None, "k": ["a", "d"]},
      {"a": None, "b": None, "z": None, "k": []}, {"a": 3, "b": None, "z": None, "k": ["a", "m"]}]),
    ("UNWIND $rows AS r UNWIND $rows AS s WITH r, s WHERE r.a = s.a RETURN r.a AS a, s.d AS d, s AS s",
     [{"a": 1, "d": None, "s": MIXED_ROWS[0]}, {"a": 2.5, "d": True, "s": MIXED_ROWS[1]},
      {"a": 3, "d": None, "s": MIXED_ROWS[3]}]),
    ("UNWIND $rows AS r WITH r ORDER BY r.a DESC RETURN collect(r.c) AS c, collect(r) AS rs",
     [{"c": ["x"], "rs": [MIXED_ROWS[i] for i in (2, 3, 1, 0)]}]),
    ("UNWIND $rows AS r CREATE (n:N {a: r.a, d: r.d}) RETURN properties(n) AS p, r.m.x AS x",
     [{"p": {"a": 1}, "x": None}, {"p": {"a": 2.5, "d": True}, "x": None}, {"p": {}, "x": None},
      {"p": {"a": 3}, "x": 1}]),
])
def test_an_unwound_parameter_row_reads_as_its_map_everywhere(db, query, want):
    assert db.execute(query, {"rows": MIXED_ROWS}) == want
    assert MIXED_ROWS[0] == {"a": 1, "b": None, "c": "x"}


@pytest.mark.parametrize("new_id, refused", [
    (3, True), (-7, True), (2 ** 53, True),                  # equal to a stored float
    (7, False), (-3, False), (2 ** 53 + 1, False), (4, False),  # no stored float equals them
])
def test_an_int_row_is_refused_when_a_stored_float_equals_it(people, new_id, refused):
    people.execute(NODE_LOAD, {"rows": [{"id": f, "name": "f"} for f in (3.0, -7.0, 2.0 ** 53)]})
    rows = [{"id": 1000, "name": "a"}, {"id": new_id, "name": "b"}]
    if refused:
        with pytest.raises(lumora.IntegrityError) as info:
            people.execute(NODE_LOAD, {"rows": rows})
        assert str(info.value) == VIOLATION
        assert people.execute("MATCH (p:Person {name: 'a'}) RETURN count(p) AS c") == [{"c": 0}]
    else:
        assert people.execute_with_stats(NODE_LOAD, {"rows": rows})[1]["nodes_created"] == 2


def test_patterns_of_one_row_refill_in_turn_and_keep_only_their_own_keys(db):
    # Two node patterns sharing key names, rows with nulls and missing keys, texts long and short.
    rows = [{"x": 1, "y": "long text " * 5, "z": 2, "w": None},
            {"x": None, "y": 3, "z": None, "w": "w" * 40},
            {"x": "s", "y": None, "z": 4, "w": 5},
            {},
            {"x": "t" * 30, "y": "u", "z": 9, "w": "v"},
            {"x": 7, "y": 8, "z": 9, "w": 10}]
    got = db.execute("UNWIND $rows AS r CREATE (a:A {x: r.x, y: r.y}), (b:B {y: r.z, x: r.w, v: r.x}) "
                     "RETURN properties(a) AS a, properties(b) AS b", {"rows": rows})

    def present(**entries):
        return {k: v for k, v in entries.items() if v is not None}

    want = [{"a": present(x=r.get("x"), y=r.get("y")), "b": present(y=r.get("z"), x=r.get("w"), v=r.get("x"))}
            for r in rows]
    assert got == want
    stored = db.execute("MATCH (a:A) RETURN properties(a) AS p")
    assert sorted(map(repr, (row["p"] for row in stored))) == sorted(repr(w["a"]) for w in want)


# Rows whose keys move: a key read from one row sits at another place among the next row's keys,
# or is missing there, or that place holds a key of the same length, or it lies past many others.
MOVING_ROWS = [
    {"id": 1, "nm": "a"},
    {"aa": 0, "id": 2, "nm": "b"},
    {"id": 3},
    {"nm": "d", "zz": 1},
    {"ie": 9, "nm": "e"},
    {"nl": 9, "nm": "f", "id": 6},
    {**{f"a{i:02d}": i for i in range(40)}, "id": 7, "nm": "g"},
    {"id": None, "nm": "h"},
    {},
    {"id": 10, "nm": "j"},
    {"id": 11, "nm": "k"},
]


def cypher_literal(value):
    if isinstance(value, dict):
        return "{" + ", ".join(f"{k}: {cypher_literal(v)}" for k, v in value.items()) + "}"
    return "null" if value is None else f"'{value}'" if isinstance(value, str) else str(value)


@pytest.mark.parametrize("source", ["parameter", "literal"])
@pytest.mark.parametrize("pattern", ["{id: r.id, nm: r.nm}", "{nm: r.nm, id: r.id, x: r.id}"])
def test_each_row_finds_its_own_keys_wherever_they_sit(db, source, pattern):
    rows = "$rows" if source == "parameter" else "[" + ", ".join(map(cypher_literal, MOVING_ROWS)) + "]"
    got = db.execute(f"UNWIND {rows} AS r CREATE (p:P {pattern}) RETURN properties(p) AS p", {"rows": MOVING_ROWS})
    want = [{k: v for k, v in (("id", r.get("id")), ("nm", r.get("nm"))) if v is not None} for r in MOVING_ROWS]
    if "x:" in pattern:
        want = [{**w, "x": w["id"]} if "id" in w else w for w in want]
    assert got == [{"p": w} for w in want]


@pytest.mark.parametrize("key", ["id", "nm"])
def test_each_row_seeks_its_own_key_wherever_it_sits(db, key):
    db.execute(f"CREATE INDEX ON :P({key})")
    db.execute("UNWIND $rows AS r CREATE (:P {id: r.id, nm: r.nm})",
               {"rows": [{"id": i, "nm": chr(ord("a") + i)} for i in range(12)]})
    got = db.execute(f"UNWIND $rows AS r MATCH (p:P {{{key}: r.{key}}}) RETURN p.id AS id", {"rows": MOVING_ROWS})
    want = [r["id"] if key == "id" else ord(r["nm"]) - ord("a") for r in MOVING_ROWS if r.get(key) is not None]
    assert [g["id"] for g in got] == want


# Seek keys and, in order, the (key, node) pairs they find: an int finds its float twin; a string, a
# float and a bool find their own kind; a null, a miss and the smallest int find nothing.
SEEK_KEYS = [1, "1", 2, 2.5, True, None, "x", -(2 ** 63)]
SEEK_FOUND = [(1, "i1"), ("1", "s1"), (2, "f2"), (2.5, "f25"), (True, "t")]


@pytest.mark.parametrize("query, params", [
    ("UNWIND $rows AS r MATCH (p:P {k: r.s}) RETURN r.s AS s, p.name AS p", {"rows": [{"s": s} for s in SEEK_KEYS]}),
    ("UNWIND $keys AS s WITH {s: s} AS r MATCH (p:P {k: r.s}) RETURN r.s AS s, p.name AS p", {"keys": SEEK_KEYS}),
    ("MATCH (r:Q) WITH r ORDER BY r.i MATCH (p:P {k: r.s}) RETURN r.s AS s, p.name AS p", {}),
])
def test_a_seek_key_reads_the_same_whatever_holds_the_row(db, query, params):
    db.execute("CREATE INDEX ON :P(k)")
    for name, k in [("i1", 1), ("f2", 2.0), ("s1", "1"), ("t", True), ("f25", 2.5)]:
        db.execute("CREATE (:P {name: $name, k: $k})", {"name": name, "k": k})
    for i, s in enumerate(SEEK_KEYS):
        db.execute("CREATE (:Q {i: $i, s: $s})", {"i": i, "s": s})
    assert [(g["s"], g["p"]) for g in db.execute(query, params)] == SEEK_FOUND


def cypher_equal(a, b):
    if a is None or b is None:
        return False
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    return type(a) is type(b) and a == b


# Keys of every kind against an index holding one kind (or two): an int and its float twin find each
# other, a kind the index lacks finds nothing. 4800 rows span two chunks of the seek's reads.
MIXED_KEYS = [3, 3.0, "3", 4.5, None, 7, True, 2.0]


@pytest.mark.parametrize("stored", [[3, 7, 2], [3.0, 4.5, 2.0], ["3", "x"], [True, 7], [3, "3", 4.5]])
def test_a_seek_finds_the_kinds_its_index_holds(db, stored):
    db.execute("CREATE INDEX ON :P(k)")
    for i, k in enumerate(stored):
        db.execute("CREATE (:P {i: $i, k: $k})", {"i": i, "k": k})
    keys = MIXED_KEYS * 600
    got = db.execute("UNWIND $rows AS r MATCH (p:P {k: r.s}) RETURN r.s AS s, p.i AS i",
                     {"rows": [{"s": s} for s in keys]})
    want = [(s, i) for s in keys for i, k in enumerate(stored) if cypher_equal(s, k)]
    assert [(g["s"], g["i"]) for g in got] == want


# Numbers at the edge of a twin: 2**53 and -(2**63) have an exact float, 2**53 + 1 and 2**63 - 1
# do not (a rounded twin would find the float beside them), and 2.0**63 has no int.
EDGE_STORED = [2 ** 53, float(2 ** 53), 2 ** 53 + 1, 2 ** 63 - 1, float(2 ** 63), -(2 ** 63), "2", 0.0]
EDGE_KEYS = [2 ** 53, 2 ** 53 + 1, float(2 ** 53), 2 ** 63 - 1, float(2 ** 63), -(2 ** 63), float(-(2 ** 63)),
             "2", 2, 0, -0.0, None]


@pytest.mark.parametrize("holder", [
    "UNWIND $rows AS r MATCH (p:{label} {{k: r.s}}) RETURN r.s AS s, p.i AS i",
    "UNWIND $keys AS s WITH {{s: s}} AS r MATCH (p:{label} {{k: r.s}}) RETURN r.s AS s, p.i AS i",
])
def test_a_seek_finds_what_a_scan_finds_at_the_edges_of_a_twin(db, holder):
    # :P is indexed and :Q, holding the same values, is not; a row's matches may come in another order.
    db.execute("CREATE INDEX ON :P(k)")
    for i, k in enumerate(EDGE_STORED):
        db.execute("CREATE (:P {i: $i, k: $k}), (:Q {i: $i, k: $k})", {"i": i, "k": k})
    params = {"rows": [{"s": s} for s in EDGE_KEYS * 500], "keys": EDGE_KEYS * 500}

    def per_key(label):
        found = {}
        for g in db.execute(holder.format(label=label), params):
            found.setdefault((type(g["s"]), g["s"]), []).append(g["i"])
        return {key: sorted(ids) for key, ids in found.items()}

    seek = per_key("P")
    assert seek == per_key("Q")
    assert seek[(int, 2 ** 53 + 1)] == [2] * 500 and seek[(float, 2.0 ** 53)] == sorted([0, 1] * 500)


def test_relationships_past_the_kept_records_limit_keep_their_own_properties(db):
    # More relationships than a statement keeps back before writing them (65536), with records of
    # varied lengths and some without properties: each reads back as its own row made it.
    db.execute("CREATE INDEX ON :P(k)")
    db.execute("UNWIND range(0, 9) AS k CREATE (:P {k: k})")
    rows = [{"s": i % 10, "t": i * 7 % 10, "x": "x" * (i % 5) if i % 3 else None} for i in range(70000)]
    _, stats = db.execute_with_stats(
        "UNWIND $rows AS r MATCH (a:P {k: r.s}), (b:P {k: r.t}) CREATE (a)-[:R {x: r.x}]->(b)", {"rows": rows})
    assert stats["relationships_created"] == len(rows)
    got = db.execute("MATCH (a)-[r:R]->(b) RETURN a.k AS s, b.k AS t, r.x AS x ORDER BY id(r)")
    assert [(g["s"], g["t"], g["x"]) for g in got] == [(r["s"], r["t"], r["x"]) for r in rows]


# A statement keeps at most 65536 index entries back before writing them; 40000 rows hold 80000.
# Names vary in length and repeat across that point. Without a violation every row is found through
# both indexes; with one past that point (an id already kept), nothing of the statement stays.
@pytest.mark.parametrize("bad_at", [None, 39999])
def test_index_entries_past_the_kept_limit_go_in_whole_or_not_at_all(people, bad_at):
    rows = [{"id": i, "name": "x" * (i % 23) + str(i % 700)} for i in range(40000)]
    if bad_at is not None:
        rows[bad_at]["id"] = 3
        with pytest.raises(lumora.IntegrityError) as info:
            people.execute(NODE_LOAD, {"rows": rows})
        assert str(info.value) == VIOLATION
        assert stored(people) == []
        return
    assert people.execute_with_stats(NODE_LOAD, {"rows": rows})[1]["nodes_created"] == len(rows)
    for i in (0, 1, 22, 699, 700, 16100, 32767, 32768, 39999):
        name = rows[i]["name"]
        got = people.execute("MATCH (p:Person {name: $n}) RETURN p.id AS id ORDER BY id", {"n": name})
        assert [g["id"] for g in got] == [r["id"] for r in rows if r["name"] == name], name
        got = people.execute("MATCH (p:Person {id: $i}) RETURN p.name AS name", {"i": i})
        assert [g["name"] for g in got] == [name]


# One statement creates more nodes (140000) and relationships (70000) than it keeps back before
# writing them (65536 each), so their records go in mid-statement and again into the same room;
# then it reads them all back. The records vary in length. Each element holds its own row's values,
# in the statement and after it; a failure as it reads them leaves nothing of the statement.
RECORDS_MATCH = ("MATCH (a:A)-[r:R]->(b:B) WHERE a.i = r.i AND b.i = -r.i "
                 "AND a.s = left('abcdefghijkl', r.i % 13) "
                 "AND coalesce(r.t, '-') = CASE WHEN r.i % 3 = 0 THEN '-' ELSE left('mnopq', r.i % 6) END ")


@pytest.mark.parametrize("fail", [False, True])
def test_records_past_the_kept_limit_read_back_in_their_statement_whole_or_not_at_all(db, fail):
    n = 70000
    query = ("UNWIND range(0, $n - 1) AS i "
             "CREATE (:A {i: i, s: left('abcdefghijkl', i % 13)})"
             "-[:R {i: i, t: CASE WHEN i % 3 = 0 THEN null ELSE left('mnopq', i % 6) END}]->(:B {i: -i}) "
             "WITH count(*) AS made " + RECORDS_MATCH +
             "RETURN made, count(*) AS held, 1 / (made - $bad) AS d")
    params = {"n": n, "bad": n if fail else -1}
    if fail:
        with pytest.raises(lumora.DataError, match="division by zero"):
            db.execute(query, params)
        assert db.execute("MATCH (x) RETURN count(x) AS c") == [{"c": 0}]
        assert db.execute("MATCH ()-[r]->() RETURN count(r) AS c") == [{"c": 0}]
        return
    assert db.execute(query, params) == [{"made": n, "held": n, "d": 0}]
    assert db.execute(RECORDS_MATCH + "RETURN count(*) AS held") == [{"held": n}]
    assert db.execute("MATCH (x) RETURN count(x) AS c") == [{"c": 2 * n}]


# Lists as keys: `=` holds member by member, an int beside its equal float, and never holds for a
# list with a null in it. Lists of up to ten numbers are sought in every mix of the two types.
LIST_STORED = [[1.0, 2.0], [1, 2], [1, None], [[1], 2.5], [1.5, 2], ["a", 1], [], [2 ** 53 + 1, 1],
               list(range(10)), [float(x) for x in range(10)], [[1.0, [2]], 3]]
LIST_KEYS = LIST_STORED + [[1, 2.0], [None], [[1.0], 2.5], [1.5, 2.0], ["a", 1.0], [float(2 ** 53), 1],
                           [x if x % 3 else float(x) for x in range(10)], [[1, [2.0]], 3.0], [1], [2.0, 1.0]]


def test_a_seek_finds_what_a_scan_finds_for_list_keys(db):
    # :P is indexed and :Q, holding the same values, is not.
    db.execute("CREATE INDEX ON :P(k)")
    for i, k in enumerate(LIST_STORED):
        db.execute("CREATE (:P {i: $i, k: $k}), (:Q {i: $i, k: $k})", {"i": i, "k": k})
    rows = {"rows": [{"n": n, "s": s} for n, s in enumerate(LIST_KEYS)]}

    def per_key(label):
        got = db.execute(f"UNWIND $rows AS r MATCH (p:{label} {{k: r.s}}) RETURN r.n AS n, p.i AS i", rows)
        found = {}
        for g in got:
            found.setdefault(g["n"], []).append(g["i"])
        return {n: sorted(ids) for n, ids in found.items()}

    seek = per_key("P")
    assert seek == per_key("Q")
    assert seek[LIST_KEYS.index([1, 2.0])] == [0, 1] and LIST_KEYS.index([1, None]) not in seek
    assert seek[LIST_KEYS.index([x if x % 3 else float(x) for x in range(10)])] == [8, 9]
