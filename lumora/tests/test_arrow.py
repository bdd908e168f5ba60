"""query_arrow and ArrowResult through real Arrow consumers."""

import threading

import pyarrow
import pytest

import lumora


def test_a_result_without_columns_exports_an_empty_schema(db):
    table = pyarrow.table(db.query_arrow("BEGIN"))
    assert table.num_columns == 0 and table.num_rows == 0
    db.execute("ROLLBACK")


def test_the_plan_column_exports_as_text(db):
    expected = [row["plan"] for row in db.execute("EXPLAIN MATCH (n:A) RETURN n")]
    table = pyarrow.table(db.query_arrow("EXPLAIN MATCH (n:A) RETURN n", batch_rows=1))
    assert table.schema == pyarrow.schema([pyarrow.field("plan", pyarrow.string(), nullable=True)])
    assert table.column("plan").to_pylist() == expected
    assert table.column("plan").num_chunks == len(expected)


def test_the_stream_is_single_use(db):
    result = db.query_arrow("EXPLAIN MATCH (n) RETURN n")
    pyarrow.table(result)
    for _ in range(2):
        with pytest.raises(lumora.ProgrammingError) as info:
            result.__arrow_c_stream__()
        assert str(info.value) == "Arrow stream already consumed"
    # A capsule dropped unread uses the export up as well.
    unread = db.query_arrow("EXPLAIN MATCH (n) RETURN n")
    capsule = unread.__arrow_c_stream__(requested_schema=None)
    del capsule
    with pytest.raises(lumora.ProgrammingError):
        pyarrow.table(unread)


def test_requested_schema_is_ignored(db):
    result = db.query_arrow("EXPLAIN MATCH (n) RETURN n")
    schema_capsule = pyarrow.schema([pyarrow.field("x", pyarrow.int64())]).__arrow_c_schema__()
    reader = pyarrow.RecordBatchReader._import_from_c_capsule(result.__arrow_c_stream__(schema_capsule))
    assert reader.schema.names == ["plan"]


def test_two_threads_exporting_get_one_capsule_and_one_error(db):
    for _ in range(20):
        result = db.query_arrow("EXPLAIN MATCH (n) RETURN n")
        barrier = threading.Barrier(2)
        outcomes = []

        def export():
            barrier.wait()
            try:
                outcomes.append(type(result.__arrow_c_stream__()).__name__)
            except lumora.ProgrammingError as error:
                outcomes.append(str(error))

        threads = [threading.Thread(target=export) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert sorted(outcomes) == ["Arrow stream already consumed", "PyCapsule"]


@pytest.mark.parametrize("batch_rows, error", [(None, TypeError), (-1, OverflowError), ("8", TypeError)])
def test_batch_rows_argument(db, batch_rows, error):
    with pytest.raises(error) as info:
        db.query_arrow("EXPLAIN MATCH (n) RETURN n", batch_rows=batch_rows)
    assert "batch_rows" in str(info.value)


def read_with(consumer, result):
    """The rows of `result` as lists of Python values, read by one Arrow consumer."""
    import duckdb
    import polars
    if consumer == "pyarrow":
        return [list(r.values()) for r in pyarrow.table(result).to_pylist()]
    if consumer == "polars":
        return [list(r) for r in polars.DataFrame(result).rows()]
    if consumer == "pandas":
        frame = pyarrow.table(result).to_pandas()
        return [[None if v is None or v != v else v for v in r] for r in frame.itertuples(index=False)]
    # DuckDB asks the object for its stream twice (schema, then scan); a reader
    # made from the single-use stream serves both.
    reader = pyarrow.RecordBatchReader.from_stream(result)
    return [list(r) for r in duckdb.sql("select * from reader").fetchall()]


CONSUMERS = ["pyarrow", "polars", "pandas", "duckdb"]


@pytest.mark.parametrize("consumer", CONSUMERS)
def test_consumers_read_what_execute_returns(db, consumer):
    cypher = "EXPLAIN MATCH (n:A)-->(m) RETURN n"
    expected = [list(row.values()) for row in db.execute(cypher)]
    assert read_with(consumer, db.query_arrow(cypher, batch_rows=3)) == expected
