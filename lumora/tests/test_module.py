"""The module's surface: attributes, the class Database, the exception classes."""

import inspect
import subprocess
import sys

import pytest

import lumora


def test_module_attributes_and_docstring():
    public = [name for name in vars(lumora) if not name.startswith("__")]
    assert public == ["Database", "ArrowResult", "Error", "ProgrammingError", "DataError", "OperationalError",
                      "IntegrityError"]
    assert lumora.__doc__.startswith(
        "Lumora: an embeddable property-graph database with an openCypher query\nsubset.\n")
    # help(lumora) lists only the exception classes (the two classes are bare
    # built-in types): its docstring names every entry point.
    for name in ["Database.open", "Database.in_memory", "execute(", "execute_with_stats", "execute_streaming",
                 "query_arrow", "ArrowResult", "Error", "ProgrammingError", "DataError", "OperationalError",
                 "IntegrityError"]:
        assert name in lumora.__doc__, name


@pytest.mark.parametrize("name, text", [
    ("open", "(path)"),
    ("in_memory", "()"),
    ("execute", "($self, cypher, params=None, max_rows=None, timeout_ms=None)"),
    ("execute_with_stats", "($self, cypher, params=None, max_rows=None, timeout_ms=None)"),
    ("query_arrow", "($self, cypher, params=None, max_rows=None, timeout_ms=None, batch_rows=8192)"),
    ("execute_streaming", "($self, cypher, on_row, params=None, max_rows=None, timeout_ms=None)"),
])
def test_method_text_signatures(name, text):
    method = getattr(lumora.Database, name)
    assert method.__text_signature__ == text
    assert method.__doc__ and not method.__doc__.startswith(name)


def test_bound_signatures_take_every_argument_by_position_or_keyword():
    db = lumora.Database.in_memory()
    sig = inspect.signature(db.execute)
    assert str(sig) == "(cypher, params=None, max_rows=None, timeout_ms=None)"
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in sig.parameters.values())
    assert str(inspect.signature(db.execute_streaming)) == (
        "(cypher, on_row, params=None, max_rows=None, timeout_ms=None)")


def test_method_help_texts():
    assert lumora.Database.open.__doc__ == "Open (creating if absent) a single-file, on-disk database."
    assert lumora.Database.in_memory.__doc__ == "Open a purely in-memory database. Nothing is written to disk."
    assert lumora.Database.execute.__doc__.startswith(
        "Run one Cypher statement, returning a list of dicts (column name ->\nvalue) \u2014 one dict per")
    assert lumora.Database.execute_with_stats.__doc__.endswith("`labels_removed` \u2014 all zero\nfor read-only statements.")
    assert lumora.Database.execute_streaming.__doc__.endswith("BY/aggregation/DISTINCT/WITH/write statements.")
    # What the texts say holds: a RETURN gives rows after a write, aggregation and ORDER BY hold
    # their input whatever max_rows says, DuckDB needs a reader, a session refuses streaming.
    doc = lumora.Database.execute.__doc__
    assert "A write without `RETURN`" in doc and "never\nmaterializes" not in doc and "only `timeout_ms` bounds" in doc
    assert "RecordBatchReader.from_stream" in lumora.Database.query_arrow.__doc__
    assert "DuckDB with zero" not in lumora.Database.query_arrow.__doc__
    assert "inside a session" in lumora.Database.execute_streaming.__doc__


