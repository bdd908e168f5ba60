"""Runaway statements: timeout_ms and max_rows in every statement shape, memory
bounded under a timeout, Ctrl-C, and long patterns."""

import json
import os
import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import lumora

TIMED_OUT = "query error: query timed out"
OVER = "query error: query resource limit exceeded: result row count {} exceeds configured maximum {}"


@pytest.fixture(scope="module")
def graph():
    """200 nodes, each related to the next 8 (cyclic): every expansion fans out."""
    db = lumora.Database.in_memory()
    db.execute("UNWIND range(0, 199) AS i CREATE (:L {id: i})")
    db.execute("MATCH (a:L), (b:L) WHERE b.id <> a.id AND (b.id - a.id + 200) % 200 <= 8 CREATE (a)-[:R]->(b)")
    return db


# Each would run for minutes, or until memory runs out, after an input that
# takes milliseconds.
RUNAWAY = [
    "UNWIND range(1, 30000) AS x UNWIND range(1, 30000) AS y RETURN count(*) AS c",
    "UNWIND $list AS x UNWIND $list AS y RETURN x, y",
    "UNWIND range(1, 1000) AS i RETURN size(range(1, 10000000)) AS c",
    "WITH range(1, 10000000) AS l UNWIND range(1, 1000) AS i RETURN size([x IN l WHERE x % 3 = 0 | x]) AS c",
    "WITH range(1, 1000000) AS l UNWIND range(1, 1000000) AS i RETURN i",
    "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a, b, c, d",
    "MATCH (a:L)-[*]->(b) RETURN count(b) AS c",
    "MATCH (a:L), (b:L), (c:L) MATCH p = shortestPath((a)-[*]-(b)) RETURN count(p) AS c",
    "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a.id % 7 AS k, count(*) AS c",
    "MATCH (a:L), (b:L), (c:L), (d:L) RETURN a.id AS x ORDER BY x + b.id DESC",
    "MATCH (a:L), (b:L), (c:L), (d:L) RETURN DISTINCT a.id + b.id AS s",
    "UNWIND range(1, 1000000) AS i MERGE (:M {k: i})",
    "UNWIND range(1, 100000) AS i CREATE (:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)-[:R]->(:W)",
    "MATCH (a:L), (b:L), (c:L), (d:L) SET a.x = b.id",
]


@pytest.mark.parametrize("cypher", RUNAWAY)
def test_timeout_stops_every_shape_long_before_it_would_end(graph, cypher):
    started = time.monotonic()
    with pytest.raises(lumora.OperationalError) as info:
        graph.execute(cypher, {"list": list(range(30000))}, timeout_ms=100)
    assert str(info.value) == TIMED_OUT
    assert time.monotonic() - started < 30  # against minutes; a margin for loaded machines
    assert graph.execute("MATCH (n) RETURN count(n) AS c, count(n.x) AS x") == [{"c": 200, "x": 0}]


def test_a_variable_length_walk_stops_with_its_consumer(graph):
    # Every trail from one node would take minutes: its levels grow eightfold.
    walk = "MATCH (a:L {id: 0})-[*]->(b) RETURN b.id AS id LIMIT $n"
    assert graph.execute(walk, {"n": 1}, timeout_ms=10000) == [{"id": 1}]
    # The first level's 8 trails, then the second's 64, in order, then part of the third.
    rows = graph.execute(walk, {"n": 80}, timeout_ms=10000)
    assert [r["id"] for r in rows[:8]] == list(range(1, 9))
    assert len(rows) == 80


