// Graph reads for matching: neighbour order and de-duplication, type-name
// resolution, the two per-statement caches, and scan predicates evaluated on
// stored relationship records.

#include <gtest/gtest.h>

#include "exec/run/executor_core.h"
#include "lumora_query/parse_antlr.h"
#include "support/memory_store.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::AdjEntry;
using lumora_graph::GraphStore;
using lumora_graph::NodeId;

// Builds a small graph of three nodes and three relationships in an in-memory store, then calls
// the executor's read helpers on it directly instead of running whole statements. SetUp commits
// the graph, so each test opens its own transaction and passes it to the helper together with the
// saved ids. Tests that go through ExecutorCore call begin_statement first; its flag marks the
// statement as read-only and decides whether a failed key lookup may be remembered. The scan test
// chains three steps: parse a predicate, resolve its property names to ids, then evaluate it on
// raw record bytes.
class ExecGraphAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    a_ = *GraphStore::create_node_in_txn(*txn, {"A"}, {{"k", PropertyValue(1)}});
    b_ = *GraphStore::create_node_in_txn(*txn, {"B"}, {});
    c_ = *GraphStore::create_node_in_txn(*txn, {}, {});
    // Creation order matters: the scan test lists its expectations as in_, out_, loop_. The three
    // differ in w (missing, 9, 2), so a predicate can tell them apart.
    in_ = *GraphStore::create_edge_in_txn(*txn, "T", c_, a_, {});                       // c -> a
    out_ = *GraphStore::create_edge_in_txn(*txn, "T", a_, b_, {{"w", PropertyValue(9)}});  // a -> b
    loop_ = *GraphStore::create_edge_in_txn(*txn, "U", a_, a_, {{"w", PropertyValue(2)}});
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  // Keeps the rows in the order they were returned, repeats included, so that a comparison checks
  // both order and de-duplication.
  std::vector<EdgeId> edges_of(NodeId node, ast::RelDirection direction, std::vector<std::string> types) {
    auto txn = store_->begin_read();
    auto rows = neighbors_for_direction(*txn, node, direction, types);
    EXPECT_TRUE(rows.has_value());
    std::vector<EdgeId> out;
    for (const AdjEntry& row : *rows) out.push_back(row.edge);
    return out;
  }

  std::optional<GraphStore> store_;
  NodeId a_ = 0, b_ = 0, c_ = 0;
  EdgeId in_ = 0, out_ = 0, loop_ = 0;
};

TEST_F(ExecGraphAccess, NeighbourOrderAndDeduplication) {
  using D = ast::RelDirection;
  // Outgoing before incoming; a self-loop once in an undirected pass.
  EXPECT_EQ(edges_of(a_, D::Either, {}), (std::vector<EdgeId>{out_, loop_, in_}));
  // The self-loop leaves a_ as well as entering it, so it counts as outgoing here.
  EXPECT_EQ(edges_of(a_, D::Right, {}), (std::vector<EdgeId>{out_, loop_}));
  // The loop also enters a_, but its type is U, so the T filter drops it.
  EXPECT_EQ(edges_of(a_, D::Left, {"T"}), (std::vector<EdgeId>{in_}));
  // Type passes in the order written; a repeated name lists nothing twice.
  EXPECT_EQ(edges_of(a_, D::Either, {"U", "T", "T"}), (std::vector<EdgeId>{loop_, out_, in_}));
  EXPECT_EQ(edges_of(a_, D::Either, {"NOPE"}), std::vector<EdgeId>{});
}

// The result has two layers: the outer one reports failure, the inner optional tells "no filter"
// (absent) from "a filter" (present, possibly empty).
TEST_F(ExecGraphAccess, TypeNamesResolveToKnownIdsOnly) {
  auto txn = store_->begin_read();
  auto none = resolve_type_ids(*txn, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());  // no filter
  auto some = resolve_type_ids(*txn, {"NOPE", "T"});
  ASSERT_TRUE(some.has_value() && some->has_value());
  EXPECT_EQ((*some)->size(), 1u);
  // Were this folded into "no filter", a pattern naming an unknown type would match relationships
  // of every type.
  auto empty = resolve_type_ids(*txn, {"NOPE"});
  ASSERT_TRUE(empty.has_value() && empty->has_value());
  EXPECT_TRUE((*empty)->empty());  // a filter that matches nothing
}

TEST_F(ExecGraphAccess, NodeCacheSharesOneRecordAndForgetsOnRequest) {
  auto txn = store_->begin_read();
  ExecutorCore core(*store_);
  core.begin_statement(true);
  auto first = core.nodes().get_node_cached(*txn, a_);
  auto second = core.nodes().get_node_cached(*txn, a_);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->get(), second->get());
  core.reads().uncache_node(a_);
  auto third = core.nodes().get_node_cached(*txn, a_);
  ASSERT_TRUE(third.has_value());
  // first still holds the old record while third is loaded, so the new one cannot reuse its
  // address and the pointers must differ.
  EXPECT_NE(first->get(), third->get());
  // The fixture makes no node 999. A missing node is a successful lookup holding a null pointer,
  // not an error.
  auto missing = core.nodes().get_node_cached(*txn, 999);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, nullptr);
}

