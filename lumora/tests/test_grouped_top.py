"""A grouped ORDER BY with SKIP/LIMIT pages the groups the whole ordering
would: the first keys that tie at the page's edge, first keys of mixed kinds
(numbers, texts, lists, nulls) and a page that reaches the last group.
"""

import pytest

import lumora

KINDS = ["1", "2", "'a'", "'b'", "[1, 2]", "[3]", None, "2.5", "true", "[]"]


@pytest.fixture(scope="module")
def graph():
    db = lumora.Database.in_memory()
    nodes = []
    for i in range(240):
        kind = KINDS[(i * 7 + i // 13) % len(KINDS)]
        props = f"k: {i % 31}" + ("" if kind is None else f", v: {kind}")
        nodes.append("(:N {" + props + "})")
    db.execute("CREATE " + ", ".join(nodes))
    return db


FIRST_KEYS = ["max(n.v)", "min(n.v)", "count(n.v)", "collect(n.v)[0]", "sum(n.k) % 4"]
PAGES = [(0, 1), (2, 3), (0, 12), (25, 6), (0, 30), (29, 5)]


def rows(db, statement):
    return [list(row.items()) for row in db.execute(statement)]


@pytest.mark.parametrize("first", FIRST_KEYS)
@pytest.mark.parametrize("direction", ["", " DESC"])
@pytest.mark.parametrize("skip,limit", PAGES)
def test_page_of_groups_is_a_slice_of_the_whole_order(graph, first, direction, skip, limit):
    ordered = f"MATCH (n:N) RETURN n.k AS k, {first} AS m ORDER BY m{direction}, k{direction}"
    whole = rows(graph, ordered)
    assert len(whole) == 31
    assert rows(graph, f"{ordered} SKIP {skip} LIMIT {limit}") == whole[skip : skip + limit]


@pytest.mark.parametrize("skip,limit", PAGES)
def test_page_keyed_by_a_grouping_item_of_mixed_kinds(graph, skip, limit):
    ordered = "MATCH (n:N) RETURN n.v AS v, n.k % 3 AS j, count(*) AS c ORDER BY v DESC, j"
    whole = rows(graph, ordered)
    assert rows(graph, f"{ordered} SKIP {skip} LIMIT {limit}") == whole[skip : skip + limit]
