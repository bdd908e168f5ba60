// Traversal statements end to end: variable-length patterns, shortestPath,
// UNION, and CALL with YIELD ... WHERE.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

// Nodes by their `name` (else #id), relationships by type, paths as their
// node names and lengths; stored and literal scalars plainly.
std::string render(const Value& value) {
  // Null has to return here. The lines after the kind checks take whatever is left for a scalar
  // and dereference its Literal when nothing is stored, so a value that is neither must not reach
  // them.
  if (value.is_null()) return "null";
  const auto node_text = [](const lumora_graph::Node& n) {
    const auto name = n.props.find("name");
    // A `name` that is present but not a string is passed over, and the node prints by its id, for
    // example "#4".
    if (name != n.props.end() && name->second.is<std::string>()) return *name->second.get_if<std::string>();
    return fmt::format("#{}", n.id);
  };
  if (const auto* n = value.get_if<lumora_graph::Node>()) return node_text(*n);
  if (const auto* e = value.get_if<lumora_graph::Edge>()) return ":" + e->label;
  if (const auto* list = value.get_if<ValueList>()) {
    std::vector<std::string> parts;
    for (const auto& item : *list) parts.push_back(render(item));
    return fmt::format("[{}]", fmt::join(parts, ","));
  }
  if (const auto* path = value.get_if<Path>()) {
    std::vector<std::string> parts;
    // Relationships are skipped, so "<a-b-c>" stands for a path of two hops and says nothing of
    // their types or directions.
    for (const auto& element : *path) {
      if (const auto* n = std::get_if<lumora_graph::Node>(&element)) parts.push_back(node_text(*n));
    }
    return fmt::format("<{}>", fmt::join(parts, "-"));
  }
  const PropertyValue stored = value.stored() ? *value.stored() : literal_to_value(*value.get_if<Literal>());
  if (const auto* s = stored.get_if<std::string>()) return *s;
  if (const auto* i = stored.get_if<std::int64_t>()) return fmt::format("{}", *i);
  if (const auto* b = stored.get_if<bool>()) return *b ? "true" : "false";
  return debug_text(stored);
}

// Holds one in-memory graph and turns a statement's outcome, rows or failure, into a string, so a
// table of text pairs can state both kinds of result.
class TraversalStatements : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // The depth cap test also calls this between its cases. Without it the chains would pile up in
  // one graph and several nodes would be named n0, giving the MATCH more than one start.
  void reset() {
    store_.reset();
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
  }

  // A parse failure comes back in the same error type as an execution failure, so callers need one
  // check. The Executor is new for each call, so only the store carries anything from one
  // statement to the next.
  std::expected<QueryResult, QueryError> execute(const std::string& text, const ExecutionOptions& options = {}) {
    auto statement = parse_antlr(text);
    if (!statement) return std::unexpected(statement.error());
    Executor executor(*store_);
    return executor.execute_with_options(*statement, options);
  }

  // "col,col | v v | v v", or the error's message.
  std::string run(const std::string& text, const ExecutionOptions& options = {}) {
    auto result = execute(text, options);
    if (!result) return result.error().message();
    // The header is printed even without rows, so an empty result is the column list alone: "x"
    // with no bar after it.
    std::string out = fmt::format("{}", fmt::join(result->columns, ","));
    for (const auto& row : result->rows) {
      std::vector<std::string> cells;
      for (const auto& value : row) cells.push_back(render(value));
      out += " | " + fmt::format("{}", fmt::join(cells, " "));
    }
    return out;
  }

  void write(const std::string& text) {
    auto result = execute(text);
    // The message reads result.error() only when the assertion fails, which is exactly when there
    // is an error to read.
    ASSERT_TRUE(result.has_value()) << text << ": " << result.error().message();
  }

  // A graph built directly through the store, returning the node ids.
  std::vector<lumora_graph::NodeId> nodes(int count, const std::vector<std::string>& labels = {}) {
    auto txn = store_->begin_write();
    std::vector<lumora_graph::NodeId> ids;
    for (int i = 0; i < count; ++i) {
      // Names count from n0 and ids are pushed in creation order, so ids[i] is the node named n
      // followed by i. The chain test depends on that to find its start.
      ids.push_back(*GraphStore::create_node_in_txn(*txn, labels, {{"name", PropertyValue(fmt::format("n{}", i))}}));
    }
    // The nodes are committed here because edges() opens a write transaction of its own and has to
    // find them.
    EXPECT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
    return ids;
  }
  void edges(const std::vector<std::pair<lumora_graph::NodeId, lumora_graph::NodeId>>& pairs,
             const std::string& type = "R") {
    auto txn = store_->begin_write();
    for (const auto& [a, b] : pairs) EXPECT_TRUE(GraphStore::create_edge_in_txn(*txn, type, a, b, {}).has_value());
    EXPECT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  std::optional<GraphStore> store_;
};