@pytest.mark.parametrize("cypher, max_rows, message", [
    ("UNWIND range(1, 100000) AS x RETURN x", 10, OVER.format(11, 10)),
    ("UNWIND range(1, 100000) AS x RETURN x ORDER BY -x SKIP 3", 10, OVER.format(11, 10)),
    ("UNWIND range(1, 100000) AS x RETURN DISTINCT x % 100 AS y", 10, OVER.format(11, 10)),
    ("UNWIND range(1, 100000) AS x RETURN x % 100 AS k, count(*) AS c", 10, OVER.format(11, 10)),
    ("UNWIND range(1, 100000) AS x WITH x WHERE x > 5 RETURN x", 0, OVER.format(1, 0)),
    ("UNWIND range(1, 50) AS x RETURN x UNION UNWIND range(51, 100) AS x RETURN x", 10, OVER.format(100, 10)),
    ("UNWIND range(1, 100) AS i CREATE (n:T {i: i}) RETURN n.i AS i", 10, OVER.format(11, 10)),
    # UNION ALL keeps every row: a part fails at the first row over the maximum of the whole.
    ("UNWIND range(1, 10000000) AS x RETURN x UNION ALL UNWIND range(1, 5) AS x RETURN x", 10, OVER.format(11, 10)),
    ("UNWIND range(1, 4) AS x RETURN x UNION ALL UNWIND range(1, 4) AS x RETURN x "
     "UNION ALL UNWIND range(1, 10000000) AS x RETURN x", 10, OVER.format(11, 10)),
    ("UNWIND range(1, 5) AS x RETURN x UNION ALL UNWIND range(1, 100) AS x RETURN x ORDER BY x", 10,
     OVER.format(11, 10)),
])
def test_max_rows_fails_with_the_row_limit_in_every_shape(graph, cypher, max_rows, message):
    with pytest.raises(lumora.OperationalError) as info:
        graph.execute(cypher, max_rows=max_rows)
    assert str(info.value) == message
    assert graph.execute("MATCH (n:T) RETURN count(n) AS c") == [{"c": 0}]  # the write was rolled back


def run_child(code, *args, limit_memory=None, stdin=None):
    """Runs `code` in a fresh interpreter with this module; its stdout lines."""
    code = textwrap.dedent(code)
    if limit_memory:
        code = f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({limit_memory}, {limit_memory}))\n" + code
    done = subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, input=stdin,
                          timeout=300, env=dict(os.environ, PYTHONPATH=os.path.dirname(lumora.__file__)))
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


# AddressSanitizer reserves terabytes of address space up front, so a child
# under it cannot start with an address-space limit.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="address-space limit under ASan")
def test_memory_under_a_timeout_is_bounded_by_the_work_done():
    # Without the timeout the rows would need tens of gigabytes; the
    # interpreter may use 2 GiB of address space.
    lines = run_child("""
        import lumora
        db = lumora.Database.in_memory()
        for cypher in ["UNWIND range(1, 10000000) AS x RETURN x",
                       "UNWIND range(1, 3000) AS a UNWIND range(1, 3000) AS b UNWIND range(1, 3000) AS c "
                       "RETURN count(*) AS n"]:
            try:
                db.execute(cypher, timeout_ms=200)
            except lumora.OperationalError as e:
                print(e)
        print(db.execute("RETURN 1 AS one"))
        """, limit_memory=2 << 30)
    assert lines == [TIMED_OUT, TIMED_OUT, "[{'one': 1}]"]


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="address-space limit under ASan")
def test_running_out_of_memory_fails_the_statement_and_the_database_goes_on():
    # Neither statement fits in 2 GiB of address space; each fails cleanly, its writes undone.
    lines = run_child("""
        import lumora
        db = lumora.Database.in_memory()
        db.execute("CREATE (:Kept)")
        for cypher in ["UNWIND range(1, 30000) AS a UNWIND range(1, 30000) AS b RETURN DISTINCT a * 30000 + b AS s",
                       "UNWIND range(1, 10000000) AS i UNWIND range(1, 100) AS j CREATE (:W {i: i, j: j})"]:
            try:
                db.execute(cypher)
                print("finished")
            except lumora.OperationalError as e:
                print(e)
            print(db.execute("MATCH (n) RETURN count(n) AS c"))
        """, limit_memory=2 << 30)
    out_of_memory = "query error: query resource limit exceeded: out of memory"
    assert lines == [out_of_memory, "[{'c': 1}]"] * 2


