// The executor's fast variants against its general operators: every
// statement of one table runs with its default plan and with only general
// operators (ExecutionOptions::general_plans_only), in a read transaction,
// inside a write transaction (where most fast variants stand down), through
// a cursor and streamed, and against a twin statement that today's planner
// runs the general way (a text trick: `WHERE true`, count(a), coalesce(...)).
// All must give the same rows in the same order, the same write counters,
// relationship expansions and errors, on seeded graphs with self-loops,
// parallel relationships, hubs, ties, several relationship types and nodes
// without some labels and properties. Order is compared even without ORDER
// BY: rows come in pipeline order and groups in first-seen order, which a
// fast variant keeps (a twin that would change the pipeline orders its rows).
// A new fast variant gets its name in kVariantNames and its cases in cases().

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/params.h"
#include "plan/physical.h"
#include "statement_test_support.h"
#include "support/integer_keys.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::NodeId;
using lumora_graph::PropertyList;
using lumora_graph::PropertyMap;

// Cases that every graph plans without the operator their variant stands in
// for (the label goes on the scan): only their results are compared.
const std::string_view kPlannedWithoutTheOperator[] = {
    "labels MATCH (a)-->(b:Absent) RETURN count(b.id) AS n",
    "labels MATCH (a)-->(b:M) RETURN a.id AS a, b.id AS b",
};

// Graphs on which the planner picks another plan for a case by cost, so
// that the case's variant is not taken there (its results are still checked).
const std::pair<std::string_view, std::string_view> kOtherPlanByCost[] = {
    {"count(*) MATCH (a:Person {k: 2})-[:KNOWS]->(b)-[:LIKES]->(c) WITH c, COUNT AS n RETURN c, n", "seed 23 indexed"},
};

// The fast variants, by the names EXPLAIN gives them: the one place to rename them.
enum class Fast : std::uint8_t {
  StoredCount,
  ExpandCount,
  EndTally,
  DistinctEndCount,
  FoldedLabelScanGroup,
  FoldedLabelScanTopK,
  StoredBytesGroup,
  ExpandHeld,
  IdentityFilter,
  RawPropReturn,
  LabelMembersFilter,
  LabelMembersTest,
  ChunkedIndexSeek,
  FirstMatchExpand,
};
constexpr std::string_view kVariantNames[] = {
    "StoredCount",          "ExpandCount",         "EndTally",           "DistinctEndCount",
    "FoldedLabelScanGroup", "FoldedLabelScanTopK", "StoredBytesGroup",   "ExpandHeld",
    "IdentityFilter",       "RawPropReturn",       "LabelMembersFilter", "LabelMembersTest",
    "ChunkedIndexSeek",     "FirstMatchExpand",
};

std::string_view name_of(Fast variant) { return kVariantNames[static_cast<std::size_t>(variant)]; }

// The name the default plan draws for a case's variant: the count strategies
// are chosen from the statistics, so their cases only ask for ExpandCount (the
// strategies' names are checked in exec_explain_test).
std::string_view drawn_for(Fast variant) {
  switch (variant) {
    case Fast::EndTally:
    case Fast::DistinctEndCount: return "ExpandCount";
    default: return name_of(variant);
  }
}

bool counts_paths(Fast variant) {
  return variant == Fast::ExpandCount || variant == Fast::EndTally || variant == Fast::DistinctEndCount;
}

struct Case {
  std::string name;
  std::string text;
  Fast variant;
  // A shape the variant must not take (its results must not change either).
  bool near_miss = false;
  // The same statement that today's planner runs without the variant; empty: none.
  std::string twin;
  PropertyMap params;
  // Whether it also runs on the large graphs (it must stay cheap there).
  bool large = false;
  // Whether it runs on the small graphs (cases made for the large ones do not).
  bool small = true;
};

// Whether the planner picks another plan for `c` on `graph` by cost.
bool other_plan_by_cost(const Case& c, std::string_view graph) {
  return std::ranges::find(kOtherPlanByCost, std::pair<std::string_view, std::string_view>{c.name, graph}) !=
         std::end(kOtherPlanByCost);
}