const std::string kCap =
    "query resource limit exceeded: variable-length traversal exceeded the safety depth cap (30 hops) — likely a "
    "cyclic graph or unexpectedly large fanout; narrow the pattern or add an explicit upper bound (e.g. *0..10)";

TEST_F(TraversalStatements, VariableLengthChainsAndTheDepthCap) {
  struct Case {
    int nodes;
    std::string pattern;
    std::string expected;
  };
  // A chain of 30 nodes has 29 hops, so an unbounded pattern returns 29 rows. One node more makes
  // a trail of 30 hops, and the unbounded pattern then fails instead of returning a shortened
  // result. An explicit bound, even one above 30, lifts the cap. A range of 0..0 yields just the
  // start node.
  for (const Case& c : {Case{30, "[*]", "29"}, Case{31, "[*]", kCap}, Case{31, "[*1..30]", "30"},
                        Case{31, "[*1..40]", "30"}, Case{3, "[r*0..0]", "1"}}) {
    reset();
    std::vector<std::pair<lumora_graph::NodeId, lumora_graph::NodeId>> chain;
    const auto ids = nodes(c.nodes);
    // Comparing i + 1 with the size avoids size() - 1, which would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) chain.emplace_back(ids[i], ids[i + 1]);
    edges(chain);
    auto result = execute("MATCH (a {name: 'n0'})-" + c.pattern + "->(b) RETURN b");
    EXPECT_EQ(result ? fmt::format("{}", result->rows.size()) : result.error().message(), c.expected) << c.pattern;
  }
}

