"""Objects used in a forked child: refused there, and the parent goes on unharmed (its lock, its
session and its file)."""

import json
import multiprocessing
import os
import subprocess
import sys

import pyarrow as pa
import pytest

import lumora

DB_REFUSAL = "this Database was opened in another process (pid {}) and cannot be used in this one: " \
             "open the database again here"
ARROW_REFUSAL = "this ArrowResult was made in another process (pid {}) and cannot be used in this one: " \
                "run the query again here"

# Runs in a fresh interpreter: the parent forks with a session open, the child tries every
# entry point and then exits the normal way (the interpreter releases every object), and the
# parent carries on. It prints what both saw as one JSON object.
SCENARIO = r"""
import gc, json, os, sys
import pyarrow as pa
import lumora

path = sys.argv[1]
db = lumora.Database.open(path)
db.execute("CREATE (:Before)")
result = db.query_arrow("RETURN 1 AS x")
reader = pa.RecordBatchReader.from_stream(db.query_arrow("RETURN 2 AS x"))
db.execute("BEGIN")
db.execute("CREATE (:InSession)")
r, w = os.pipe()
child = os.fork()
if child == 0:
    os.close(r)
    attempts = {
        "write": lambda: db.execute("CREATE (:Child)"),
        "read": lambda: db.execute_with_stats("MATCH (n) RETURN count(n) AS c"),
        "commit": lambda: db.execute("COMMIT"),
        "rollback": lambda: db.execute("ROLLBACK"),
        "stream": lambda: db.execute_streaming("MATCH (n) RETURN n", lambda row: None),
        "arrow": lambda: db.query_arrow("RETURN 1 AS x"),
        "stats": lambda: result.stats,
        "export": lambda: pa.table(result),
        "reader": lambda: reader.read_all(),
        "reopen": lambda: lumora.Database.open(path),
    }
    seen = {}
    for name, attempt in attempts.items():
        try:
            attempt()
            seen[name] = "ran"
        except Exception as e:
            seen[name] = f"{type(e).__name__}: {e}"
    os.write(w, json.dumps(seen).encode())
    os.close(w)
    sys.exit(0)
os.close(w)
with os.fdopen(r) as pipe:
    child_saw = json.loads(pipe.read())
_, status = os.waitpid(child, 0)
parent = {"child": child_saw, "status": status, "pid": os.getpid()}
try:
    lumora.Database.open(path)
    parent["second_open"] = "opened"
except lumora.OperationalError:
    parent["second_open"] = "refused"
db.execute("CREATE (:AfterFork)")
db.execute("COMMIT")
parent["export"] = pa.table(result).num_rows
parent["reader"] = reader.read_all().num_rows
del db
gc.collect()
rows = lumora.Database.open(path).execute("MATCH (n) RETURN labels(n)[0] AS l ORDER BY l")
parent["labels"] = [row["l"] for row in rows]
print(json.dumps(parent))
"""


def test_a_forked_child_is_refused_and_leaves_the_parent_whole(tmp_path):
    run = subprocess.run([sys.executable, "-c", SCENARIO, str(tmp_path / "g.lumora")], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    assert seen["status"] == 0
    db_refused = "OperationalError: " + DB_REFUSAL.format(seen["pid"])
    arrow_refused = "OperationalError: " + ARROW_REFUSAL.format(seen["pid"])
    child = seen["child"]
    for name in ["write", "read", "commit", "rollback", "stream", "arrow"]:
        assert child[name] == db_refused, name
    assert child["stats"] == arrow_refused and child["export"] == arrow_refused
    # An Arrow stream exported before the fork refuses too (pyarrow raises OSError for it).
    assert child["reader"].startswith("OSError: this Arrow stream was exported in another process")
    # The child may open the file itself, but not while the parent holds it.
    assert child["reopen"].startswith("OperationalError: graph error: ")
    # The child's exit released nothing of the parent's: the lock still holds, the session
    # commits, the results read.
    assert seen["second_open"] == "refused"
    assert seen["export"] == 1 and seen["reader"] == 1
    assert seen["labels"] == ["AfterFork", "Before", "InSession"]


def child_target(db, queue):
    out = {}
    for name, attempt in {
        "write": lambda: db.execute("CREATE (:Child)"),
        "read": lambda: db.execute("MATCH (n) RETURN n"),
    }.items():
        try:
            attempt()
            out[name] = "ran"
        except lumora.OperationalError as e:
            out[name] = str(e)
    queue.put(out)


@pytest.mark.parametrize("kind", ["file", "memory"])
def test_multiprocessing_with_fork_refuses_the_inherited_database(tmp_path, kind):
    db = lumora.Database.open(str(tmp_path / "g.lumora")) if kind == "file" else lumora.Database.in_memory()
    db.execute("CREATE (:Before)")
    ctx = multiprocessing.get_context("fork")
    queue = ctx.Queue()
    process = ctx.Process(target=child_target, args=(db, queue))
    process.start()
    out = queue.get(timeout=60)
    process.join(timeout=60)
    assert process.exitcode == 0
    assert out == {"write": DB_REFUSAL.format(os.getpid()), "read": DB_REFUSAL.format(os.getpid())}
    db.execute("CREATE (:After)")
    assert db.execute("MATCH (n) RETURN labels(n)[0] AS l ORDER BY l") == [{"l": "After"}, {"l": "Before"}]
    if kind == "file":
        with pytest.raises(lumora.OperationalError):
            lumora.Database.open(str(tmp_path / "g.lumora"))
