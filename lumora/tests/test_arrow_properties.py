"""query_arrow over stored properties, read back by pyarrow and polars and
compared with execute(): every scalar kind, nulls where batches start and
end, a type that changes between rows, and the paging clauses."""

import datetime

import pyarrow
import pytest

import lumora

MDN = pyarrow.MonthDayNano

# With batch_rows=3 these nine rows make batches [0:3], [3:6], [6:9]: a null
# opens the first batch and the second, two nulls straddle the second
# boundary, and a null closes the last batch.
NULLS_AT = (0, 3, 5, 6, 8)

# How the stored value is made from the parameter, its Arrow type, and the
# parameters with what pyarrow reads back for each.
KINDS = [
    ("r", pyarrow.int64(), [(2**63 - 1, 2**63 - 1), (-2**63, -2**63), (0, 0), (7, 7)]),
    ("r", pyarrow.float64(), [(1.5, 1.5), (-0.0, -0.0), (1e300, 1e300), (2.25, 2.25)]),
    ("r", pyarrow.bool_(), [(True, True), (False, False), (True, True), (False, False)]),
    ("date(r)", pyarrow.date32(),
     [("2024-01-31", datetime.date(2024, 1, 31)), ("1969-12-31", datetime.date(1969, 12, 31)),
      ("0001-01-01", datetime.date(1, 1, 1)), ("9999-12-31", datetime.date(9999, 12, 31))]),
    ("duration(r)", pyarrow.month_day_nano_interval(),
     [("P1M2DT3.5S", MDN([1, 2, 3_500_000_000])), ("PT0S", MDN([0, 0, 0])), ("PT1M", MDN([0, 0, 60_000_000_000])),
      ("P14M", MDN([14, 0, 0]))]),
    ("localtime(r)", pyarrow.string(), [("12:34:56", "12:34:56"), ("00:00:01", "00:00:01"),
                                        ("23:59:59.5", "23:59:59.5"), ("01:02:03", "01:02:03")]),
]

# Text of every length around the ways a short text is copied.
TEXTS = ["", "a", "abc", "abcd", "h\u00e9llo", "1234567", "12345678", "fifteen-chars!!", "sixteen-chars!!!",
         "seventeen-chars!!", "a text well over sixteen bytes, with \u00fc\u00f1\u00ee\u00e7\u00f8d\u00e9"]


def nine_rows(values):
    """Nine cells: null at NULLS_AT, the values in turn elsewhere."""
    cells, given = [], iter(values * 3)
    for k in range(9):
        cells.append(None if k in NULLS_AT else next(given))
    return cells


def load(db, make, cells):
    db.execute(f"UNWIND $rows AS r CREATE (:P {{v: {make}}})", {"rows": cells})


def arrow_rows(db, cypher, batch_rows):
    table = pyarrow.table(db.query_arrow(cypher, batch_rows=batch_rows))
    return table, [b.num_rows for b in table.to_batches()]


@pytest.mark.parametrize("make, arrow_type, values", KINDS + [("r", pyarrow.string(), [(t, t) for t in TEXTS])])
def test_each_kind_with_nulls_around_batch_boundaries(make, arrow_type, values):
    db = lumora.Database.in_memory()
    cells = nine_rows(values)
    load(db, make, [None if c is None else c[0] for c in cells])
    cypher = "MATCH (n:P) RETURN n.v AS v"
    table, sizes = arrow_rows(db, cypher, 3)
    assert sizes == [3, 3, 3]
    assert table.schema.field("v").type == arrow_type
    assert table.column("v").to_pylist() == [None if c is None else c[1] for c in cells]
    assert [b.column(0).null_count for b in table.to_batches()] == [1, 2, 2]
    assert table.column("v").null_count == len(NULLS_AT)
    if arrow_type in (pyarrow.int64(), pyarrow.float64(), pyarrow.string(), pyarrow.bool_()):
        import polars
        frame = polars.DataFrame(db.query_arrow(cypher, batch_rows=3))
        assert frame.to_arrow().column("v").to_pylist() == table.column("v").to_pylist()