TEST_F(TraversalStatements, VariableLengthTable) {
  // The middle relationship carries 1.0 where the others carry 1. The inline {w: 1} pattern below
  // depends on it: the trail stops at b because the float does not match the integer.
  write("CREATE (a {name: 'a'})-[:R {w: 1}]->(b {name: 'b'})-[:R {w: 1.0}]->(c {name: 'c'})-[:R {w: 1}]->(a)");
  // From a, the cycle gives b, c and a, then stops, since no relationship is used twice in a
  // trail. When rs is already a list, the second pattern follows that list and ends at c. A null
  // start node gives no rows, which leaves the header alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MATCH (a {name: 'a'})-[*1..3]->(x) RETURN x.name AS x", "x | b | c | a"},
      {"MATCH (a {name: 'a'})-[*1..]->(x) RETURN x.name AS x", "x | b | c | a"},
      {"MATCH (a {name: 'a'})-[*1..2 {w: 1}]->(x) RETURN x.name AS x", "x | b"},
      {"MATCH (a {name: 'a'})-[r1]->(b)-[*1..2]->(c) RETURN c.name AS c", "c | c | a"},
      {"MATCH (a {name: 'a'})-[rs*0..1]->(x) RETURN x.name AS x, size(rs) AS k", "x,k | a 0 | b 1"},
      {"MATCH (a {name: 'a'})-[rs*2]->(x) MATCH (a)-[rs*2]->(y) RETURN y.name AS y", "y | c"},
      {"OPTIONAL MATCH (z {name: 'none'}) MATCH (z)-[*1..2]->(x) RETURN x", "x"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(TraversalStatements, ShortestPathTable) {
  write("CREATE (a {name: 'a'})-[:R]->(b {name: 'b'})-[:R]->(c {name: 'c'})-[:R]->(a), (d {name: 'd'})");
  // Undirected, c is one hop from a over the relationship c to a; directed, it takes two. A
  // minimum of 2 rules out the direct hop to b and forces a-c-b. From a back to itself the answer
  // is 0 hops when zero is allowed and 3 otherwise. Without a path, MATCH drops the row while
  // OPTIONAL MATCH keeps it with null. A null endpoint is an error, not a missing row.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MATCH (a {name: 'a'}), (b {name: 'c'}) MATCH p = shortestPath((a)-[*]-(b)) RETURN p", "p | <a-c>"},
      {"MATCH (a {name: 'a'}), (b {name: 'c'}) MATCH p = shortestPath((a)-[*]->(b)) RETURN p", "p | <a-b-c>"},
      {"MATCH (a {name: 'a'}), (b {name: 'b'}) MATCH p = shortestPath((a)-[*2..5]-(b)) RETURN p", "p | <a-c-b>"},
      {"MATCH (a {name: 'a'}) MATCH p = shortestPath((a)-[*0..]-(a)) RETURN length(p) AS n", "n | 0"},
      {"MATCH (a {name: 'a'}) MATCH p = shortestPath((a)-[*]->(a)) RETURN length(p) AS n", "n | 3"},
      {"MATCH (a {name: 'a'}), (d {name: 'd'}) MATCH p = shortestPath((a)-[*]-(d)) RETURN p", "p"},
      {"MATCH (a {name: 'a'}), (d {name: 'd'}) OPTIONAL MATCH p = shortestPath((a)-[*]-(d)) RETURN p", "p | null"},
      {"MATCH (a {name: 'a'}), (d) MATCH shortestPath((a)-[*1..1]-(d)) RETURN d.name AS d", "d | b | c"},
      {"MATCH (a {name: 'a'}), (b) MATCH p = shortestPath((a)-[*]->(b)) WHERE length(p) > 1 RETURN b.name AS b",
       "b | a | c"},
      {"OPTIONAL MATCH (a {name: 'none'}) MATCH (b {name: 'b'}) MATCH p = shortestPath((a)-[*]-(b)) RETURN p",
       "unbound variable: 'a' must already be bound to a node before shortestPath() — match it in a preceding "
       "MATCH"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(TraversalStatements, UnionTable) {
  // The A nodes hold 1, 2, 2 and the B nodes 2, 3, so there are repeats both within one part and
  // across the two.
  write("CREATE (:A {v: 1}), (:A {v: 2}), (:A {v: 2}), (:B {v: 2}), (:B {v: 3})");
  ExecutionOptions three;
  // Either B part alone has two rows and fits within 3. It is the four rows of the UNION ALL
  // together that break the limit.
  three.max_intermediate_rows = 3;
  ExecutionOptions one_result;
  one_result.max_result_rows = 1;
  ExecutionOptions two_results;
  // De-duplication leaves 1, 2 and 3, one more than this allows.
  two_results.max_result_rows = 2;
  const ExecutionOptions none;
  struct Case {
    std::string text;
    // Points at one of the locals above, which therefore have to outlive the table.
    const ExecutionOptions* options;
    std::string expected;
  };
  // Columns must agree in name and in order, so swapping v and w is refused. SKIP and LIMIT belong
  // to the part they follow: the B part is cut to 3 while the A part keeps its three rows.
  const std::vector<Case> cases = {
      {"MATCH (a:A) RETURN a.v AS v UNION MATCH (b:B) RETURN b.v AS v", &none, "v | 1 | 2 | 3"},
      {"MATCH (a:A) RETURN a.v AS v UNION ALL MATCH (b:B) RETURN b.v AS v", &none, "v | 1 | 2 | 2 | 2 | 3"},
      {"MATCH (a:A) RETURN a.v AS v UNION MATCH (b:B) RETURN b.v AS w", &none,
       R"(semantic error: UNION requires every part to return the same columns -- got ["v"] and ["w"])"},
      {"MATCH (a:A) RETURN a.v AS v, 1 AS w UNION MATCH (b:B) RETURN 1 AS w, b.v AS v", &none,
       R"(semantic error: UNION requires every part to return the same columns -- got ["v", "w"] and ["w", "v"])"},
      {"MATCH (a:A) RETURN a.v AS v UNION ALL MATCH (b:B) RETURN b.v AS v SKIP 1 LIMIT 1", &none,
       "v | 1 | 2 | 2 | 3"},
      {"MATCH (a:B) RETURN a.v AS v UNION ALL MATCH (b:B) RETURN b.v AS v", &three,
       "query resource limit exceeded: intermediate row count 4 exceeds configured maximum 3"},
      // The result-row maximum holds for the combined rows after de-duplication.
      {"MATCH (a:A) WHERE a.v = 2 RETURN a.v AS v UNION MATCH (b:B) WHERE b.v = 2 RETURN b.v AS v", &one_result,
       "v | 2"},
      {"MATCH (a:A) RETURN a.v AS v UNION MATCH (b:B) RETURN b.v AS v", &two_results,
       "query resource limit exceeded: result row count 3 exceeds configured maximum 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, *c.options), c.expected) << c.text;
}

TEST_F(TraversalStatements, CallYieldWhere) {
  write("CREATE (:A), (:B), (:B)");
  // The filter sees the YIELD alias: A has count 1 and is dropped, B has count 2 and stays.
  EXPECT_EQ(run("CALL db.labels() YIELD label, count AS n WHERE n > 1"), "label,n | B 2");
  EXPECT_EQ(run("CALL db.labels() YIELD label WHERE label STARTS WITH 'Z'"), "label");
}

}  // namespace
}  // namespace lumora_query