# A child that runs a write that would take many minutes (each MERGE scans
# every node made so far), twice: on its own and inside a session. The parent
# interrupts each with SIGINT.
INTERRUPTED_CHILD = """
    import json, sys, time
    import lumora
    db = lumora.Database.in_memory()
    db.execute("CREATE (:Kept)")
    LONG = "UNWIND range(1, 1000000) AS i MERGE (:T {k: i})"
    def interrupted():
        print("running", flush=True)
        started = time.monotonic()
        try:
            db.execute(LONG)
        except KeyboardInterrupt:
            return time.monotonic() - started
        return None
    report = {"alone": interrupted()}
    report["after"] = db.execute("MATCH (n) RETURN labels(n)[0] AS l, count(*) AS c")
    db.execute("CREATE (:Next)")
    db.execute("BEGIN")
    db.execute("CREATE (:InSession)")
    report["session"] = interrupted()
    try:
        db.execute("COMMIT")
        report["commit"] = "committed"
    except lumora.ProgrammingError as e:
        report["commit"] = str(e)
    try:
        db.execute("ROLLBACK")
    except lumora.ProgrammingError:
        pass
    report["end"] = db.execute("MATCH (n) RETURN labels(n)[0] AS l, count(*) AS c ORDER BY l")
    print(json.dumps(report), flush=True)
    """


def read_line(stream, seconds=120):
    """The next line of a child's output; fails when none comes in time."""
    ready, _, _ = select.select([stream], [], [], seconds)
    assert ready, "the child wrote nothing"
    return stream.readline()


def test_sigint_stops_a_running_statement_and_the_database_stays_usable():
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(INTERRUPTED_CHILD)], stdout=subprocess.PIPE,
                             text=True, env=dict(os.environ, PYTHONPATH=os.path.dirname(lumora.__file__)))
    try:
        for _ in range(2):
            assert read_line(child.stdout).strip() == "running"
            time.sleep(0.3)
            child.send_signal(signal.SIGINT)
        report = json.loads(read_line(child.stdout))
        assert child.wait(timeout=60) == 0
    finally:
        if child.poll() is None:
            child.kill()
    # Both statements were stopped long before their minutes of work.
    assert report["alone"] is not None and report["alone"] < 30
    assert report["session"] is not None and report["session"] < 30
    # Nothing of either statement is left; the session was rolled back.
    assert report["after"] == [{"l": "Kept", "c": 1}]
    assert report["commit"].endswith("COMMIT: this session has no open transaction")
    assert report["end"] == [{"l": "Kept", "c": 1}, {"l": "Next", "c": 1}]


def test_a_signal_handler_cannot_start_a_statement_while_one_runs():
    lines = run_child("""
        import os, signal, threading, lumora
        db = lumora.Database.in_memory()
        seen = []
        def handler(signum, frame):
            try:
                db.execute("CREATE (:FromHandler)")
            except lumora.ProgrammingError as e:
                seen.append(str(e))
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            db.execute("UNWIND range(1, 1000000) AS i MERGE (:T {k: i})")
        except KeyboardInterrupt:
            pass
        for text in seen:
            print(text)
        print(db.execute("MATCH (n) RETURN count(n) AS c"))
        """)
    assert lines == ["a statement can't run in a signal handler that interrupted a running statement", "[{'c': 0}]"]