def test_arrow_result_surface():
    cls = lumora.ArrowResult
    assert cls.__doc__ == (
        "A query result as an Arrow stream \u2014 the Arrow PyCapsule protocol\n"
        "object `query_arrow` returns. Pass it to an Arrow consumer that\n"
        "reads it once (`pyarrow.table(...)`, `polars.DataFrame(...)`, ...);\n"
        "the buffers transfer zero-copy through the Arrow C Data Interface.\n"
        "Single-use: DuckDB, which reads a stream twice, takes\n"
        "`pyarrow.RecordBatchReader.from_stream(result)` instead.")
    assert cls.__qualname__ == "ArrowResult" and cls.__bases__ == (object,)
    assert cls.__arrow_c_stream__.__text_signature__ == "($self, requested_schema=None)"
    assert cls.__arrow_c_stream__.__doc__ == (
        "Arrow PyCapsule protocol: export the result as an\n"
        "`ArrowArrayStream` capsule. Schema negotiation\n"
        "(`requested_schema`) is not supported and is ignored, as the\n"
        "protocol permits.")
    assert cls.stats.__doc__ == (
        "The statement's write counters (same shape as\n"
        "`execute_with_stats`'s second value) \u2014 all zero for reads.")
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert lumora.Database.query_arrow.__doc__.startswith(
        "Run one Cypher statement and return the result as Arrow \u2014 an\n")
    assert '    table = pyarrow.table(db.query_arrow("MATCH (n) RETURN n.x AS x"))\n' in (
        lumora.Database.query_arrow.__doc__)


def test_database_class_cannot_be_made_or_subclassed():
    assert lumora.Database.__doc__ == (
        "A Lumora database: either a single on-disk file or a transient\nin-memory instance.")
    assert lumora.Database.__qualname__ == "Database"
    assert lumora.Database.__name__ == "Database" and lumora.Database.__module__ == "builtins"
    assert lumora.Database.__bases__ == (object,)
    with pytest.raises(TypeError):
        lumora.Database()
    with pytest.raises(TypeError):
        type("Sub", (lumora.Database,), {})


def test_classes_show_without_a_module_qualifier():
    assert repr(lumora.Database) == "<class 'Database'>"
    assert repr(lumora.ArrowResult) == "<class 'ArrowResult'>"
    # Also in a fresh interpreter that turns every warning into an error.
    shown = subprocess.run([sys.executable, "-W", "error", "-c",
                            "import lumora; print(repr(lumora.Database), repr(lumora.ArrowResult))"],
                           capture_output=True, text=True, timeout=60)
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout == "<class 'Database'> <class 'ArrowResult'>\n"


@pytest.mark.parametrize("first", ["kuzu", "pyarrow, duckdb, polars, kuzu"])
def test_modules_imported_before_lumora_cannot_replace_its_parser_runtime(first):
    # Kuzu loads its extension with RTLD_GLOBAL and exports a parser runtime of its own.
    script = (f"import {first}\nimport lumora\n"
              "db = lumora.Database.in_memory()\n"
              "db.execute(\"CREATE (:P {name: 'Ada'})\")\n"
              "print(db.execute(\"MATCH (p:P) WHERE p.name STARTS WITH 'A' RETURN p.name AS n\"))\n"
              "try:\n    db.execute('MATCH (n RETURN n')\n"
              "except lumora.ProgrammingError as e:\n    print(str(e).split(':')[1].strip())\n")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "[{'n': 'Ada'}]\nsyntax error\n"


@pytest.mark.parametrize("name, doc_start", [
    ("ProgrammingError", "The query itself is at fault: syntax error, semantic error,"),
    ("DataError", "A value's type or range is at fault: arithmetic on a non-number,"),
    ("OperationalError", "The operation failed for runtime reasons outside the query text:"),
    ("IntegrityError", "A graph integrity rule rejected the write: unique-index violation,"),
])
def test_exception_classes(name, doc_start):
    cls = getattr(lumora, name)
    assert cls.__bases__ == (lumora.Error,)
    assert f"{cls.__module__}.{cls.__qualname__}" == f"lumora.{name}"
    assert cls.__doc__.startswith(doc_start)
    siblings = {"ProgrammingError", "DataError", "OperationalError", "IntegrityError"} - {name}
    assert not any(issubclass(cls, getattr(lumora, other)) for other in siblings)


def test_error_base():
    assert lumora.Error.__bases__ == (Exception,)
    assert f"{lumora.Error.__module__}.{lumora.Error.__qualname__}" == "lumora.Error"
    assert lumora.Error.__doc__ == "Base class for every Lumora error."


def test_reimport_keeps_the_same_classes():
    import importlib.util
    import sys
    spec = importlib.util.find_spec("lumora")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again.Error is lumora.Error and again.Database is lumora.Database
    assert sys.modules["lumora"] is lumora
