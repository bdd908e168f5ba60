"""Parameters and arguments on their way in: conversions, refusals and argument errors."""

import decimal
import datetime

import pyarrow
import pytest

import lumora

UNSUPPORTED = "unsupported parameter type {} -- use None/bool/int/float/str or nested list/dict"
OUT_OF_RANGE = "int is outside the 64-bit signed range"


class FloatSub(float):
    pass


def self_containing_list():
    l = []
    l.append(l)
    return l


def self_containing_dict():
    d = {}
    d["d"] = d
    return d


def nested(depth):
    value = 1
    for _ in range(depth):
        value = [value]
    return value


@pytest.mark.parametrize("value, refusal", [
    (2**63, OUT_OF_RANGE),
    (-2**63 - 1, OUT_OF_RANGE),
    ([1, [2, 2**70]], OUT_OF_RANGE),
    ((1, 2), UNSUPPORTED.format("tuple")),
    ({1, 2}, UNSUPPORTED.format("set")),
    (b"x", UNSUPPORTED.format("bytes")),
    (decimal.Decimal("1.5"), UNSUPPORTED.format("Decimal")),
    (datetime.date(2024, 1, 31), UNSUPPORTED.format("date")),
    (datetime.datetime(2024, 1, 31), UNSUPPORTED.format("datetime")),
    (object(), UNSUPPORTED.format("object")),
    ([{"a": [{1: 2}]}], "map keys must be strings"),
    ({"a": 1, 2: 3}, "map keys must be strings"),
    (self_containing_list(), "value nested too deeply"),
    (self_containing_dict(), "value nested too deeply"),
    (nested(257), "value nested too deeply"),
])
def test_refused_parameter_values(db, value, refusal):
    with pytest.raises(lumora.DataError) as info:
        db.execute("BEGIN", params={"x": value})
    assert str(info.value) == f"parameter 'x': {refusal}"
    assert type(info.value) is lumora.DataError


SURROGATE = "str holds the lone surrogate U+{}, which is not valid Unicode text"


@pytest.mark.parametrize("params, message", [
    ({"x": "a\ud800"}, "parameter 'x': " + SURROGATE.format("D800")),
    ({"x": ["ok", {"k": "\udfff"}]}, "parameter 'x': " + SURROGATE.format("DFFF")),
    ({"x": {"\udc80": 1}}, "parameter 'x': " + SURROGATE.format("DC80")),
    ({"n\ud800": 1}, "parameter 'n\\ud800': " + SURROGATE.format("D800")),
])
def test_lone_surrogates_are_refused_as_data_errors(db, params, message):
    with pytest.raises(lumora.DataError) as info:
        db.execute("RETURN 1 AS x", params)
    assert str(info.value) == message


EXPANDED = "more than 100000000 values in all (a list or dict held in several places counts in each)"


def shared_levels(levels):
    """Nine levels make 10**9 values from a few hundred bytes of Python objects."""
    value = 0
    for _ in range(levels):
        value = [value] * 10
    return value


@pytest.mark.parametrize("value", [
    shared_levels(9),
    {"rows": [{"xs": [0] * 10_000}] * 10_001},
    [[0] * 10_000] * 9_999 + [list(range(20_000))],
    # Refused for its size even when a value it cannot take comes first.
    [object()] + [[0] * 10_000] * 10_001,
    [{"a": 1, "b": [0] * 10_000, "c": 1.5}] * 10_001 + [{"a": 2**64}],
])
def test_a_parameter_that_expands_too_far_is_refused_before_it_is_converted(db, value):
    with pytest.raises(lumora.DataError) as info:
        db.execute("RETURN 1 AS x", {"x": value})
    assert str(info.value) == f"parameter 'x': {EXPANDED}"
    # Shared lists within the bound are converted in full at each place.
    assert db.execute("UNWIND $x AS l RETURN sum(size(l)) AS n", {"x": [[1, 2, 3]] * 1000}) == [{"n": 3000}]
    # Past the first million values they are counted, then converted on.
    assert db.execute("UNWIND $x AS l RETURN sum(size(l)) AS n", {"x": [[1] * 1000] * 1100}) == [{"n": 1_100_000}]


