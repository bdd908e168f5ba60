"""Every exportable kind: its Arrow type, and the same value in every consumer as in execute()."""

import datetime

import pyarrow
import pytest

import lumora

MDN = pyarrow.MonthDayNano

# expression, Arrow type, value as execute() returns it, value as pyarrow reads it
KINDS = [
    ("42", pyarrow.int64(), 42, 42),
    ("-9223372036854775807 - 1", pyarrow.int64(), -2**63, -2**63),
    ("1.5", pyarrow.float64(), 1.5, 1.5),
    ("'h\u00e9llo'", pyarrow.string(), "h\u00e9llo", "h\u00e9llo"),
    ("true", pyarrow.bool_(), True, True),
    ("date('2024-01-31')", pyarrow.date32(), "2024-01-31", datetime.date(2024, 1, 31)),
    ("duration('P1M2DT3.5S')", pyarrow.month_day_nano_interval(), "P1M2DT3.5S", MDN([1, 2, 3_500_000_000])),
    ("localtime('12:34:56')", pyarrow.string(), "12:34:56", "12:34:56"),
    ("localdatetime('2024-01-31T12:34:56')", pyarrow.string(), "2024-01-31T12:34:56", "2024-01-31T12:34:56"),
    ("[1, null, 3]", pyarrow.list_(pyarrow.field("item", pyarrow.int64())), [1, None, 3], [1, None, 3]),
    ("['a', 'b']", pyarrow.list_(pyarrow.field("item", pyarrow.string())), ["a", "b"], ["a", "b"]),
    ("[]", pyarrow.list_(pyarrow.field("item", pyarrow.int64())), [], []),
    ("null", pyarrow.null(), None, None),
]


@pytest.mark.parametrize("expr, arrow_type, plain, arrow_value", KINDS)
def test_each_kind_in_pyarrow_and_execute(db, expr, arrow_type, plain, arrow_value):
    cypher = f"RETURN {expr} AS v"
    assert db.execute(cypher) == [{"v": plain}]
    table = pyarrow.table(db.query_arrow(cypher))
    assert table.schema.field("v").type == arrow_type
    assert table.schema.field("v").nullable
    assert table.column("v").to_pylist() == [arrow_value]


@pytest.mark.parametrize("expr, arrow_type, plain, arrow_value", KINDS)
def test_each_kind_through_duckdb_and_polars(db, expr, arrow_type, plain, arrow_value):
    import duckdb
    import polars
    cypher = f"RETURN {expr} AS v"
    reader = pyarrow.RecordBatchReader.from_stream(db.query_arrow(cypher))
    # DuckDB reads the stream and hands back the same values.
    assert duckdb.sql("select * from reader").to_arrow_table().column("v").to_pylist() == [arrow_value]
    if arrow_type != pyarrow.month_day_nano_interval():  # polars has no such type
        frame = polars.DataFrame(db.query_arrow(cypher))
        assert frame.to_arrow().column("v").to_pylist() == [arrow_value]


def test_pandas_reads_through_pyarrow(db):
    cypher = "RETURN 1 AS i, 1.5 AS f, 'a' AS s, true AS b, date('2024-01-31') AS d, null AS n"
    frame = pyarrow.table(db.query_arrow(cypher)).to_pandas()
    assert frame.to_dict("records") == [
        {"i": 1, "f": 1.5, "s": "a", "b": True, "d": datetime.date(2024, 1, 31), "n": None}]


@pytest.mark.parametrize("expr, reason", [
    ("[1, 2.5]", "mixed list element types (Int and Float)"),
    ("[[1]]", "nested lists"),
    ("{a: 1}", "node/edge/path/map values -- project scalar properties instead of whole entities"),
])
def test_refused_columns_are_data_errors(db, expr, reason):
    with pytest.raises(lumora.DataError) as info:
        db.query_arrow(f"RETURN {expr} AS v")
    assert str(info.value) == f"query error: type error: column 'v' cannot be exported to Arrow: {reason}"
