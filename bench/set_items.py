#!/usr/bin/env python3
"""Writing k properties of one node through k SET items, beside one map write.

Per k, on a fresh in-memory database, the seconds of:

  chain    CREATE (n:N) SET n.p0 = 0 SET n.p1 = 1 ... RETURN n.p0   (k SET clauses)
  one SET  CREATE (n:N) SET n.p0 = 0, n.p1 = 1, ... RETURN n.p0     (one SET of k items)
  += map   CREATE (n:N) SET n += $m RETURN n.p0                     (one write of k keys)

Each item patches the node's stored record, one copy of its bytes, so the
first two grow with k times the record's size; the map writes it once. Usage: set_items.py [k ...] (default
1000 2000 4000 8000). This is a program that prints figures, not a test.
"""

import sys
import time

import lumora


def seconds(statement, params=None):
    db = lumora.Database.in_memory()
    start = time.perf_counter()
    db.execute(statement, params or {})
    return time.perf_counter() - start


def main():
    sizes = [int(arg) for arg in sys.argv[1:]] or [1000, 2000, 4000, 8000]
    print(f"{'k':>6} {'chain':>9} {'one SET':>9} {'+= map':>9}")
    for k in sizes:
        chain = "CREATE (n:N) " + "".join(f"SET n.p{i} = {i} " for i in range(k)) + "RETURN n.p0"
        one = "CREATE (n:N) SET " + ", ".join(f"n.p{i} = {i}" for i in range(k)) + " RETURN n.p0"
        merged = seconds("CREATE (n:N) SET n += $m RETURN n.p0", {"m": {f"p{i}": i for i in range(k)}})
        print(f"{k:>6} {seconds(chain):>8.3f}s {seconds(one):>8.3f}s {merged:>8.3f}s", flush=True)


if __name__ == "__main__":
    main()
