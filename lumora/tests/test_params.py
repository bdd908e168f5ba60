"""Parameters and arguments on their way in: conversions, refusals and argument errors."""

import decimal
import datetime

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


@pytest.mark.parametrize("value", [
    None, True, False, 0, 2**63 - 1, -2**63, 1.5, float("nan"), FloatSub(2.5), "", "h\u00e9llo",
    [], {}, [1, "a", None, [2.0, {"k": [True]}]], nested(256), {"a": {"b": {"c": []}}},
])
def test_accepted_parameter_values(db, value):
    # Accepted values reach the statement: a session statement ignores them.
    assert db.execute("BEGIN", params={"x": value}) == []
    db.execute("ROLLBACK")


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