// `text` with a WHERE that keeps every row on its first MATCH: joined to its
// WHERE, or put before the first WITH or RETURN.
std::string where_true(const std::string& text) {
  if (const auto where = text.find(" WHERE "); where != std::string::npos) {
    return text.substr(0, where) + " WHERE true AND" + text.substr(where + 6);
  }
  const auto with = text.find(" WITH ");
  const auto at = with != std::string::npos ? with : text.find(" RETURN ");
  return text.substr(0, at) + " WHERE true" + text.substr(at);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The table of cases, built by topic.
struct CaseTable {
  std::vector<Case> out;

  void add(std::string name, Fast variant, std::string text, std::string twin = {}, PropertyMap params = {},
           bool large = false) {
    out.push_back(Case{std::move(name), std::move(text), variant, false, std::move(twin), std::move(params), large, true});
  }
  // A shape the variant must not take.
  void miss(std::string name, Fast variant, std::string text, std::string twin = {}, PropertyMap params = {}) {
    out.push_back(Case{std::move(name), std::move(text), variant, true, std::move(twin), std::move(params), false, true});
  }
  // A case whose twin is the statement with `WHERE true`.
  void counted(std::string name, Fast variant, const std::string& text, bool large = false) {
    add(std::move(name), variant, text, where_true(text), {}, large);
  }

  // The counts from the store's totals and the two-hop count's whole-pattern counts.
  void totals_and_whole_counts() {
    // Counts from the store's totals.
    for (const std::string text : {
             "MATCH (n:P) RETURN count(*) AS c",
             "MATCH (n:P) RETURN count(n) AS c, count(*) AS d",
             "MATCH (n:All) RETURN count(*) AS c",
             "MATCH ()-[r:K]->() RETURN count(r) AS c",
             "MATCH (a)-[:KNOWS]->(b) RETURN count(*) AS c, count(b) AS d",
             "MATCH (n:Absent) RETURN count(*) AS c",
             "MATCH ()-[:NONE]->() RETURN count(*) AS c",
         }) {
      counted("stored " + text, Fast::StoredCount, text);
    }
    for (const std::string text : {
             "MATCH (a)-[:K]-(b) RETURN count(*) AS c",  // each relationship twice
             "MATCH (a)-[:K]->(a) RETURN count(*) AS c",  // self-loops only
             "MATCH (n:P:M) RETURN count(*) AS c",
             "MATCH (n:P) RETURN count(n.k) AS c",
             "MATCH (n:P {k: 1}) RETURN count(*) AS c",
             "MATCH (n:P) RETURN count(*) AS c ORDER BY c",
         }) {
      miss("stored miss " + text, Fast::StoredCount, text, where_true(text));
    }
    miss("stored miss param", Fast::StoredCount, "MATCH (n:P) WHERE n.k = $k RETURN count(*) AS c", {},
         {{"k", PropertyValue(1)}});

    // The two-hop count: whole-pattern counts (moved from exec_fast_count_test).
    for (const std::string text : {
             "MATCH (a:P)-[:K]->(b:M) RETURN count(*) AS n",
             "MATCH (a)<-[:K]-(b:P) RETURN count(*) AS n",
             "MATCH (a:P:M)-[:L]->(b) RETURN count(*) AS n",
             "MATCH (a)-[:K]->(b:P:M) RETURN count(b) AS n, count(*) AS m",
             // Labels on every node: the type's stored total.
             "MATCH (a:All)-[:K]->(b:All) RETURN count(*) AS n",
             "MATCH (a:All)<-[r:L]-() RETURN count(r) AS n",
             "MATCH (a)-->(b:All) RETURN count(*) AS n",
             // Two hops: a path never uses one relationship twice.
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN count(*) AS n",
             "MATCH (a)<-[:K]-(b)<-[:K]-(c) RETURN count(*) AS n",
             "MATCH (a)-[:K]->(b)<-[:K]-(c) RETURN count(*) AS n",
             "MATCH (a)<-[:K]-(b)-[:K]->(c) RETURN count(*) AS n",
             "MATCH (a)-[:K]->(b)-->(c) RETURN count(*) AS n",
             "MATCH (a:P)-[:K]->(b:M)-[:L]->(c:P) RETURN count(*) AS n",
             "MATCH (a:All)-[:L]->(b:P)<-[:K]-(c:All) RETURN count(*) AS n",
             // From a few start nodes.
             "MATCH (a:Few)-[:K]->(b)-[:K]->(c) RETURN count(*) AS n",
             "MATCH (a:Few)<-[:K]-(b)-[:K]->(c:P) RETURN count(*) AS n",
             // Nothing to count.
             "MATCH (a:Absent)-[:K]->(b) RETURN count(*) AS n",
             "MATCH (a:All)-[:NONE]->(b:All) RETURN count(*) AS n",
         }) {
      counted("paths " + text, Fast::ExpandCount, text, text.find("(a)-[:K]->(b)-[:K]->(c)") != std::string::npos);
    }
  }

  // The two-hop count's groups, past the arrays by id, against count(a), and written.
  void grouped_counts() {
    // Grouped two-hop counts and the top groups among them: ties at the LIMIT
    // keep the general plan's order (moved from exec_fast_count_test).
    for (const std::string text : {
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT 6 RETURN c.id AS id, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.id AS id, count(*) AS n ORDER BY n DESC LIMIT 6",
             "MATCH (a:All)-[:K]->(b)-[:K]->(c) RETURN c, count(*) AS n ORDER BY n LIMIT 5",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.id AS id, count(*) AS n ORDER BY n DESC SKIP 3 LIMIT 4",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC SKIP 2 LIMIT 3 RETURN c, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n RETURN c, n",
             // The WITH's own LIMIT bounds the ordering: past the groups, nothing, all skipped.
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n SKIP 4 LIMIT 7 RETURN c, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT 1000 RETURN c, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT 0 RETURN c, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC SKIP 1000 LIMIT 2 RETURN c, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n LIMIT 5 RETURN c, n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN count(*) AS n, c.k AS k ORDER BY n DESC LIMIT 2",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.k AS k, count(*) AS n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.tag AS t, count(*) AS n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.tag AS t, count(*) AS n ORDER BY n DESC LIMIT 3",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.absent AS x, count(*) AS n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.far AS f, count(*) AS n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.top AS t, count(*) AS n ORDER BY n DESC LIMIT 2",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.low AS l, count(*) AS n",
             "MATCH (a)<-[:K]-(b)-[:L]->(c) RETURN c.tag AS t, count(*) AS n ORDER BY n LIMIT 3",
             "MATCH (a:P)-[:K]->(b:M)-[:K]->(c:P) RETURN c, count(*) AS n ORDER BY n DESC LIMIT 4",
             "MATCH (a)-[:K]->(b)-[:L]->(c) RETURN c, count(*) AS n ORDER BY n DESC LIMIT 4",
             "MATCH (a)-[:L]->(b)-->(c) RETURN c, count(*) AS n ORDER BY n DESC LIMIT 4",
             "MATCH (a)-->(b)-->(c) RETURN c, count(*) AS n",
             "MATCH (a)<-[:K]-(b)<-[:K]-(c) RETURN c, count(*) AS n ORDER BY n DESC LIMIT 5",
             "MATCH (a)-[:K]->(b)<-[:K]-(c) RETURN c, count(*) AS n ORDER BY n DESC LIMIT 5",
             "MATCH (a)<-[:K]-(b)-[:K]->(c) RETURN c, count(*) AS n",
             "MATCH (a:Few)-[:K]->(b)-[:K]->(c) RETURN c, count(*) AS n ORDER BY n DESC LIMIT 3",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN a, count(*) AS n ORDER BY n DESC LIMIT 5",
             "MATCH (a:Absent)-[:K]->(b)-[:K]->(c) RETURN c, count(*) AS n",
             "MATCH (a)-[:K]->(b)-[:NONE]->(c) RETURN c, count(*) AS n",
             // Start nodes in the index's order, not by id.
             "MATCH (a:All)-[:K]->(b)-[:K]->(c) WHERE a.k >= 1 RETURN c, count(*) AS n ORDER BY n DESC LIMIT 5",
             "MATCH (a:All)-[:K]->(b)-[:K]->(c) WHERE a.k >= 1 RETURN c, count(*) AS n",
         }) {
      counted("grouped " + text, Fast::ExpandCount, text, text.find("DESC LIMIT") != std::string::npos);
    }
    // Past the tally's arrays by id on the far-ids graph.
    for (const std::string text : {
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c, count(*) AS n",
             "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT 7 RETURN c.id AS id, n",
         }) {
      counted("far ids " + text, Fast::ExpandCount, text, true);
    }
    // The count(*) shortcut against count(a), which it does not take (moved
    // from exec_traversal_statements_test).
    for (const std::string form : {
             "MATCH (a:Person)-[:KNOWS]->(b)-[:LIKES]->(c) WITH c, COUNT AS n ORDER BY n DESC LIMIT 10 RETURN c, n",
             "MATCH (a:Person)-[:KNOWS]->(b)-[:LIKES]->(c) WITH c, COUNT AS n RETURN c, n ORDER BY n DESC LIMIT 5",
             "MATCH (a:Person)-[:KNOWS]->(b)-[:LIKES]->(c) WITH c, COUNT AS n RETURN c, n",
             "MATCH (a)-[:KNOWS]->(b:Mid)-[:KNOWS]->(c) WITH a, COUNT AS n, collect(b.tag) AS tags RETURN a, n, tags",
             "MATCH (a)<-[:LIKES]-(b)-[:KNOWS]->(c:Person) WITH c, COUNT AS n SKIP 2 LIMIT 4 RETURN c, n",
             "MATCH (a)-[:KNOWS]->(b) WITH a, COUNT AS n RETURN a, n",
             "MATCH (a:Person)-[:LIKES]->(b) WITH b, COUNT AS n ORDER BY n RETURN b, n",
             "MATCH (a)-[:LIKES]->(b)-[:LIKES]->(c) WITH c, COUNT AS n RETURN c, n",
             "MATCH (a:Person {k: 2})-[:KNOWS]->(b)-[:LIKES]->(c) WITH c, COUNT AS n RETURN c, n",
             "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) WHERE a.tag = 't1' WITH a, COUNT AS n RETURN a, n",
             // The second hop can come back over the first relationship (uniqueness skips it).
             "MATCH (a)-[:KNOWS]->(b)<-[:KNOWS]-(c) WITH c, COUNT AS n RETURN c, n",
             "MATCH (a:Person)<-[:LIKES]-(b)-[:LIKES]->(c) WITH a, COUNT AS n RETURN a, n",
             "MATCH (a)-[]->(b)<-[]-(c:Mid) WITH c, COUNT AS n ORDER BY n DESC LIMIT 7 RETURN c, n",
             "MATCH (a)-[]->(b)-[]->(c) WITH c, COUNT AS n RETURN c, n",
             "MATCH (a)<-[]-(b)<-[]-(c) WITH a, COUNT AS n RETURN a, n",
             // Both hops read the same rows; labels keep only some of them.
             "MATCH (a)-[:LIKES]->(b)-[:LIKES]->(c:Mid) WITH c, COUNT AS n RETURN c, n",
             "MATCH (a:Person)-[:KNOWS]->(b:Mid)-[:KNOWS]->(c:Person) WITH a, COUNT AS n RETURN a, n",
         }) {
      add("count(*) " + form, Fast::ExpandCount, replaced(form, "COUNT", "count(*)"), replaced(form, "COUNT", "count(a)"));
    }
    // Written, with a parameter, and after a write.
    add("paths write", Fast::ExpandCount,
        "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n CREATE (:Tally {n: n}) RETURN sum(n) AS s, count(*) AS g",
        "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(a) AS n CREATE (:Tally {n: n}) RETURN sum(n) AS s, count(*) AS g");
    add("paths param", Fast::ExpandCount,
        "MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT $top RETURN c.id AS id, n",
        "MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(a) AS n ORDER BY n DESC LIMIT $top RETURN c.id AS id, n",
        {{"top", PropertyValue(3)}});
  }

  // The count strategies, then the groupings' variants.
  void count_strategies_and_groupings() {
    // The whole-graph tally: two hops keyed on the end, from a good part of the graph.
    for (const std::string text : {
             "MATCH (a:All)-[:K]->(b)-[:L]->(c) RETURN c, count(*) AS n",
             "MATCH (a)-[:K]->(b)<-[:L]-(c) RETURN c.id AS id, count(*) AS n",
             "MATCH (a)<-[:KNOWS]-(b)<-[:KNOWS]-(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT 9 RETURN c.name AS c, n",
             "MATCH (a)-->(b)-->(c) WITH c, count(*) AS n ORDER BY n LIMIT 9 RETURN c.id AS c, n",
         }) {
      counted("tally " + text, Fast::EndTally, text, true);
    }
    // Distinct ends from one start, the hubs among the starts.
    for (const std::string text : {
             "MATCH (a {name: $name})-[:K]->(b)-[:K]->(c) RETURN count(DISTINCT c) AS n",
             "MATCH (a {name: $name})-[:K]->(b)<-[:K]-(c) RETURN count(DISTINCT c) AS n",
             "MATCH (a {name: $name})<-[:L]-(b)-[:K]->(c) RETURN count(DISTINCT c) AS n",
             "MATCH (a:All {name: $name})-->(b)-->(c) RETURN count(DISTINCT c) AS n",
         }) {
      for (const char* start : {"n0", "n1", "n7", "n40", "absent"}) {
        add(fmt::format("lone start {} from {}", text, start), Fast::DistinctEndCount, text,
            replaced(text, "count(DISTINCT c) AS n", "count(DISTINCT c) + 0 AS n"), {{"name", PropertyValue(start)}});
      }
    }

    // A label scan folded into the groups of the RETURN after it.
    for (const std::string text : {
             "MATCH (n:P) RETURN n.k AS k, count(*) AS c",
             "MATCH (n:P) RETURN n.tag AS t, count(*) AS c, sum(n.id) AS s, avg(n.w) AS a",
             "MATCH (n:All) RETURN count(*) AS c, min(n.tag) AS lo, collect(n.id)[0..3] AS l",
             "MATCH (n:Few) RETURN n.long AS l, count(n.k) AS c",
             "MATCH (n:P) RETURN id(n) % 3 AS r, count(*) AS c",
             "MATCH (n:M) RETURN n.k AS k, sum(n.tag) AS s",  // strings among the numbers: an error
             "MATCH (n:M) RETURN n.k AS k, sum(n.far) AS s",  // integer overflow
             "MATCH (n:P) RETURN n.k AS k, count(*) AS c LIMIT 2",
             "MATCH (n:P) RETURN n.k AS k, count(*) AS c SKIP 1",
             "MATCH (n:Person) RETURN n.lst AS l, count(*) AS c, count(DISTINCT n.k) AS d",
             "MATCH (n:Absent) RETURN count(n) AS c, collect(n.k) AS l",
             "MATCH (n:All) RETURN n.k AS k, count(*) AS c, avg(n.id) AS a",
         }) {
      add("folded " + text, Fast::FoldedLabelScanGroup, text, where_true(text), {}, true);
    }
    add("folded param", Fast::FoldedLabelScanGroup, "MATCH (n:P) RETURN n.k AS k, count(*) + $extra AS c",
        "MATCH (n:P) WHERE true RETURN n.k AS k, count(*) + $extra AS c", {{"extra", PropertyValue(10)}});
    miss("folded miss distinct", Fast::FoldedLabelScanGroup, "MATCH (n:P) RETURN DISTINCT n.k AS k, count(*) AS c");
    miss("folded miss with", Fast::FoldedLabelScanGroup, "MATCH (n:P) WITH n RETURN n.k AS k, count(*) AS c",
         "MATCH (n:P) WHERE true WITH n RETURN n.k AS k, count(*) AS c");
    miss("folded miss where", Fast::FoldedLabelScanGroup, "MATCH (n:P) WHERE n.k = 1 RETURN n.tag AS t, count(*) AS c");
    // An ordered RETURN is grouped whole before it is sorted: its groups are
    // found by stored bytes instead.
    const std::string ordered = "MATCH (n:P) RETURN n.k AS k, count(*) AS c ORDER BY c DESC, k";
    miss("folded miss ordered", Fast::FoldedLabelScanGroup, ordered, where_true(ordered));
    out.back().large = true;
    add("bytes folded miss ordered", Fast::StoredBytesGroup, ordered, where_true(ordered), {}, true);

    // Groups found by a key's stored bytes; the twin groups on coalesce(key).
    const auto coalesced = [](const std::string& text) {
      const auto at = text.find(" b.") != std::string::npos ? text.find(" b.") : text.find(" r.");
      const auto end = text.find(" AS ", at);
      return text.substr(0, at) + " coalesce(" + text.substr(at + 1, end - at - 1) + ")" + text.substr(end);
    };
    for (const std::string text : {
             "MATCH (a)-[r:K]->(b) RETURN r.w AS w, count(*) AS c",
             "MATCH (a)-->(b) RETURN b.k AS k, sum(a.id) AS s, collect(a.id)[0..2] AS l ORDER BY s DESC LIMIT 3",
             "MATCH (a)-->(b) RETURN b.k AS k, sum(b.tag) AS s",  // an error
             "MATCH (a)-[:KNOWS]->(b) WITH b.top AS t, count(*) AS c ORDER BY c DESC, t RETURN t, c",
             // A WITH after another clause than a MATCH part, a DISTINCT RETURN, a RETURN after a WITH.
             "UNWIND [1, 2] AS x MATCH (a)-[:K]->(b) WHERE a.id % 2 = x - 1 WITH b.tag AS t, count(*) AS c RETURN t, c",
             "MATCH (a)-[:L]->(b) RETURN DISTINCT b.k AS k, count(*) AS c",
             "MATCH (a)-[:K]->(b) WITH a, b WHERE a.id > 3 RETURN b.w AS w, count(*) AS c",
         }) {
      add("bytes " + text, Fast::StoredBytesGroup, text, coalesced(text));
    }
    // Over one hop counting count(*) alone, the count shortcut answers the
    // grouping itself; counting count(a), the rows are grouped by the key's
    // stored bytes.
    for (const std::string text : {
             "MATCH (a)-[:K]->(b) RETURN b.tag AS t, count(*) AS c",
             "MATCH (a:P)-[:L]->(b) WITH b.long AS l, count(*) AS c RETURN l, c",  // keys too long to keep
             "MATCH (a)-->(b) RETURN b.lst AS l, count(*) AS c",
             "MATCH (a:P)-->(b) RETURN b.k AS k, count(*) AS c",
             "MATCH (a)-[:K]->(b) WITH b.tag AS t, count(*) AS c CREATE (:T {c: c}) RETURN t, c",
         }) {
      const bool large = text.find("(a:P)-->") != std::string::npos;
      add("bytes " + text, Fast::ExpandCount, text, coalesced(text), {}, large);
      const std::string rows = replaced(text, "count(*)", "count(a)");
      add("bytes " + rows, Fast::StoredBytesGroup, rows, coalesced(rows), {}, large);
    }
    add("bytes write tail", Fast::StoredBytesGroup,
        "MATCH (a)-[:K]->(b) SET a.seen = true RETURN b.tag AS t, count(*) AS c",
        "MATCH (a)-[:K]->(b) SET a.seen = true RETURN coalesce(b.tag) AS t, count(*) AS c");
    // Several keys, of one variable or of two, an entity's and a
    // relationship's, numbered by their stored bytes.
    for (const std::string text : {
             "MATCH (a)-->(b) RETURN b.k AS k, b.tag AS t, count(*) AS c",
             "MATCH (a)-->(b) RETURN a.k AS ak, b.k AS bk, count(*) AS c, sum(b.id) AS s",
             "MATCH (a)-[r]->(b) RETURN b.lst AS l, r.w AS w, a.tag AS t, count(a) AS c",
             "MATCH (a:P)-->(b) WITH b.long AS l, a.tag AS t, count(*) AS c RETURN l, t, c",
             "MATCH (a)-->(b) RETURN b.top AS t, a.k AS k, collect(b.id)[0..2] AS l, min(a.id) AS m",
         }) {
      add("bytes " + text, Fast::StoredBytesGroup, text, coalesced(text));
    }
    add("bytes two keys filtered", Fast::StoredBytesGroup,
        "MATCH (a)-->(b) WHERE a.k <> b.k RETURN a.k AS x, b.k AS y, count(*) AS n ORDER BY n DESC, x, y LIMIT 4",
        "MATCH (a)-->(b) WHERE a.k <> b.k RETURN a.k AS x, coalesce(b.k) AS y, count(*) AS n ORDER BY n DESC, x, y "
        "LIMIT 4",
        {}, true);
    // A label scan's rows, folded straight into groups of two keys.
    add("bytes scan two keys", Fast::StoredBytesGroup, "MATCH (n:All) RETURN n.k AS k, n.tag AS t, count(*) AS c, avg(n.id) AS a",
        "MATCH (n:All) RETURN coalesce(n.k) AS k, n.tag AS t, count(*) AS c, avg(n.id) AS a", {}, true);
    miss("bytes miss variable key", Fast::StoredBytesGroup, "MATCH (a)-->(b) RETURN a, b.k AS k, count(*) AS c");
    miss("bytes miss computed second key", Fast::StoredBytesGroup,
         "MATCH (a)-->(b) RETURN b.k AS k, b.id % 3 AS r, count(*) AS c");
    // An ORDER BY key that is no item groups further.
    miss("bytes miss order key", Fast::StoredBytesGroup,
         "MATCH (a)-->(b) RETURN b.k AS k, count(*) AS c ORDER BY k + 1, c");
    miss("bytes miss computed", Fast::StoredBytesGroup, "MATCH (a)-->(b) RETURN b.id % 3 AS r, count(*) AS c");
  }

  // A label scan's nodes offered straight to an ordered RETURN's top-k.
  void label_scan_top_k() {
    // Ties, nulls, mixed kinds, lists, SKIP, LIMIT 0 and past the rows, an
    // error in a key, a whole node returned.
    for (const std::string text : {
             "MATCH (n:P) RETURN n.id AS id ORDER BY n.k DESC, n.id LIMIT 5",
             "MATCH (n:All) RETURN n ORDER BY n.tag LIMIT 3",
             "MATCH (n:All) RETURN n.name AS name ORDER BY n.tag DESC, n.w LIMIT 7",
             "MATCH (n:M) RETURN n.id AS id, n.k AS k ORDER BY k, n.long DESC SKIP 2 LIMIT 4",
             "MATCH (n:P) RETURN n.lst AS l, n.id AS id ORDER BY l, id LIMIT 6",
             "MATCH (n:Person) RETURN n.id AS id ORDER BY id % 7, n.name DESC LIMIT 9",
             "MATCH (n:Few) RETURN n.id AS id ORDER BY n.k LIMIT 0",
             "MATCH (n:Absent) RETURN n.id AS id ORDER BY n.id LIMIT 3",
             "MATCH (n:All) RETURN n.id AS id ORDER BY n.k LIMIT 5000",
             "MATCH (n:P) RETURN n.id AS id ORDER BY n.k, 10 / (n.id - 30) LIMIT 3",
             // Integer keys at the ends of their range, negative, or missing on some nodes.
             "MATCH (n:All) RETURN n.id AS id ORDER BY n.far DESC, n.id LIMIT 6",
             "MATCH (n:All) RETURN n.id AS id ORDER BY n.far, n.id DESC LIMIT 4",
             "MATCH (n:P) RETURN n.id AS id, n.low AS l ORDER BY l, n.id DESC LIMIT 4",
             "MATCH (n:All) RETURN n.id AS id ORDER BY n.top DESC, n.id LIMIT 5",
         }) {
      add("top " + text, Fast::FoldedLabelScanTopK, text, where_true(text), {}, true);
    }
    for (const std::string text : {
             "MATCH (n:P) RETURN n.id AS id ORDER BY n.k, n.id",
             "MATCH (n:P) RETURN DISTINCT n.k AS k ORDER BY k LIMIT 2",
             "MATCH (n:P) WHERE n.k > 1 RETURN n.id AS id ORDER BY n.id LIMIT 3",
             "MATCH (n:P) RETURN n.id AS id ORDER BY n.k, n.id SKIP 99990 LIMIT 20",
             "MATCH (n:P) RETURN * ORDER BY n.id LIMIT 3",
             "MATCH (n:P) RETURN n.k AS k, count(*) AS c ORDER BY c LIMIT 2",
         }) {
      miss("top miss " + text, Fast::FoldedLabelScanTopK, text, where_true(text));
    }
  }

  // The variants of a plan's expansions, identity tests and the RETURN it feeds.
  void operator_variants() {
    // Adjacency held for nodes an expansion reaches again, or the whole table's.
    for (const std::string text : {
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN a.id AS a, b.id AS b, c.id AS c",
             "MATCH (a:P)-->(b)-->(c) RETURN c.id AS c, sum(a.id) AS s ORDER BY s DESC, c LIMIT 5",
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN a.id AS a, c.id AS c LIMIT 7",
             "MATCH (a)-[:K]-(b)-[:K]-(c) RETURN count(c.k) AS n",
             "MATCH (a)-[:K|L]->(b)-[:K|L]->(c) RETURN sum(c.id) AS s",
             "MATCH (a)-[:K]->(b)-[:K]->(c)-[:L]->(d) RETURN count(d.id) AS n, sum(b.id) AS s",
             "MATCH (a:Few) OPTIONAL MATCH (a)-[:K]->(b)-[:L]->(c) RETURN a.id AS a, c.id AS c",
             // Nodes ascending at first, then again out of order.
             "UNWIND [1, 2, 3, 5, 2, 3, 1, 5, 0, 4, 4] AS i MATCH (a:All {id: i})-[:K]->(b) RETURN i, b.id AS b",
         }) {
      add("held " + text, Fast::ExpandHeld, text);
    }
    for (const std::string text : {
             "MATCH (a)-[:K]->(b)-[:K]->(c) RETURN c.k AS k, sum(b.id) AS s, count(*) AS n",
             "MATCH (a)-->(b)-->(c) RETURN sum(c.id) AS s, count(a.id) AS n",
             "MATCH (a:All) WITH a WHERE a.id % 50 = 0 MATCH (a)-[:K]->(b)-[:K]->(c) RETURN count(c.id) AS n, sum(b.id) AS s",
         }) {
      add("held " + text, Fast::ExpandHeld, text, {}, {}, true);
    }

    // Identity tests judged from the row's bindings.
    for (const std::string text : {
             "MATCH (a)-[r:K]->(b)-[s:K]->(c) RETURN a.id AS a, b.id AS b, c.id AS c",
             "MATCH (a)-[r]->(b)<-[s]-(c) WHERE NOT a = c RETURN count(c.id) AS n",
             "MATCH (a)-[r]->(b) WHERE a = b RETURN a.id AS a, type(r) AS t",
             "MATCH (a:Few)-[r:K]->(b), (c)-[s:K]->(d) WHERE a = c OR b = d RETURN count(a.id) AS n",
             "MATCH (a)-[:K]->(b) WITH a, b MATCH (b)-[:K]->(c) WHERE a = c RETURN a.id AS a, b.id AS b",
             "MATCH (a:Few)-[r]->(b) MATCH (c)-[s]->(d) WHERE r = s OR NOT c = a RETURN count(*) AS n",
             "MATCH (b:Few) OPTIONAL MATCH (b)-[:L]->(c) WITH b, c MATCH (b)-[:K]->(d) WHERE c = d OR c IS NULL "
             "RETURN b.id AS b, d.id AS d",
             // s is null where b has no :L: the test is null, not false, under NOT.
             "MATCH (a:Few)-[r:K]->(b) OPTIONAL MATCH (b)-[s:L]->() WITH a, r, s MATCH (a)-[t:K]->(d) "
             "WHERE NOT s = t OR r = t RETURN count(*) AS n, sum(d.id) AS s",
         }) {
      add("identity " + text, Fast::IdentityFilter, text, where_true(text));
    }

    // Property reads straight from the node's record in a returned row.
    for (const std::string text : {
             "MATCH (n:P) RETURN n.name AS name, n.k AS k, n.tag AS t",
             "MATCH (n) RETURN n.lst AS l, n.missing AS m",
             "MATCH (a)-[:K]->(b) RETURN b.long AS l, b.far AS f SKIP 3 LIMIT 10",
             // Far nodes come again (hubs, parallel relationships), some without the property.
             "MATCH (a)-[:K]->(b) RETURN a.id AS a, b.tag AS t, b.lst AS l, b.long AS g",
             "MATCH (a)-[r:K]->(b) RETURN r.w AS w",
             "MATCH (n:Few) RETURN n.k AS a, n.k AS b, n.lst AS l",
             "MATCH (n:All) WHERE n.id % 7 = 1 RETURN n.w AS w, n.top AS t",
         }) {
      add("raw " + text, Fast::RawPropReturn, text, replaced(replaced(text, " AS ", ") AS "), "RETURN ", "RETURN coalesce("));
    }
    // coalesce( for each item: the items are comma-separated reads.
    for (Case& c : out) {
      if (c.variant == Fast::RawPropReturn) c.twin = replaced(c.twin, ", ", ", coalesce(");
    }
    add("raw param", Fast::RawPropReturn, "MATCH (n:P) WHERE n.k = $k RETURN n.id AS id, n.tag AS t",
        "MATCH (n:P) WHERE n.k = $k RETURN coalesce(n.id) AS id, coalesce(n.tag) AS t", {{"k", PropertyValue(1.0)}});
    add("raw large", Fast::RawPropReturn, "MATCH (n:All) RETURN n.id AS id, n.tag AS t LIMIT 3000",
        "MATCH (n:All) RETURN coalesce(n.id) AS id, coalesce(n.tag) AS t LIMIT 3000", {}, true);
    // Its property items are read raw beside the node.
    add("raw mixed", Fast::RawPropReturn, "MATCH (n:P) RETURN n.name AS name, n",
        "MATCH (n:P) RETURN coalesce(n.name) AS name, n");
    // A RETURN after a WITH or after another clause than a MATCH part.
    add("raw after with", Fast::RawPropReturn, "MATCH (n:P) WITH n WHERE n.id % 3 = 0 RETURN n.name AS name, n.k AS k",
        "MATCH (n:P) WITH n WHERE n.id % 3 = 0 RETURN coalesce(n.name) AS name, coalesce(n.k) AS k");
    add("raw after unwind", Fast::RawPropReturn, "MATCH (n:Few) UNWIND [1, 2] AS x RETURN x, n.tag AS t",
        "MATCH (n:Few) UNWIND [1, 2] AS x RETURN x, coalesce(n.tag) AS t");
    miss("raw miss ordered", Fast::RawPropReturn, "MATCH (n:P) WITH n RETURN n.name AS name ORDER BY name");
  }

  // The variants that test labels, MERGE's none, and the seeks of a key each row gives.
  void label_and_seek_variants() {
    // A label's members read once as a set. A text twin (`'M' IN labels(b)`)
    // would change the plan and the rows' order: the write transaction's run,
    // which tests each node, is the twin.
    for (const std::string text : {
             "MATCH (a)-->(b:M) RETURN a.id AS a, b.id AS b",
             "MATCH (a)-->(b) WHERE b:M AND NOT b:P RETURN count(a.id) AS n",
             "MATCH (n) WHERE n:Few RETURN n.id AS id",
             "MATCH (a)-->(b:Absent) RETURN count(b.id) AS n",
             "MATCH (a)-->(b:All:Few) RETURN count(b.id) AS n",
             "MATCH (a:P)-->(b:M)-->(c:Few) RETURN count(c.id) AS n, sum(b.id) AS s",
             // The scan's label tested again: its members are the scan's ids,
             // taken only once the scan has read them all (under LIMIT a
             // chunk at a time, the first chunk of the large graph's M is not all).
             "MATCH (a:M)-->(b:M) RETURN a.id AS a, b.id AS b",
             "MATCH (a:M)-->(b:M) RETURN a.id AS a, b.id AS b LIMIT 40",
         }) {
      const bool large = text.find("(c:Few)") != std::string::npos || text.find("(a:M)") != std::string::npos;
      add("labels " + text, Fast::LabelMembersFilter, text, {}, {}, large);
    }
    // Label tests inside expressions: no filter takes them as conjuncts.
    for (const std::string text : {
             "MATCH (a)-->(b) WHERE b:M OR b.k = 1 RETURN a.id AS a, b.id AS b",
             "MATCH (a)-->(b) RETURN b.id AS b, b:M AS m, b:M:P AS mp",
             "MATCH (a:All) WITH a WHERE a:Few OR a.k = 2 RETURN count(*) AS n",
             "MATCH (a)-->(b) RETURN count(CASE WHEN b:Few THEN 1 END) AS n",
         }) {
      add("label tests " + text, Fast::LabelMembersTest, text, {}, {}, text.find("CASE") != std::string::npos);
    }
    // MERGE plans its patterns without variants: only the MATCH before it may take them.
    miss("merge plans no variant", Fast::ExpandHeld, "MATCH (a:Few) MERGE (a)-[:K]->(b:Few) RETURN count(*) AS n");

    // Index seeks whose key each input row gives, a chunk of rows at a time.
    // A seek gives its ids in the index's order: an ordered twin for the scan's.
    add("seek per row", Fast::ChunkedIndexSeek, "MATCH (a:Few) MATCH (b:All) WHERE b.k = a.k RETURN a.id AS a, b.id AS b");
    add("seek per row ordered", Fast::ChunkedIndexSeek,
        "MATCH (a:Few) MATCH (b:All) WHERE b.k = a.k RETURN a.id AS a, b.id AS b ORDER BY a, b",
        "MATCH (a:Few) MATCH (b:All) WHERE [b.k] = [a.k] RETURN a.id AS a, b.id AS b ORDER BY a, b");
    add("seek map", Fast::ChunkedIndexSeek, "MATCH (a:Few) MATCH (b:All {k: a.k}) RETURN count(*) AS n",
        "MATCH (a:Few) MATCH (b:All) WHERE [b.k] = [a.k] RETURN count(*) AS n");
    const PropertyMap keys{{"keys", PropertyValue(PropertyList{PropertyValue(1), PropertyValue(2.0), PropertyValue("a"),
                                                                PropertyValue(), PropertyValue(7), PropertyValue(1)})}};
    add("seek keys", Fast::ChunkedIndexSeek, "UNWIND $keys AS x MATCH (b:All {k: x}) RETURN x, b.id AS b", {}, keys);
    add("seek keys ordered", Fast::ChunkedIndexSeek,
        "UNWIND $keys AS x MATCH (b:All {k: x}) RETURN x, b.id AS b ORDER BY b",
        "UNWIND $keys AS x MATCH (b:All) WHERE [b.k] = [x] RETURN x, b.id AS b ORDER BY b", keys);
    add("seek failing key", Fast::ChunkedIndexSeek, "UNWIND [1, 2, 'x', 3] AS x MATCH (b:All {k: x * 1}) RETURN b.id AS b",
        "UNWIND [1, 2, 'x', 3] AS x MATCH (b:All) WHERE [b.k] = [x * 1] RETURN b.id AS b");
    add("seek chunks", Fast::ChunkedIndexSeek,
        "UNWIND range(0, 9000) AS x MATCH (b:All {id: x / 3}) RETURN count(*) AS n, sum(b.id) AS s", {}, {}, true);
    add("seek chunks late failure", Fast::ChunkedIndexSeek,
        "UNWIND range(0, 9000) + ['x'] AS x MATCH (b:All {id: x * 1}) RETURN count(*) AS n", {}, {}, true);
    out.back().small = false;
    out.end()[-2].small = false;
  }

  // Variants taken only inside the patterns of expressions (pattern
  // predicates, EXISTS, comprehensions), whose plans EXPLAIN draws under
  // the clause that runs them.
  void expression_pattern_variants() {
    add("inner held", Fast::ExpandHeld, "MATCH (a:Few) WHERE (a)-[:K]->()-[:K]->() RETURN a.id AS a");
    add("inner held comprehension", Fast::ExpandHeld,
        "MATCH (a:Few) RETURN a.id AS a, [(a)-[:K]->(b) | b.id] AS bs, size([(a)<--(c) WHERE c.k = 1 | c]) AS n");
    add("inner identity", Fast::IdentityFilter,
        "MATCH (a:Few) WHERE EXISTS { (a)-[r:K]->(b)<-[s:K]-(c) WHERE NOT c = a } RETURN a.id AS a");
    add("inner labels", Fast::LabelMembersFilter,
        "MATCH (a:Few) WITH a, [(a)-->(b:M) | b.id] AS bs WHERE (a)<--(:P) RETURN a.id AS a, bs");
    add("inner seek", Fast::ChunkedIndexSeek,
        "MATCH (a:Few) WHERE EXISTS { (b:All {k: a.k})-[:K]->(a) } RETURN a.id AS a");
    // A writing statement plans them in its write transaction: nothing held.
    miss("inner held written", Fast::ExpandHeld,
         "MATCH (a:Few) WHERE (a)-[:K]->() SET a.seen = size([(a)-->(b) | b]) RETURN a.id AS a, a.seen AS s");

    // Existence tests of one hop, stopped at the first match (a twin would
    // expand past it: none). A property or a WHERE leaves them to the plan.
    add("first match", Fast::FirstMatchExpand, "MATCH (a:Few) WHERE EXISTS { (a)-[:K]->(b:M) } RETURN a.id AS a");
    add("first match any type in", Fast::FirstMatchExpand,
        "MATCH (a) WHERE (a)<--(:P) RETURN count(*) AS n, sum(a.id) AS s", {}, {}, true);
    add("first match none", Fast::FirstMatchExpand,
        "MATCH (a:All) WHERE NOT EXISTS { (a)-[:KNOWS]->(:P:M) } RETURN count(*) AS n", {}, {}, true);
    add("first match label of all", Fast::FirstMatchExpand,
        "MATCH (a:Few) WHERE EXISTS { (a)<-[r:L]-(:All) } RETURN a.id AS a");
    miss("first match property", Fast::FirstMatchExpand,
         "MATCH (a:All) WHERE NOT EXISTS { (a)-[:KNOWS]->(:P {k: 1}) } RETURN count(*) AS n");
    miss("first match outer names", Fast::FirstMatchExpand,
        "MATCH (a:Few) WHERE EXISTS { (a)<-[r:K]-(b) WHERE b.k > a.k AND type(r) = 'K' } RETURN a.id AS a");
    miss("first match failing", Fast::FirstMatchExpand,
        "MATCH (a:Few) WHERE EXISTS { (a)-[:K]->(b) WHERE b.id / (b.id - b.id) > 1 } RETURN a.id AS a");
    add("first match unknown type", Fast::FirstMatchExpand,
        "MATCH (a:Few) WHERE NOT (a)-[:NONE]->() RETURN count(*) AS n");
    miss("first match nested", Fast::FirstMatchExpand,
        "MATCH (a:Few) WHERE EXISTS { (a)-[:K]->(b) WHERE EXISTS { (b)-[:L]->(c) WHERE c <> a } } RETURN a.id AS a");
    miss("first match both ways", Fast::FirstMatchExpand, "MATCH (a:Few) WHERE (a)-[:K]-(:M) RETURN a.id AS a");
    miss("first match two types", Fast::FirstMatchExpand, "MATCH (a:Few) WHERE (a)-[:K|L]->(:M) RETURN a.id AS a");
    miss("first match two hops", Fast::FirstMatchExpand, "MATCH (a:Few) WHERE (a)-[:K]->()-[:K]->() RETURN a.id AS a");
    miss("first match comprehension", Fast::FirstMatchExpand,
         "MATCH (a:Few) RETURN a.id AS a, size([(a)-[:K]->(b) | b]) AS n");
    miss("first match written", Fast::FirstMatchExpand,
         "MATCH (a:Few) WHERE (a)-[:K]->() SET a.seen = 1 RETURN a.id AS a");
  }
};

std::vector<Case> cases() {
  CaseTable table;
  table.totals_and_whole_counts();
  table.grouped_counts();
  table.count_strategies_and_groupings();
  table.label_scan_top_k();
  table.operator_variants();
  table.label_and_seek_variants();
  table.expression_pattern_variants();
  return std::move(table.out);
}

// A graph: generated from a seed, then changed by statements (committed).
struct GraphRecipe {
  std::string name;
  unsigned seed;
  int nodes;
  std::vector<std::string> edits;
  bool large = false;  // only cases marked large run on it
  bool counts_only = false;  // only the path count cases run on it
};

const std::string kGapsAndHub[] = {
    // Gaps in the ids, and a node reached from and reaching half the graph.
    "MATCH (n) WHERE id(n) % 7 = 3 DETACH DELETE n",
    "MATCH (h) WHERE id(h) = 5 MATCH (x) WHERE id(x) % 2 = 0 CREATE (x)-[:K]->(h), (h)-[:K]->(x), (h)-[:L]->(x)",
};

std::vector<GraphRecipe> small_graphs() {
  const std::string person = "CREATE INDEX ON :Person(k)";
  const std::string all = "CREATE INDEX ON :All(k)";
  std::vector<GraphRecipe> out = {
      {"seed 3", 3, 80, {}},
      {"seed 4 indexed", 4, 80, {person}},
      {"seed 5", 5, 80, {}},
      {"seed 11 indexed", 11, 80, {person, all}},
  };
  for (const unsigned seed : {22u, 23u, 24u}) {
    GraphRecipe recipe{fmt::format("seed {} indexed", seed), seed, 90, {all}};
    if (seed % 2 == 0) recipe.edits.insert(recipe.edits.end(), std::begin(kGapsAndHub), std::end(kGapsAndHub));
    out.push_back(std::move(recipe));
  }
  return out;
}

std::vector<GraphRecipe> large_graphs() {
  return {
      // Past the ids the tallies and held rows keep in arrays; past the
      // chunks of folded scans, label members and index seeks.
      {"large", 41, 3000, {"CREATE INDEX ON :All(id)", "CREATE INDEX ON :All(k)"}, true},
      // Ids far past the node count (most nodes deleted).
      {"far ids",
       31,
       1500,
       {"CREATE INDEX ON :All(id)", "MATCH (n) WHERE id(n) < 1300 DETACH DELETE n",
        "MATCH (x) WHERE id(x) % 3 = 0 MATCH (y) WHERE id(y) % 5 = 1 CREATE (x)-[:K]->(y)"},
       true,
       true},
  };
}

// One run's outcome: the columns and rows (or the error) and the counters;
// and the relationship expansions the observer heard of, compared apart
// (where a statement stops on another limit, the shortcuts may have counted
// more or fewer).
struct Outcome {
  std::string text;
  std::size_t rows = 0;
  WriteCounters counters;
  std::uint64_t expansions = 0;
  friend bool operator==(const Outcome& a, const Outcome& b) {
    return a.text == b.text && a.rows == b.rows && a.counters == b.counters;
  }
};

void PrintTo(const Outcome& o, std::ostream* out) {
  const WriteCounters& c = o.counters;
  *out << o.text << "\n[counters " << c.nodes_created << " " << c.nodes_deleted << " " << c.relationships_created
       << " " << c.relationships_deleted << " " << c.properties_set << " " << c.labels_added << " "
       << c.labels_removed << ", expansions " << o.expansions << "]";
}

std::string error_text(const QueryError& error) { return "error: " + error.message(); }

Outcome failed(const QueryError& error) {
  Outcome out;
  out.text = error_text(error);
  return out;
}

std::string row_text(const std::vector<Value>& row) {
  std::string out;
  for (const Value& value : row) out += (out.empty() ? "" : " | ") + value.debug_text();
  return out;
}

// How a statement is run.
enum class Via : std::uint8_t {
  Own,     // the executor's choice of transaction (a write one is aborted instead)
  Write,   // inside the caller's write transaction, then aborted
  Cursor,  // rows pulled through a cursor (read-only Match statements)
  Stream,  // handed to a sink (the shapes that stream)
};

class Graph {
 public:
  explicit Graph(const GraphRecipe& recipe) : recipe_(recipe) {
    auto store = GraphStore::open_memory();
    EXPECT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
    generate(recipe.seed, recipe.nodes);
    for (const std::string& edit : recipe.edits) {
      Executor executor(*store_);
      auto done = executor.execute_with_options(testing_statements::parse(edit), {});
      EXPECT_TRUE(done.has_value()) << edit << ": " << done.error().message();
    }
  }

  const GraphRecipe& recipe() const { return recipe_; }

  // None when `via` does not take the statement.
  std::optional<Outcome> run(const std::string& text, const PropertyMap& params, Via via,
                             ExecutionOptions options) const {
    ast::Statement statement = testing_statements::parse(text);
    if (auto substituted = substitute_params(statement, params); !substituted) {
      return failed(substituted.error());
    }
    const bool reads = is_read_only(statement);
    if ((via == Via::Cursor || via == Via::Stream) && (!reads || !statement.is<ast::Statement::Match>())) {
      return std::nullopt;
    }
    if (via == Via::Own && !reads) via = Via::Write;
    auto expansions = std::make_shared<std::uint64_t>(0);
    options.observer =
        ExecutionObserver([expansions](const ExecutionEvent& e) { *expansions = e.relationship_expansions; });
    Executor executor(*store_);
    Outcome out;
    const auto take = [&out](const std::expected<QueryResult, QueryError>& result) {
      if (!result) {
        out.text = error_text(result.error());
        return;
      }
      out.text = fmt::format("{}", fmt::join(result->columns, ","));
      for (const auto& row : result->rows) out.text += "\n" + row_text(row);
      out.rows = result->rows.size();
      out.counters = result->counters;
    };
    switch (via) {
      case Via::Own: take(executor.execute_with_options(statement, options)); break;
      case Via::Write: {
        auto txn = store_->begin_write();
        EXPECT_TRUE(txn.has_value());
        take(executor.execute_in_write_transaction_with_options(statement, *txn, options));
        EXPECT_TRUE(GraphStore::abort(std::move(*txn)).has_value());
        break;
      }
      case Via::Cursor: {
        auto cursor = executor.open_rows_with_options(statement, options);
        if (!cursor) return failed(cursor.error());
        out.text = fmt::format("{}", fmt::join((*cursor)->columns(), ","));
        while (auto row = (*cursor)->next()) {
          if (!*row) return failed(row->error());
          out.text += "\n" + row_text(**row);
          ++out.rows;
        }
        break;
      }
      case Via::Stream: {
        struct Sink final : RowSink {
          Outcome& out;
          explicit Sink(Outcome& o) : out(o) {}
          void columns(const std::vector<std::string>& names) override {
            out.text = fmt::format("{}", fmt::join(names, ","));
          }
          bool row(std::vector<Value> row) override {
            out.text += "\n" + row_text(row);
            ++out.rows;
            return false;
          }
        } sink(out);
        auto streamed = executor.execute_streaming_with_options(statement, options, sink);
        if (!streamed) {
          if (streamed.error().kind() == QueryErrorKind::Semantic) return std::nullopt;  // refused
          return failed(streamed.error());
        }
        break;
      }
    }
    out.expansions = *expansions;
    return out;
  }

  Outcome run(const std::string& text, const PropertyMap& params, Via via = Via::Own, bool general = false,
              ExecutionOptions options = {}) const {
    options.general_plans_only = general;
    auto out = run(text, params, via, std::move(options));
    EXPECT_TRUE(out.has_value()) << text;
    return out ? *out : Outcome{};
  }

  // The drawn plan of `text`.
  std::string plan(const std::string& text, const PropertyMap& params, bool general) const {
    ast::Statement statement = testing_statements::parse("EXPLAIN " + text);
    EXPECT_TRUE(substitute_params(statement, params).has_value()) << text;
    ExecutionOptions options;
    options.general_plans_only = general;
    Executor executor(*store_);
    auto result = executor.execute_with_options(statement, options);
    EXPECT_TRUE(result.has_value()) << text;
    return testing_statements::explain_lines(result);
  }

  const GraphStore& store() const { return *store_; }

 private:
  // Preferential attachment (a power-law spread of degrees) over four
  // relationship types, with parallel relationships, self-loops, three hubs
  // and properties of several kinds, some missing.
  void generate(unsigned seed, int nodes) {
    std::mt19937 random(seed);
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    const auto edge = [&](NodeId from, NodeId to, const std::string& type) {
      PropertyMap props;
      if (random() % 3 == 0) props.emplace("w", PropertyValue(static_cast<std::int64_t>(random() % 3)));
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, type, from, to, props).has_value());
    };
    constexpr int kHubs = 3;
    const unsigned hub_every = nodes > 1000 ? 25 : 5;
    std::vector<NodeId> ids, ends;  // a node appears once per relationship end: picks follow the degree
    for (int i = 0; i < nodes; ++i) {
      std::vector<std::string> labels{"All"};
      if (random() % 2 == 0) labels.push_back("P");
      if (random() % 3 == 0) labels.push_back("M");
      if (random() % 8 == 0) labels.push_back("Few");
      if (random() % 2 == 0) labels.push_back("Person");
      if (random() % 3 == 0) labels.push_back("Mid");
      // `k` has few values, an integer or the equal float (groups apart, one
      // index key); `id` one per node; `tag` values of several kinds (1 and
      // 1.0 are not one key), or none.
      PropertyMap props{{"name", PropertyValue(fmt::format("n{}", i))},
                        {"id", PropertyValue(static_cast<std::int64_t>(i))}};
      props.emplace("k", random() % 2 == 0 ? PropertyValue(std::int64_t{i % 4}) : PropertyValue(double(i % 4)));
      if (i % 5 == 1) props.emplace("tag", PropertyValue(1.0));
      if (i % 5 == 2) props.emplace("tag", PropertyValue(std::int64_t{1}));
      if (i % 5 == 3) props.emplace("tag", PropertyValue(fmt::format("s{}", i % 3)));
      if (i % 5 == 4) props.emplace("tag", PropertyValue(fmt::format("t{}", random() % 5)));
      testing::add_integer_keys(props, i);
      // Keys longer than a stored-bytes group keeps, with ties.
      if (i % 3 == 0) props.emplace("long", PropertyValue(std::string(70, 'x') + std::to_string(i % 2)));
      if (i % 3 == 1) props.emplace("long", PropertyValue("s"));
      if (i % 4 == 0) props.emplace("w", PropertyValue(0.5 * (i % 3)));
      if (i % 4 == 1) props.emplace("w", PropertyValue(std::int64_t{i % 3}));
      if (i % 6 == 0) {
        props.emplace("lst", PropertyValue(PropertyList{PropertyValue(std::int64_t{i % 2}), PropertyValue(1)}));
      }
      const auto created = GraphStore::create_node_in_txn(*txn, labels, props);
      ASSERT_TRUE(created.has_value());
      const NodeId n = *created;
      ids.push_back(n);
      const int links = ends.empty() ? 0 : static_cast<int>(random() % 4);
      for (int j = 0; j < links; ++j) {
        const NodeId other = ends[random() % ends.size()];
        const bool out = random() % 2 == 0;
        static const char* const kTypes[] = {"K", "K", "K", "L", "KNOWS", "LIKES"};
        const std::string type = kTypes[random() % 6];
        const int copies = random() % 6 == 0 ? 2 : 1;  // parallel relationships
        for (int c = 0; c < copies; ++c) edge(out ? n : other, out ? other : n, type);
        ends.push_back(other);
        ends.push_back(n);
      }
      if (i >= kHubs && random() % hub_every == 0) {
        const NodeId hub = ids[random() % kHubs];
        const bool out = random() % 2 == 0;
        edge(out ? n : hub, out ? hub : n, random() % 2 == 0 ? "K" : "KNOWS");
      }
      if (random() % 5 == 0) edge(n, n, "K");  // self-loops
      if (random() % 8 == 0) edge(n, n, "KNOWS");
      if (random() % 8 == 0) edge(n, n, "LIKES");
      ends.push_back(n);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  GraphRecipe recipe_;
  std::optional<GraphStore> store_;
};

// Whether `plan` names `name` as a word of its own.
bool names(const std::string& plan, std::string_view name) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t at = plan.find(name); at != std::string::npos; at = plan.find(name, at + 1)) {
    const bool starts = at == 0 || !word(plan[at - 1]);
    const bool ends = at + name.size() == plan.size() || !word(plan[at + name.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The plan checks: the general plan names no fast variant; the default one
// names the case's variant (or, for a near miss, does not).
void check_plans(const Graph& graph, const Case& c) {
  const std::string fast = graph.plan(c.text, c.params, false);
  const std::string general = graph.plan(c.text, c.params, true);
  for (const std::string_view name : planner::fast_variant_names()) EXPECT_FALSE(names(general, name)) << general;
  // A chunked seek stands in for an index seek: where the statistics plan a
  // scan instead, there is none to name.
  const bool taken_elsewhere = other_plan_by_cost(c, graph.recipe().name) ||
                               std::ranges::find(kPlannedWithoutTheOperator, c.name) !=
                                   std::end(kPlannedWithoutTheOperator) ||
                               (c.variant == Fast::ChunkedIndexSeek && !names(general, "IndexSeek"));
  if (!taken_elsewhere) {
    EXPECT_EQ(names(fast, drawn_for(c.variant)), !c.near_miss) << fast;
  }
  // The twin is today's general twin: it draws neither count operator.
  if (!c.twin.empty() && (c.variant == Fast::StoredCount || counts_paths(c.variant))) {
    const std::string twin = graph.plan(c.twin, c.params, false);
    EXPECT_FALSE(names(twin, "ExpandCount")) << twin;
    EXPECT_FALSE(names(twin, "StoredCount")) << twin;
  }
}

// The count shortcut reports each run when LUMORA_FAST_DEBUG is set; its
// twin runs none.
void check_count_reports(const Graph& graph, const Case& c) {
  const auto reported = [&](const std::string& text, bool general) {
    ::setenv("LUMORA_FAST_DEBUG", "", 1);
    ::testing::internal::CaptureStderr();
    graph.run(text, c.params, Via::Own, general);
    std::string out = ::testing::internal::GetCapturedStderr();
    ::unsetenv("LUMORA_FAST_DEBUG");
    return out;
  };
  if (!other_plan_by_cost(c, graph.recipe().name)) {
    EXPECT_TRUE(reported(c.text, false).starts_with("[fast-path FIRED] stages="));
  }
  EXPECT_EQ(reported(c.twin, false), "");
  EXPECT_EQ(reported(c.text, true), "");
}

// `got` is `want`, the expansions included when asked.
void expect_same(const Outcome& got, const Outcome& want, bool expansions, const std::string& what) {
  EXPECT_EQ(got, want) << what;
  if (expansions) {
    EXPECT_EQ(got.expansions, want.expansions) << what << ": relationship expansions";
  }
}

// Every way of running the case gives the default run's outcome.
void check_case(const Graph& graph, const Case& c) {
  const Outcome want = graph.run(c.text, c.params);
  expect_same(graph.run(c.text, c.params, Via::Own, true), want, true, "general plans");
  expect_same(graph.run(c.text, c.params, Via::Write), want, true, "in a write transaction");
  expect_same(graph.run(c.text, c.params, Via::Write, true), want, true,
              "general plans in a write transaction");
  if (!c.twin.empty()) {
    expect_same(graph.run(c.twin, c.params), want, true, "twin: " + c.twin);
  }
  for (const Via via : {Via::Cursor, Via::Stream}) {
    for (const bool general : {false, true}) {
      ExecutionOptions options;
      options.general_plans_only = general;
      auto other = graph.run(c.text, c.params, via, options);
      if (!other) continue;
      EXPECT_EQ(other->text, want.text) << (via == Via::Cursor ? "cursor" : "streamed") << (general ? ", general" : "");
    }
  }
  // The most result rows: one fewer fails alike.
  if (want.rows > 0) {
    ExecutionOptions most;
    most.max_result_rows = want.rows - 1;
    const Outcome over = graph.run(c.text, c.params, Via::Own, false, most);
    EXPECT_TRUE(over.text.starts_with("error: query resource limit exceeded: result row count")) << over.text;
    EXPECT_EQ(graph.run(c.text, c.params, Via::Own, true, most), over);
    EXPECT_EQ(graph.run(c.text, c.params, Via::Write, false, most).text, over.text);
    if (!c.twin.empty()) {
      EXPECT_EQ(graph.run(c.twin, c.params, Via::Own, false, most), over) << c.twin;
    }
  }
  check_plans(graph, c);
  if (counts_paths(c.variant) && !c.near_miss && !c.twin.empty()) check_count_reports(graph, c);
}

TEST(FastPaths, EveryVariantIsListed) {
  const auto listed = planner::fast_variant_names();
  for (const std::string_view name : kVariantNames) {
    EXPECT_NE(std::ranges::find(listed, name), listed.end()) << name;
  }
  // Every variant has a case that takes it and the cases name only listed variants.
  std::set<Fast> taken;
  for (const Case& c : cases()) {
    if (!c.near_miss) taken.insert(c.variant);
  }
  EXPECT_EQ(taken.size(), std::size(kVariantNames));
}

TEST(FastPaths, SameOutcomeOnSmallGraphs) {
  const std::vector<Case> table = cases();
  for (const GraphRecipe& recipe : small_graphs()) {
    const Graph graph(recipe);
    for (const Case& c : table) {
      if (!c.small) continue;
      SCOPED_TRACE(fmt::format("{} on {}: {}", c.name, recipe.name, c.text));
      check_case(graph, c);
    }
  }
}

TEST(FastPaths, SameOutcomeOnLargeGraphs) {
  const std::vector<Case> table = cases();
  for (const GraphRecipe& recipe : large_graphs()) {
    const Graph graph(recipe);
    for (const Case& c : table) {
      if (!c.large || (recipe.counts_only && !counts_paths(c.variant))) continue;
      SCOPED_TRACE(fmt::format("{} on {}: {}", c.name, recipe.name, c.text));
      check_case(graph, c);
    }
  }
}

// The limits on intermediate rows and relationship expansions stop every
// way of running a case where they stop the default run; a run fails on
// expansions exactly when it would make more than the most allowed.
TEST(FastPaths, LimitsStopAlike) {
  const std::vector<Case> table = cases();
  for (const GraphRecipe& recipe : {GraphRecipe{"seed 14", 14, 30, {}}, GraphRecipe{"seed 6", 6, 80, {}}}) {
    const Graph graph(recipe);
    for (const Case& c : table) {
      if (!c.small) continue;
      SCOPED_TRACE(fmt::format("{} on {}: {}", c.name, recipe.name, c.text));
      const auto alike = [&](const ExecutionOptions& options, bool expansions, const std::string& what) {
        const Outcome want = graph.run(c.text, c.params, Via::Own, false, options);
        expect_same(graph.run(c.text, c.params, Via::Own, true, options), want, expansions, what);
        expect_same(graph.run(c.text, c.params, Via::Write, false, options), want, expansions, what);
        if (!c.twin.empty()) {
          expect_same(graph.run(c.twin, c.params, Via::Own, false, options), want, expansions, what + ", twin");
        }
        return want;
      };
      const std::uint64_t total = graph.run(c.text, c.params).expansions;
      std::set<std::uint64_t> levels{0, 5, 20, 40, 60, 100, 400};
      for (const std::uint64_t most : levels) {
        ExecutionOptions rows;
        rows.max_intermediate_rows = most;
        alike(rows, false, fmt::format("intermediate rows {}", most));
      }
      if (total > 0) levels.insert({1, total / 2, total - 1, total});
      for (const std::uint64_t most : levels) {
        ExecutionOptions expansions;
        expansions.max_relationship_expansions = most;
        const Outcome out = alike(expansions, true, fmt::format("expansions {}", most));
        EXPECT_EQ(out.text.find("relationship expansion count") != std::string::npos, most < total)
            << "expansions " << most << " of " << total << ": " << out.text;
      }
    }
  }
}

// An existence test stopped at its first match counts the steps the general
// plan counts: the host is asked as often, every few hundred steps.
TEST(FastPaths, ExistenceTestsPollAlike) {
  const Graph graph(large_graphs().front());
  for (const std::string text : {
           "MATCH (a) WHERE (a)<--(:P) RETURN count(*) AS n",
           "MATCH (a:All) WHERE NOT EXISTS { (a)-[r:KNOWS]->(b:P:M) } RETURN count(*) AS n",
       }) {
    const auto asked = [&](bool general) {
      auto count = std::make_shared<std::uint64_t>(0);
      ExecutionOptions options;
      options.general_plans_only = general;
      options.interrupted = [count] {
        ++*count;
        return false;
      };
      EXPECT_TRUE(graph.run(text, {}, Via::Own, options).has_value());
      return *count;
    };
    EXPECT_TRUE(names(graph.plan(text, {}, false), "FirstMatchExpand")) << text;
    const std::uint64_t fast = asked(false);
    EXPECT_GT(fast, 10u) << text;
    EXPECT_EQ(fast, asked(true)) << text;
  }
}

// Whether a label is on every node is read in the statement's transaction:
// a node created or a label removed before it, uncommitted, counts (moved
// from exec_fast_count_test).
TEST(FastPaths, LabelOnEveryNodeReadInTheStatementsTransaction) {
  const Graph graph(GraphRecipe{"seed 15", 15, 40, {}});
  const auto store = &graph.store();
  const std::vector<std::string> changes = {
      "CREATE (x:P)-[:K]->(x)",
      "MATCH (x:M)-[:K]->() WITH x LIMIT 1 REMOVE x:All",
  };
  for (const auto& change : changes) {
    auto txn = store->begin_write();
    ASSERT_TRUE(txn.has_value());
    Executor executor(*store);
    const auto run = [&](const std::string& text, bool general = false) {
      ExecutionOptions options;
      options.general_plans_only = general;
      auto result = executor.execute_in_write_transaction_with_options(testing_statements::parse(text), *txn, options);
      if (!result) return result.error().message();
      return result->rows.empty() ? std::string() : row_text(result->rows.front());
    };
    const std::string before = run("MATCH (a:All)-[:K]->(b:All) RETURN count(*) AS n");
    ASSERT_EQ(before, run("MATCH ()-[:K]->() RETURN count(*) AS n"));
    run(change);
    for (const std::string text : {"MATCH (a:All)-[:K]->(b:All) RETURN count(*) AS n",
                                   "MATCH (a)<-[:K]-(b:All) RETURN count(*) AS n"}) {
      const std::string counted = run(text);
      EXPECT_EQ(counted, run(where_true(text))) << change << ": " << text;
      EXPECT_EQ(counted, run(text, true)) << change << ": " << text;
      EXPECT_NE(counted, run("MATCH ()-[:K]->() RETURN count(*) AS n")) << change << ": " << text;
    }
    ASSERT_TRUE(GraphStore::abort(std::move(*txn)).has_value());
  }
}

}  // namespace
}  // namespace lumora_query