def test_text_longer_than_the_first_guess_of_a_batch_stays_whole():
    db = lumora.Database.in_memory()
    texts = [f"{k:05d}" + "x" * (k % 40) for k in range(3000)]
    load(db, "r", texts)
    table, sizes = arrow_rows(db, "MATCH (n:P) RETURN n.v AS v", 1024)
    assert sizes == [1024, 1024, 952]
    assert table.column("v").to_pylist() == texts


def test_several_columns_match_execute_through_pyarrow_and_polars():
    import polars
    db = lumora.Database.in_memory()
    rows = [{"i": k if k % 4 else None, "f": k / 2 if k % 5 else None, "s": f"name{k:07d}" if k % 3 else None,
             "b": k % 2 == 0 if k % 7 else None} for k in range(50)]
    db.execute("UNWIND $rows AS r CREATE (:P {i: r.i, f: r.f, s: r.s, b: r.b})", {"rows": rows})
    cypher = "MATCH (n:P) RETURN n.i AS i, n.f AS f, n.s AS s, n.b AS b, n.missing AS gone"
    expected = db.execute(cypher)
    table, sizes = arrow_rows(db, cypher, 8)
    assert sizes == [8] * 6 + [2]
    assert table.to_pylist() == expected
    assert [str(t) for t in table.schema.types] == ["int64", "double", "string", "bool", "null"]
    assert polars.DataFrame(db.query_arrow(cypher, batch_rows=8)).rows(named=True) == expected


@pytest.mark.parametrize("cypher, batch_rows", [
    ("MATCH (n:P) RETURN n.v AS v SKIP 2 LIMIT 5", 2),
    ("MATCH (n:P) RETURN n.v AS v SKIP 8", 2),
    ("MATCH (n:P) RETURN n.v AS v LIMIT 0", 2),
    ("MATCH (n:P) WHERE n.v > 100 RETURN n.v AS v", 2),
    ("MATCH (n:Nobody) RETURN n.v AS v", 2),
    ("MATCH (n:P) RETURN n.v AS v, n.v * 2 AS w LIMIT 7", 3),
])
def test_paging_and_empty_results_match_execute(cypher, batch_rows):
    db = lumora.Database.in_memory()
    load(db, "r", [k if k % 3 else None for k in range(10)])
    table = pyarrow.table(db.query_arrow(cypher, batch_rows=batch_rows))
    assert table.to_pylist() == db.execute(cypher)
    assert all(b.num_rows <= batch_rows for b in table.to_batches())


@pytest.mark.parametrize("cells, reason", [
    ([1, None, 2, 3, "a"], "mixed value shapes (Scalar(Int) and Scalar(Text))"),
    ([1, 2, None, None, 2.5], "mixed Int and Float values"),
    (["a", "b", "c", None, True], "mixed value shapes (Scalar(Text) and Scalar(Bool))"),
    ([None, None, 1, 2, [1, 2]], "mix of list and scalar values"),
])
def test_a_type_change_in_a_later_batch_ends_the_stream_after_the_good_batches(cells, reason):
    db = lumora.Database.in_memory()
    load(db, "r", cells)
    reader = pyarrow.RecordBatchReader.from_stream(db.query_arrow("MATCH (n:P) RETURN n.v AS v", batch_rows=2))
    read = reader.read_next_batch().column(0).to_pylist()
    with pytest.raises(pyarrow.ArrowInvalid) as info:
        while True:
            read += reader.read_next_batch().column(0).to_pylist()
    assert read == cells[:4]
    assert f"column 'v' cannot be exported to Arrow: {reason}" in str(info.value)


def test_a_type_change_in_the_first_batch_is_raised_by_query_arrow():
    db = lumora.Database.in_memory()
    load(db, "r", [1, 2, "three", 4])
    with pytest.raises(lumora.DataError, match="column 'v' cannot be exported to Arrow: mixed value shapes"):
        db.query_arrow("MATCH (n:P) RETURN n.v AS v", batch_rows=8)