STATEMENT_CALLS = {
    "execute": lambda db, text: db.execute(text),
    "execute_with_stats": lambda db, text: db.execute_with_stats(text),
    "execute_streaming": lambda db, text: db.execute_streaming(text, lambda row: None),
    "query_arrow": lambda db, text: db.query_arrow(text),
}


@pytest.mark.parametrize("method", STATEMENT_CALLS)
@pytest.mark.parametrize("text, code", [
    ("MATCH (n) RETURN 'a\ud800' AS x", "D800"),
    ("MATCH (n) RETURN n.`k\udfff` AS x", "DFFF"),
    ("MATCH (n) RETURN n AS x // \udc80", "DC80"),
])
def test_a_lone_surrogate_in_the_statement_text_is_a_data_error(db, method, text, code):
    with pytest.raises(lumora.DataError) as info:
        STATEMENT_CALLS[method](db, text)
    assert str(info.value) == f"{method}() argument 'cypher': " + SURROGATE.format(code)
    # Refused before it ran: an open session is left as it was.
    db.execute("BEGIN")
    db.execute("CREATE (:A)")
    with pytest.raises(lumora.DataError):
        db.execute(text)
    db.execute("COMMIT")
    assert db.execute("MATCH (a:A) RETURN count(a) AS n") == [{"n": 1}]


@pytest.mark.parametrize("value", [
    None, True, False, 0, 2**63 - 1, -2**63, 1.5, float("nan"), FloatSub(2.5), "", "h\u00e9llo",
    [], {}, [1, "a", None, [2.0, {"k": [True]}]], nested(256), {"a": {"b": {"c": []}}},
])
def test_accepted_parameter_values(db, value):
    # Accepted values reach the statement: a session statement ignores them.
    assert db.execute("BEGIN", params={"x": value}) == []
    db.execute("ROLLBACK")


class IntSub(int):
    pass


class StrSub(str):
    pass


@pytest.mark.parametrize("value, read", [
    ("", ""), ("plain ascii", "plain ascii"), ("h\u00e9llo \u20ac \U0001F600", "h\u00e9llo \u20ac \U0001F600"),
    ("a\x00b", "a\x00b"), ("\x7f" * 300, "\x7f" * 300), (StrSub("sub"), "sub"), (StrSub("s\u00fcb"), "s\u00fcb"),
    (0, 0), (-2**63, -2**63), (2**63 - 1, 2**63 - 1), (True, True), (False, False), (IntSub(7), 7),
])
def test_scalar_parameters_read_back_as_given(db, value, read):
    # Alone, in a list and as a row of a list of dicts: each reads back with its type.
    got = db.execute("UNWIND $rows AS r RETURN $x AS x, $l AS l, r.v AS v",
                     {"x": value, "l": [value], "rows": [{"v": value}, {"v": value}]})
    assert got == [{"x": read, "l": [read], "v": read}] * 2
    assert all(type(row["x"]) is type(read) and type(row["v"]) is type(read) for row in got)


def test_parameter_names_must_be_strings(db):
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute("BEGIN", params={1: 2})
    assert str(info.value) == "parameter names must be strings"


def test_first_failing_entry_decides(db):
    with pytest.raises(lumora.DataError, match=r"^parameter 'a': int is outside"):
        db.execute("BEGIN", params={"a": 2**64, 1: 2})
    with pytest.raises(lumora.ProgrammingError, match="^parameter names must be strings$"):
        db.execute("BEGIN", params={1: 2, "a": 2**64})


@pytest.mark.parametrize("call, error, needle", [
    (lambda db: db.execute(1), TypeError, "cypher"),
    (lambda db: db.execute(cypher=b"BEGIN"), TypeError, "cypher"),
    (lambda db: db.execute("BEGIN", [("a", 1)]), TypeError, "params"),
    (lambda db: db.execute("BEGIN", max_rows="1"), TypeError, "max_rows"),
    (lambda db: db.execute("BEGIN", max_rows=-1), OverflowError, "max_rows"),
    (lambda db: db.execute("BEGIN", timeout_ms=2**64), OverflowError, "timeout_ms"),
    (lambda db: db.execute_with_stats("BEGIN", timeout_ms=1.5), TypeError, "timeout_ms"),
    (lambda db: db.execute(), TypeError, "cypher"),
    (lambda db: db.execute("BEGIN", bogus=1), TypeError, "bogus"),
    (lambda db: lumora.Database.open(123), TypeError, "path"),
    (lambda db: lumora.Database.open("g\0.db"), ValueError, "path"),
])
def test_argument_errors_are_the_interpreters(db, call, error, needle):
    with pytest.raises(error) as info:
        call(db)
    assert needle in str(info.value)
    assert not isinstance(info.value, lumora.Error)
    # Refused before any work: no session was opened.
    with pytest.raises(lumora.ProgrammingError):
        db.execute("ROLLBACK")