def test_a_long_pattern_is_refused_and_one_within_the_limit_runs():
    db = lumora.Database.in_memory()
    db.execute("UNWIND range(0, 129) AS i CREATE (:C {i: i})")
    db.execute("MATCH (a:C), (b:C) WHERE b.i = a.i + 1 CREATE (a)-[:N]->(b)")
    with pytest.raises(lumora.ProgrammingError, match="pattern too long: more than 256 nodes, relationships"):
        db.execute("EXPLAIN MATCH (a)" + "-->()" * 1600 + " RETURN 1 AS r")
    within = "MATCH (a)" + "-->()" * 127 + " RETURN a.i AS i ORDER BY i"
    assert db.execute(within) == [{"i": 0}, {"i": 1}, {"i": 2}]
    assert len(db.execute("EXPLAIN " + within)) > 0


CLAUSE_CHAINS = {
    "WITH": lambda n: "WITH 1 AS x " + "WITH x + 1 AS x " * (n - 1) + "RETURN x AS r",
    "UNWIND": lambda n: "".join(f"UNWIND [1] AS x{i} " for i in range(n)) + "RETURN 1 AS r",
    "MATCH": lambda n: "".join(f"MATCH (a{i}) " for i in range(n)) + "RETURN 1 AS r",
    "MATCH p =": lambda n: "".join(f"MATCH p{i} = (a{i}) " for i in range(n)) + "RETURN 1 AS r",
    "OPTIONAL MATCH": lambda n: "".join(f"OPTIONAL MATCH (a{i}) " for i in range(n)) + "RETURN 1 AS r",
    "UNWIND, WITH WHERE": lambda n: "".join(f"UNWIND [1] AS x{i} WITH * WHERE x{i} = 1 " for i in range((n + 1) // 2))
                                    + "RETURN 1 AS r",
}
TOO_LONG = "query too long: more than 500 MATCH, UNWIND and WITH clauses"


def test_long_clause_chains_are_refused_before_they_overflow_a_small_thread_stack():
    # Each chain runs in a thread with a 1 MiB stack, in a child: an overflow
    # kills the process. Writes first collect their rows, so their chains
    # nest nothing and have no limit.
    chains = {name: [make(500), make(501), make(10000)] for name, make in CLAUSE_CHAINS.items()}
    chains["SET"] = ["MATCH (n) " + "SET n.v = n.v + 1 " * 5000 + "RETURN n.v AS r"]
    chains["UNION parts"] = [" UNION ALL ".join([CLAUSE_CHAINS["WITH"](500)] * 3)]
    # A subquery's clauses count towards the query around it.
    chains["EXISTS"] = [CLAUSE_CHAINS["UNWIND"](400).replace(
        "RETURN", "WITH 1 AS e WHERE EXISTS { " + CLAUSE_CHAINS["MATCH"](100) + " } RETURN")]
    subquery_at = chains["EXISTS"][0].index("EXISTS { ") + len("EXISTS { ")
    lines = run_child("""
        import json, sys, threading
        import lumora
        outcomes = {}
        def run():
            db = lumora.Database.in_memory()
            db.execute("CREATE ({v: 0})")
            for name, statements in json.loads(sys.stdin.read()).items():
                for cypher in statements:
                    try:
                        outcomes.setdefault(name, []).append(db.execute(cypher)[-1]["r"])
                    except lumora.Error as e:
                        outcomes.setdefault(name, []).append(type(e).__name__ + ": " + str(e))
        threading.stack_size(1 << 20)
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        print(json.dumps(outcomes))
        """, stdin=json.dumps(chains))
    refused = f"ProgrammingError: query error: syntax error: line 1:0 {TOO_LONG}"
    expected = {name: [1 if name != "WITH" else 500, refused, refused] for name in CLAUSE_CHAINS}
    expected["SET"] = [5000]
    expected["UNION parts"] = [500]
    expected["EXISTS"] = [f"ProgrammingError: query error: syntax error: line 1:{subquery_at} {TOO_LONG}"]
    assert json.loads(lines[-1]) == expected


def test_large_property_maps_are_written_whole():
    # Written a property at a time, each write re-encoding the record, these
    # maps would take hours; the child's five minutes are the margin.
    lines = run_child("""
        import lumora
        db = lumora.Database.in_memory()
        db.execute("CREATE INDEX ON :P(k1)")
        db.execute("CREATE (:P {k1: -1})-[:R]->(:Q)")
        big = {f"k{i}": i for i in range(60000)}
        stats = db.execute_with_stats("MATCH (p:P)-[r:R]->() SET p = $m, r += $m", {"m": big})
        print(stats[1]["properties_set"])
        db.execute("MATCH (p:P)-[r:R]->() SET p += $m, r = $m", {"m": {"k0": None, "k1": 7, "extra": "x"}})
        print(db.execute("MATCH (p:P)-[r:R]->() RETURN size(keys(p)) AS np, p.k0 AS k0, p.k1 AS k1, "
                         "p.k59999 AS last, p.extra AS extra, keys(r) AS kr"))
        # The index followed every change: the old value is gone, the new one found.
        print(db.execute("MATCH (p:P {k1: -1}) RETURN count(p) AS c"), db.execute("MATCH (p:P {k1: 7}) RETURN count(p) AS c"))
        literal = "{" + ", ".join(f"k{i}: {i}" for i in range(60000)) + "}"
        db.execute(f"CREATE (:Lit {literal})")
        print(db.execute("MATCH (n:Lit) RETURN count(n) AS c, size(keys(n)) AS k"))
        try:
            db.execute("MATCH (p:P) SET p += $m", {"m": {f"x{i}": i for i in range(10000)}})
        except lumora.OperationalError as e:
            print(e)
        print(db.execute("MATCH (p:P) RETURN size(keys(p)) AS np"))
        """)
    assert lines == [
        "120001",  # one removal and 60,000 sets on the node, 60,000 on the relationship
        "[{'np': 60000, 'k0': None, 'k1': 7, 'last': 59999, 'extra': 'x', 'kr': ['extra', 'k1']}]",
        "[{'c': 0}] [{'c': 1}]",
        "[{'c': 1, 'k': 60000}]",
        "query error: query resource limit exceeded: a node or relationship holds at most 65535 properties, "
        "this one would hold 70000",
        "[{'np': 60000}]",
    ]


def labels_text(names):
    return "".join(f":{name}" for name in names)


L = [f"L{i}" for i in range(300)]
TOO_MANY_LABELS = "query error: query resource limit exceeded: a node holds at most 255 labels"


# (labels the node is created with, labels a SET adds to it, refusal or the labels it ends with)
LABEL_COUNTS = [
    (L[:256], None, TOO_MANY_LABELS),
    (L[:300], None, TOO_MANY_LABELS),
    (L[:255], None, 255),
    (L[:255] + L[:10], None, 255),  # a repeated label counts once
    (L[:200], L[200:256], TOO_MANY_LABELS),
    (L[:255], ["New"], TOO_MANY_LABELS),
    (L[:200], L[200:255], 255),
    (L[:255], L[:3], 255),  # labels the full node carries already change nothing
]


@pytest.mark.parametrize("created, added, outcome", LABEL_COUNTS)
def test_more_than_255_labels_on_a_node_is_a_resource_limit(created, added, outcome):
    db = lumora.Database.in_memory()
    statement = f"CREATE (n{labels_text(created)} {{id: 1}})"
    if added is not None:
        db.execute(statement)
        statement = f"MATCH (n {{id: 1}}) SET n{labels_text(added)}"
    if isinstance(outcome, str):
        before = db.execute("MATCH (n) RETURN labels(n) AS l")
        with pytest.raises(lumora.OperationalError) as refused:
            db.execute(statement)
        assert str(refused.value) == outcome
        # Nothing of the refused statement was written.
        assert db.execute("MATCH (n) RETURN labels(n) AS l") == before
    else:
        db.execute(statement)
        assert db.execute("MATCH (n) RETURN size(labels(n)) AS c") == [{"c": outcome}]