// A writing statement can create a key it failed to find a moment earlier, so keeping the miss
// would hide its own write.
TEST_F(ExecGraphAccess, UnknownKeysAreRememberedOnlyInReadOnlyStatements) {
  auto writer = store_->begin_write();
  ASSERT_TRUE(writer.has_value());
  ExecutorCore core(*store_);
  core.begin_statement(false);
  auto before = core.nodes().prop_id_for(*writer, "fresh");
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(before->has_value());
  ASSERT_TRUE(GraphStore::set_node_prop_in_txn(*writer, b_, "fresh", PropertyValue(1)).has_value());
  auto after = core.nodes().prop_id_for(*writer, "fresh");  // the earlier miss was not kept
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->has_value());
  Row row{{"b", Binding{Binding::Node{b_}}}};
  // Reads through the same uncommitted transaction, so the value shows the new key is usable
  // before any commit.
  auto value = core.props().lookup_prop(*writer, ast::PropAccess{"b", "fresh"}, row);
  ASSERT_TRUE(value.has_value() && value->has_value());
  EXPECT_EQ(**value, PropertyValue(1));

  // Same core and transaction, now declared read-only. The write below goes straight to the store,
  // past the core, which exposes the remembered miss.
  core.begin_statement(true);
  EXPECT_TRUE(core.nodes().prop_id_for(*writer, "later").has_value());
  ASSERT_TRUE(GraphStore::set_node_prop_in_txn(*writer, b_, "later", PropertyValue(1)).has_value());
  auto cached_miss = core.nodes().prop_id_for(*writer, "later");
  ASSERT_TRUE(cached_miss.has_value());
  EXPECT_FALSE(cached_miss->has_value());
  ASSERT_TRUE(GraphStore::abort(std::move(*writer)).has_value());
}

TEST_F(ExecGraphAccess, ShortestPathEndpointsMustBeBoundNodes) {
  // r is bound, but to a relationship, and nope is not bound at all; both must give the same
  // error.
  Row row{{"a", Binding{Binding::Node{a_}}}, {"r", Binding{Binding::Edge{out_}}}};
  EXPECT_EQ(*require_bound_node(row, "a"), a_);
  for (const char* var : {"r", "nope"}) {
    auto bad = require_bound_node(row, var);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(),
              fmt::format("unbound variable: '{}' must already be bound to a node before shortestPath() — match it "
                          "in a preceding MATCH",
                          var));
  }
}

TEST_F(ExecGraphAccess, ScanPredicatesReadStoredRecords) {
  auto txn = store_->begin_read();
  ExecutorCore core(*store_);
  core.begin_statement(true);
  lumora_graph::EdgeScanCursor cursor;
  // A chunk of 16 exceeds the three stored relationships, so one call returns them all.
  auto records = cursor.next_chunk(*txn, 16);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 3u);

  // Returns the predicate by value, because the parsed statement it comes from ends with the
  // lambda.
  const auto where = [](const std::string& text) {
    auto statement = parse_antlr("MATCH ()-[r]->() WHERE " + text + " RETURN r");
    EXPECT_TRUE(statement.has_value());
    const auto& clause = std::get<ast::Statement::Match>(statement->node).clauses.front();
    return *std::get<ast::QueryClause::Match>(clause.node).part.where_clause;
  };
  struct Case {
    std::string predicate;
    std::vector<bool> keeps;  // per relationship, in id order: in_, out_, loop_
  };
  // With w missing, 9 and 2, "r.w > 5" keeps just out_. A comparison with a missing value rejects
  // the record, which is why "r.w < 5" drops in_ and the unknown key nope keeps nothing.
  const Case cases[] = {
      {"r.w > 5 AND r.w IS NOT NULL", {false, true, false}},
      {"r.w IS NULL", {true, false, false}},
      {"r.w < 5", {false, false, true}},
      {"r.nope = 1", {false, false, false}},
  };
  for (const Case& c : cases) {
    const ast::Expr predicate = where(c.predicate);
    std::unordered_map<std::string, std::optional<std::uint32_t>> ids;
    // Must run before evaluation: eval_scan_predicate gets no transaction, just the bytes and this
    // map of names to ids.
    ASSERT_TRUE(core.nodes().collect_scan_prop_ids(*txn, predicate, ids).has_value()) << c.predicate;
    std::vector<bool> keeps;
    for (const auto& [id, bytes] : *records) {
      auto keep = eval_scan_predicate(bytes, predicate, ids);
      ASSERT_TRUE(keep.has_value()) << c.predicate;
      keeps.push_back(*keep);
    }
    EXPECT_EQ(keeps, c.keeps) << c.predicate;
  }
  std::unordered_map<std::string, std::optional<std::uint32_t>> ids;
  // An OR is refused while ids are being collected, before any record is evaluated.
  auto refused = core.nodes().collect_scan_prop_ids(*txn, where("r.w = 1 OR r.w = 2"), ids);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with(
      "semantic error: internal: non-scan-evaluable predicate reached EdgeTypeScan: Or"));

  const std::optional<std::string> label_a = "A", label_b = "B";
  EXPECT_EQ(core.nodes().scan_endpoints_pass(*txn, a_, b_, label_a, label_b), true);
  // c_ has no labels, so requiring A at the first endpoint fails.
  EXPECT_EQ(core.nodes().scan_endpoints_pass(*txn, c_, a_, label_a, std::nullopt), false);
  // With no label required, even ids that belong to no node pass.
  EXPECT_EQ(core.nodes().scan_endpoints_pass(*txn, 999, 998, std::nullopt, std::nullopt), true);
}

}  // namespace
}  // namespace lumora_query::exec