def test_arguments_by_keyword_and_none_params(db):
    assert db.execute(cypher="BEGIN", params=None, max_rows=None, timeout_ms=None) == []
    assert db.execute("COMMIT", {}, 10, 1500) == []


def test_on_row_must_be_callable_before_parameters_are_read(db):
    with pytest.raises(lumora.ProgrammingError) as info:
        db.execute_streaming("MATCH (n) RETURN n", [], params={"x": object()})
    assert str(info.value) == "on_row must be callable"


ROWS = [{"s": 1, "t": 8, "name": "a'b"}, {"s": 2, "t": None, "name": "h\u00e9llo"}]
NESTED = {"k": [1, [2.5, None], {"x": True}], "e": {}, "big": 2**63 - 1}


def outcome(statement, params=None):
    """The rows of a statement on a fresh database, or its error."""
    db = lumora.Database.in_memory()
    try:
        return db.execute_with_stats(statement, params)
    except lumora.Error as error:
        return type(error), str(error)


@pytest.mark.parametrize("statement, params, written", [
    ("UNWIND $rows AS r RETURN r.s AS s, r.name AS name, r", {"rows": ROWS},
     "UNWIND [{s: 1, t: 8, name: 'a\\'b'}, {s: 2, t: null, name: 'h\u00e9llo'}] AS r "
     "RETURN r.s AS s, r.name AS name, r"),
    ("UNWIND $rows AS r CREATE (p:P {s: r.s, t: r.t}) RETURN p.s AS s, p.t AS t", {"rows": ROWS},
     "UNWIND [{s: 1, t: 8}, {s: 2, t: null}] AS r CREATE (p:P {s: r.s, t: r.t}) RETURN p.s AS s, p.t AS t"),
    ("UNWIND $l AS a UNWIND $l AS b RETURN a + b AS x", {"l": [1, 2.5]},
     "UNWIND [1, 2.5] AS a UNWIND [1, 2.5] AS b RETURN a + b AS x"),
    ("RETURN $m AS m, $m.k[1] AS k, size($m.e) AS n", {"m": NESTED},
     "RETURN {k: [1, [2.5, null], {x: true}], e: {}, big: 9223372036854775807} AS m, "
     "[1, [2.5, null], {x: true}][1] AS k, size({}) AS n"),
    ("CREATE (n:T {tags: $l}) SET n += $m RETURN n", {"l": ["x", "y"], "m": {"a": 1, "b": [None]}},
     "CREATE (n:T {tags: ['x', 'y']}) SET n += {a: 1, b: [null]} RETURN n"),
    ("MERGE (n:M {k: 1}) ON CREATE SET n.l = $l RETURN n.l AS l", {"l": []},
     "MERGE (n:M {k: 1}) ON CREATE SET n.l = [] RETURN n.l AS l"),
    ("EXPLAIN MATCH (n:P {tags: $l}) WHERE n.x IN $l RETURN n", {"l": [1, {"a": None}]},
     "EXPLAIN MATCH (n:P {tags: [1, {a: null}]}) WHERE n.x IN [1, {a: null}] RETURN n"),
    ("UNWIND $m AS x RETURN x", {"m": {"a": 1}}, "UNWIND {a: 1} AS x RETURN x"),
    ("UNWIND $l AS x RETURN x.k", {"l": [[1]]}, "UNWIND [[1]] AS x RETURN x.k"),
    ("MATCH (n) WHERE n.tags = $l RETURN n", {"l": [1]}, None),
])
def test_list_and_map_parameters_give_what_their_values_written_in_give(statement, params, written):
    got = outcome(statement, params)
    if written is None:
        assert got[0] is lumora.DataError and "list-valued query parameter can't be used here" in got[1]
    else:
        assert got == outcome(written)