def test_a_misfit_after_good_cells_of_its_row_names_its_own_column():
    # The first cells of the row fit their columns; the third does not.
    db = lumora.Database.in_memory()
    db.execute("UNWIND range(1, 6) AS k CREATE (:P {a: k, b: 'x' + toString(k), c: CASE WHEN k = 5 THEN 'late' ELSE k END})")
    reader = pyarrow.RecordBatchReader.from_stream(
        db.query_arrow("MATCH (n:P) RETURN n.a AS a, n.b AS b, n.c AS c", batch_rows=2))
    assert reader.read_next_batch().to_pylist() == [{"a": 1, "b": "x1", "c": 1}, {"a": 2, "b": "x2", "c": 2}]
    assert reader.read_next_batch().num_rows == 2
    with pytest.raises(pyarrow.ArrowInvalid, match="column 'c' cannot be exported to Arrow: mixed value shapes"):
        reader.read_next_batch()


@pytest.mark.parametrize("batch_rows", [1, 2, 5])
def test_cells_read_again_row_after_row_match_execute(batch_rows):
    # Each row's cells replace the last row's: a long text then a short one,
    # a list then none, a property of a relationship beside its nodes'.
    db = lumora.Database.in_memory()
    db.execute("CREATE (:P {k: 0, s: 'a text well over sixteen bytes long', l: [1, 2]}), (:P {k: 1, s: 'b'}), "
               "(:P {k: 2, l: []}), (:P {k: 3, s: '', l: [3, null]}), (:P {k: 4, s: 'dd'})")
    db.execute("MATCH (a:P), (b:P) WHERE b.k = a.k + 1 CREATE (a)-[:R {w: CASE WHEN a.k % 2 = 0 THEN 'w' + "
               "toString(a.k) END}]->(b)")
    for cypher in ["MATCH (n:P) RETURN n.k AS k, n.s AS s, n.l AS l, n.k * 2 AS twice",
                   "MATCH (a:P)-[r:R]->(b) RETURN r.w AS w, a.s AS s, b.l AS l",
                   "MATCH (n:P) RETURN n.s AS s SKIP 1 LIMIT 3"]:
        table = pyarrow.table(db.query_arrow(cypher, batch_rows=batch_rows))
        assert table.to_pylist() == db.execute(cypher), cypher
        assert all(b.num_rows <= batch_rows for b in table.to_batches())


@pytest.mark.parametrize("batch_rows", [1, 7, 64])
def test_keys_at_other_places_of_other_records_match_execute(tmp_path, batch_rows):
    # Each record holds its own subset of the keys, so a key read sits at
    # another place of the next record's directory, or is missing from it.
    db = lumora.Database.open(str(tmp_path / "places.db"))
    rows = [{"a": k if k % 2 else None, "b": f"text{k}" if k % 3 else None, "c": k / 4 if k % 5 else None,
             "d": k % 4 == 1 if k % 7 else None, "e": k} for k in range(300)]
    db.execute("UNWIND $rows AS r CREATE (:P {a: r.a, b: r.b, c: r.c, d: r.d, e: r.e})", {"rows": rows})
    for cypher in ["MATCH (n:P) RETURN n.e AS e, n.d AS d, n.a AS a, n.c AS c, n.b AS b, n.gone AS gone",
                   "MATCH (n:P) RETURN n.b AS b, n.b AS again, n.a AS a"]:
        expected = db.execute(cypher)
        table = pyarrow.table(db.query_arrow(cypher, batch_rows=batch_rows))
        assert table.to_pylist() == expected, cypher
        assert [b.num_rows for b in table.to_batches()] == [min(batch_rows, 300 - s) for s in range(0, 300, batch_rows)]
    assert [r["a"] for r in expected[:4]] == [None, 1, None, 3]  # the fixture leaves keys out
