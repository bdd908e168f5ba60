#!/usr/bin/env python3
"""What the stop checks of a running statement cost: the same statements on
two builds of the module, side by side.

Every statement runs its inner loops through the amortised stop check (the
binding always hands the executor its Ctrl-C hook); this program shows what
that costs a statement that sets no limit, and one with a timeout that never
fires. Give it the directories of two builds' modules, e.g. a build of the
commit before the checks and the current one:

    python3 bench/limits_overhead.py --baseline ../base/build/release/lumora \\
        --candidate build/release/lumora --rounds 9

Each round runs every statement in one fresh process per build, the builds
interleaved; the table gives the minimum and median per build and the
candidate/baseline ratio of the minima (below 1: the candidate is faster).
With --instructions each statement instead runs once under valgrind's
callgrind over a tenth of the graph, and the table gives instructions executed
(the set-up's subtracted):
exact on a machine too noisy for a few per cent of wall time.
This is a program that prints a table, not a test.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

PERSONS = 20_000
KNOWS = 100_000

READS = [
    ("two-hop count", "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN count(*) AS c"),
    ("scan, expand, project", "MATCH (a:Person)-[:KNOWS]->(b) RETURN a.id AS a, b.id AS b"),
    ("variable length", "MATCH (a:Person)-[:KNOWS*1..3]->(b) WHERE a.id < 200 RETURN count(*) AS c"),
    ("UNWIND and aggregate", "UNWIND range(1, 1000000) AS x RETURN x % 10 AS k, sum(x) AS s"),
    ("list comprehension", "RETURN size([x IN range(1, 1000000) WHERE x % 2 = 0 | x * 2]) AS n"),
    ("ORDER BY", "MATCH (a:Person) RETURN a.id AS id ORDER BY a.age DESC, id"),
    ("DISTINCT", "MATCH (a:Person)-[:KNOWS]->(b) RETURN DISTINCT b.age AS age"),
]
WRITES = [
    ("CREATE", "UNWIND range(1, 100000) AS i CREATE (:T {i: i})"),
    ("SET", "MATCH (a:Person) SET a.seen = a.age + 1"),
]

CHILD = r"""
import json, random, sys, time
import lumora
reads, writes, timeout_ms, repeats, persons, knows, only = json.loads(sys.argv[1])

def fresh():
    db = lumora.Database.in_memory()
    random.seed(7)
    db.execute("UNWIND range(0, $n - 1) AS i CREATE (:Person {id: i, age: i % 90})", {"n": persons})
    db.execute("CREATE INDEX ON :Person(id)")
    edges = [{"a": random.randrange(persons), "b": random.randrange(persons)} for _ in range(knows)]
    db.execute("UNWIND $e AS e MATCH (a:Person {id: e.a}), (b:Person {id: e.b}) CREATE (a)-[:KNOWS]->(b)",
               {"e": edges})
    return db

def best_of(db_for_run, cypher):
    runs = []
    for _ in range(repeats):
        db = db_for_run()
        t = time.perf_counter()
        db.execute(cypher, timeout_ms=timeout_ms)
        runs.append(time.perf_counter() - t)
    return min(runs)

shared = fresh()
if only is not None:  # counted from outside: one run of the statement named, if any
    for name, cypher in reads + writes:
        if name == only:
            shared.execute(cypher, timeout_ms=timeout_ms)
    sys.exit(0)
out = {name: best_of(lambda: shared, cypher) for name, cypher in reads}
out.update({name: best_of(fresh, cypher) for name, cypher in writes})
print(json.dumps(out))
"""


def run_once(module_dir, timeout_ms, repeats):
    env = dict(os.environ, PYTHONPATH=module_dir)
    args = json.dumps([READS, WRITES, timeout_ms, repeats, PERSONS, KNOWS, None])
    done = subprocess.run([sys.executable, "-c", CHILD, args], env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def instructions(module_dir, timeout_ms, only):
    """Instructions a child executes with the statement `only` run once ("": the set-up alone)."""
    env = dict(os.environ, PYTHONPATH=module_dir, PYTHONHASHSEED="0")
    # A tenth of the graph: valgrind runs some fifty times slower.
    args = json.dumps([READS, WRITES, timeout_ms, 1, PERSONS // 10, KNOWS // 10, only])
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable, "-c",
                           CHILD, args], env=env, capture_output=True, text=True, check=True)
    collected = [line for line in done.stderr.splitlines() if "Collected" in line]
    return int(collected[0].split(":")[-1])


def report_instructions(builds, timeout_ms):
    setup = {build: instructions(module_dir, timeout_ms, "") for build, module_dir in builds.items()}
    print("millions of instructions per statement (set-up subtracted)")
    print(f"{'statement':24s} {'baseline':>10s} {'candidate':>10s} {'ratio':>7s}")
    for name, _ in READS + WRITES:
        count = {build: instructions(module_dir, timeout_ms, name) - setup[build] for build, module_dir in builds.items()}
        print(f"{name:24s} {count['baseline'] / 1e6:10.1f} {count['candidate'] / 1e6:10.1f} "
              f"{count['candidate'] / count['baseline']:7.3f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--baseline", required=True, help="directory holding the baseline build's module")
    parser.add_argument("--candidate", required=True, help="directory holding the candidate build's module")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3, help="runs of each statement per process")
    parser.add_argument("--timeout-ms", type=int, default=None,
                        help="run every statement with this timeout (large enough never to fire)")
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions under valgrind instead of timing (slow, exact)")
    args = parser.parse_args()

    builds = {"baseline": args.baseline, "candidate": args.candidate}
    if args.instructions:
        report_instructions(builds, args.timeout_ms)
        return
    times = {build: {} for build in builds}
    for _ in range(args.rounds):
        for build, module_dir in builds.items():
            for name, seconds in run_once(module_dir, args.timeout_ms, args.repeats).items():
                times[build].setdefault(name, []).append(seconds)

    limit = "no limit" if args.timeout_ms is None else f"timeout_ms={args.timeout_ms}"
    print(f"{args.rounds} rounds x {args.repeats} runs, {limit}; milliseconds")
    print(f"{'statement':24s} {'base min':>9s} {'base med':>9s} {'cand min':>9s} {'cand med':>9s} {'min ratio':>9s}")
    for name, _ in READS + WRITES:
        base, cand = times["baseline"][name], times["candidate"][name]
        print(f"{name:24s} {min(base) * 1e3:9.1f} {statistics.median(base) * 1e3:9.1f} "
              f"{min(cand) * 1e3:9.1f} {statistics.median(cand) * 1e3:9.1f} {min(cand) / min(base):9.3f}")


if __name__ == "__main__":
    main()