def test_a_list_parameter_streamed_in_batches_is_read_where_it_is(db):
    rows = [{"i": i, "name": f"n{i}"} for i in range(2500)]
    result = db.query_arrow("UNWIND $rows AS r RETURN r.i AS i, r.name AS name", {"rows": rows}, batch_rows=1000)
    del rows
    batches = list(pyarrow.RecordBatchReader.from_stream(result))
    assert [b.num_rows for b in batches] == [1000, 1000, 500]
    names = [name for b in batches for name in b.column("name").to_pylist()]
    assert names == [f"n{i}" for i in range(2500)]


class KeySub(str):
    pass


class OwnKey(str):
    """A key equal only to itself: a dict may hold two of them with one text."""

    def __hash__(self):
        return id(self)

    def __eq__(self, other):
        return self is other


class DictSub(dict):
    pass


def fresh(text):
    """An equal str that is another object than the literal."""
    return "".join(list(text))


@pytest.mark.parametrize("rows, read", [
    # Shapes changing from row to row: other keys, other orders, fewer, none.
    ([{"a": 1, "b": 2}, {"b": 3, "a": 4}, {"a": 5}, {}, {"c": None, "a": "x", "b": [1, {"b": 2, "a": 1}]},
      {"a": 6, "b": 7}],
     [{"a": 1, "b": 2}, {"a": 4, "b": 3}, {"a": 5}, {}, {"a": "x", "b": [1, {"a": 1, "b": 2}], "c": None},
      {"a": 6, "b": 7}]),
    ([{"ab": 1, "k": 2}, {fresh("ab"): 3, fresh("k"): 4}, {fresh("k"): 5, "ab": 6}],
     [{"ab": 1, "k": 2}, {"ab": 3, "k": 4}, {"ab": 6, "k": 5}]),
    ([{KeySub("a"): 1}, {"a": 2}, DictSub(a=3, b="t"), {KeySub("b"): KeySub("v"), KeySub("a"): 4}],
     [{"a": 1}, {"a": 2}, {"a": 3, "b": "t"}, {"a": 4, "b": "v"}]),
    ([{OwnKey("a"): 1, "b": 2, OwnKey("a"): 3}, {"a": 4, "b": 5}], [{"a": 3, "b": 2}, {"a": 4, "b": 5}]),
    ([{f"k{i:02d}": i for i in range(n)} for n in (16, 17, 16)],
     [{f"k{i:02d}": i for i in range(n)} for n in (16, 17, 16)]),
    # Nested dicts of new shapes met before a row's later keys, past the
    # shapes remembered: the row's own keys still say where each value goes.
    ([{"a": {"x": 1, "y": [{"z": 2}, {"v": 3}]}, "b": {"u": 4}, "c": 5, "d": {"w": {"t": 6}}},
      {"a": {"s": 7}, "b": {"r": 8}, "c": {"q": 9}, "d": 10}] * 2,
     [{"a": {"x": 1, "y": [{"z": 2}, {"v": 3}]}, "b": {"u": 4}, "c": 5, "d": {"w": {"t": 6}}},
      {"a": {"s": 7}, "b": {"r": 8}, "c": {"q": 9}, "d": 10}] * 2),
])
def test_rows_of_many_shapes_read_back_as_given(db, rows, read):
    got = db.execute("UNWIND $rows AS r RETURN r", {"rows": rows})
    assert [row["r"] for row in got] == read


@pytest.mark.parametrize("rows, refusal", [
    # The dict's first failing entry decides, also after rows of its shape.
    ([{"a": 1, "b": 2}, {"b": object(), "a": 2**64}], UNSUPPORTED.format("object")),
    ([{"a": 1, "b": 2}, {"a": 2**64, "b": object()}], OUT_OF_RANGE),
    ([{"m": {"y": 1, "x": 2}}, {"m": {"y": (1,), "x": 2**64}}], UNSUPPORTED.format("tuple")),
    ([{"a": 1, "b": 2}, {"a": 1, 2: 3}], "map keys must be strings"),
    ([{"a": 1}, {"a\ud800": 1}], SURROGATE.format("D800")),
    ([{"a": 1}, {"a": "x\udfff"}], SURROGATE.format("DFFF")),
])
def test_a_refused_row_names_its_first_failing_entry(db, rows, refusal):
    with pytest.raises(lumora.DataError) as info:
        db.execute("UNWIND $rows AS r RETURN r", {"rows": rows})
    assert str(info.value) == f"parameter 'rows': {refusal}"
