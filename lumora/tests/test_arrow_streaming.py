"""query_arrow of a read-only statement: batches made while the consumer reads."""

import gc
import os
import subprocess
import sys
import textwrap
import threading

import pyarrow
import pytest

import lumora

OVER = "query error: query resource limit exceeded: result row count {} exceeds configured maximum {}"


def read_until_failure(result):
    """The rows of the batches read before the stream failed, and the failure."""
    rows = []
    reader = pyarrow.RecordBatchReader.from_stream(result)
    with pytest.raises(Exception) as info:
        for batch in reader:
            rows.extend(batch.column(0).to_pylist())
    return rows, info


@pytest.mark.parametrize("cypher, max_rows, error, message, good_rows", [
    ("UNWIND range(1, 100000) AS i RETURN i, 10 / (50000 - i) AS x", None,
     pyarrow.ArrowInvalid, "query error: type error: division by zero", 49000),
    ("UNWIND range(1, 100000) AS i RETURN i", 30000, OSError, OVER.format(30001, 30000), 30000),
    ("MATCH (a:N), (b:N) RETURN a.i AS i", 25000, OSError, OVER.format(25001, 25000), 25000),
])
def test_a_statement_that_fails_late_yields_its_first_batches_first(db, cypher, max_rows, error, message, good_rows):
    db.execute("UNWIND range(1, 200) AS i CREATE (:N {i: i})")
    result = db.query_arrow(cypher, max_rows=max_rows, batch_rows=1000)  # the failure is still ahead
    rows, info = read_until_failure(result)
    assert info.type is error
    assert str(info.value).startswith(message)
    assert len(rows) == good_rows - good_rows % 1000


def test_a_failure_in_the_first_batch_is_raised_by_query_arrow(db):
    with pytest.raises(lumora.OperationalError) as info:
        db.query_arrow("UNWIND range(1, 100000) AS i RETURN i", max_rows=500, batch_rows=1000)
    assert str(info.value) == OVER.format(501, 500)
    with pytest.raises(lumora.DataError) as info:
        db.query_arrow("UNWIND range(1, 100000) AS i RETURN CASE WHEN i = 7 THEN 1.5 ELSE i END AS x")
    assert "mixed Int and Float values" in str(info.value)


def test_memory_holds_a_few_batches_not_the_result():
    # Ten million rows would take gigabytes as a whole result; reading two
    # batches and dropping the stream must not make them.
    code = textwrap.dedent("""
        import resource, pyarrow, lumora
        def peak(): return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
        db = lumora.Database.in_memory()
        before = peak()
        result = db.query_arrow("UNWIND range(1, 10000000) AS i RETURN i, toString(i) AS s")
        reader = pyarrow.RecordBatchReader.from_stream(result)
        first = reader.read_next_batch().column(1)[0].as_py()
        second = reader.read_next_batch().column(0)[0].as_py()
        del reader, result
        print(first, second, peak() - before)
        """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(lumora.__file__)))
    assert done.returncode == 0, done.stderr
    first, second, grown_mb = done.stdout.split()
    assert (first, second) == ("1", "8193")
    assert int(grown_mb) < 200  # the whole result: several GB


def column_type(result):
    return pyarrow.table(result).schema.field(0).type


@pytest.mark.parametrize("cypher, arrow_type", [
    # Nulls in the first batch: the next rows decide.
    ("UNWIND range(1, 30000) AS i RETURN CASE WHEN i > 20000 THEN i END AS x", pyarrow.int64()),
    ("UNWIND range(1, 30000) AS i RETURN CASE WHEN i > 20000 THEN [toString(i)] ELSE [] END AS x",
     pyarrow.list_(pyarrow.string())),
    ("UNWIND range(1, 30000) AS i RETURN null AS x", pyarrow.null()),
])
def test_a_column_null_in_the_first_batch_takes_the_type_of_its_first_value(db, cypher, arrow_type):
    table = pyarrow.table(db.query_arrow(cypher, batch_rows=1000))
    assert table.schema.field(0).type == arrow_type
    assert table.column(0).to_pylist() == [row["x"] for row in db.execute(cypher)]


@pytest.mark.parametrize("cypher, reason", [
    ("UNWIND range(1, 100000) AS i RETURN CASE WHEN i > 90000 THEN i END AS x",
     "mixed value shapes (AllNull and Scalar(Int))"),
    ("UNWIND range(1, 100000) AS i RETURN CASE WHEN i > 90000 THEN ['a'] ELSE [] END AS x",
     "mixed list element types across rows"),
    ("UNWIND range(1, 100000) AS i RETURN CASE WHEN i = 5000 THEN 1.5 ELSE i END AS x",
     "mixed Int and Float values"),
])
def test_a_later_value_that_does_not_fit_the_announced_type_ends_the_stream(db, cypher, reason):
    rows, info = read_until_failure(db.query_arrow(cypher, batch_rows=1000))
    assert info.type is pyarrow.ArrowInvalid
    assert str(info.value).startswith(f"query error: type error: column 'x' cannot be exported to Arrow: {reason}")
    assert rows  # the batches before it were read


def test_the_stream_reads_its_snapshot_and_outlives_its_database():
    db = lumora.Database.in_memory()
    db.execute("UNWIND range(1, 5000) AS i CREATE (:P {i: i})")
    result = db.query_arrow("MATCH (p:P) RETURN p.i AS i", batch_rows=100)
    reader = pyarrow.RecordBatchReader.from_stream(result)
    first = reader.read_next_batch().column(0).to_pylist()
    db.execute("MATCH (p:P) DETACH DELETE p")  # a write while the stream is open
    assert db.execute("MATCH (p:P) RETURN count(p) AS c") == [{"c": 0}]
    del db, result
    rest = reader.read_all().column(0).to_pylist()
    assert sorted(first + rest) == list(range(1, 5001))


def test_a_stream_read_on_another_thread_after_del_db_closes_the_file_when_it_goes(tmp_path):
    path = str(tmp_path / "g.lumora")
    db = lumora.Database.open(path)
    db.execute("UNWIND range(1, 3000) AS i CREATE (:P {i: i})")
    result = db.query_arrow("MATCH (p:P) RETURN p.i AS i", batch_rows=100)
    db.execute("MATCH (p:P) WHERE p.i > 1000 DETACH DELETE p")
    del db
    gc.collect()
    read = []
    worker = threading.Thread(target=lambda: read.extend(pyarrow.table(result).column(0).to_pylist()))
    worker.start()
    worker.join()
    assert sorted(read) == list(range(1, 3001))  # the snapshot, not the later delete
    del result
    gc.collect()
    reopened = lumora.Database.open(path)  # the stream held the file until it went
    assert reopened.execute("MATCH (p:P) RETURN count(p) AS c") == [{"c": 1000}]
