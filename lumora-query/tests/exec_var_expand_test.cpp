// Variable-length expansion over small graphs: trail order, relationship
// uniqueness, the default depth cap, inline relationship properties, limits,
// and the check of a relationship list bound before the pattern.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "exec/read/var_expand.h"
#include "support/scratch_graph.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using D = ast::RelDirection;

// Calls the expansion directly with a hand-built operator and input row, so no parser or planner
// takes part and each field can be set by itself.
class VarExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new core needs begin_statement before use, so the two calls stay together; fresh() reaches
    // both through SetUp.
    core_.emplace(graph_.store());
    core_->begin_statement(false);
  }
  // An empty graph again.
  void fresh() {
    // The core was built over the store inside graph_, so it has to go before the graph is
    // replaced.
    core_.reset();
    graph_.reset();
    SetUp();
  }

  NodeId node() { return graph_.node(); }
  EdgeId edge(NodeId from, NodeId to, std::string type = "R", lumora_graph::PropertyMap props = {}) {
    return graph_.edge(from, to, std::move(type), std::move(props));
  }
  std::vector<NodeId> chain(std::size_t nodes) {
    std::vector<NodeId> ids;
    for (std::size_t i = 0; i < nodes; ++i) ids.push_back(node());
    // A chain of n nodes gets n - 1 relationships, each to the next node; for zero nodes the test
    // i + 1 < nodes is false at once.
    for (std::size_t i = 0; i + 1 < nodes; ++i) edge(ids[i], ids[i + 1]);
    return ids;
  }

  static ir::VarExpand op(D direction, std::uint32_t min, std::optional<std::uint32_t> max) {
    // The tests read results under these names: "b" for the node reached, "__anon0" for the trail
    // as a path and "r" for the relationships as a list.
    ir::VarExpand v{ir::Seed{"a"}, "a", "b", {}, direction, min, max, {}, {}, {}, "__anon0", std::nullopt, "r"};
    return v;
  }

  Result<std::vector<Row>> expand(const ir::VarExpand& v, Row input, ExecutionOptions options = {}) {
    // The guard is new for each call, so expansions_ holds the count of the latest expansion
    // alone, recorded whether it succeeded or failed.
    ExecutionGuard guard(options, std::nullopt);
    auto rows = expand_variable_row(core_->eval(), graph_.txn(), input, v, guard);
    expansions_ = guard.relationship_expansions();
    return rows;
  }

  static std::vector<NodeId> reached(const std::vector<Row>& rows) {
    std::vector<NodeId> out;
    for (const Row& row : rows) out.push_back(row.at("b").get<Binding::Node>().id);
    return out;
  }
  static std::vector<EdgeId> trail_edges(const Row& row) {
    std::vector<EdgeId> out;
    // The trail mixes relationships with the nodes reached; keeping just the relationships, in
    // walking order, gives a sequence of ids to compare.
    for (const auto& e : row.at("__anon0").get<Binding::Path>().elements) {
      if (const auto* edge = std::get_if<PathBinding::Edge>(&e.element)) out.push_back(edge->id);
    }
    return out;
  }
  static Row at(NodeId id) { return Row{{"a", Binding{Binding::Node{id}}}}; }

  // Declared before core_ so that it is destroyed after it, since the core works on this graph's
  // store.
  testing::ScratchGraph graph_;
  std::optional<ExecutorCore> core_;
  std::uint64_t expansions_ = 0;
};

const std::string kCapText =
    "query resource limit exceeded: variable-length traversal exceeded the safety depth cap (30 hops) — likely a "
    "cyclic graph or unexpectedly large fanout; narrow the pattern or add an explicit upper bound (e.g. *0..10)";

TEST_F(VarExpandTest, DefaultCapFailsOnlyWhenLevelThirtyFindsATrail) {
  struct Case {
    std::size_t nodes;
    std::optional<std::uint32_t> max;
    std::optional<std::size_t> rows;  // none: the cap error
  };
  // With 31 nodes and no maximum a trail of 30 hops exists, and finding it is the error. With 45
  // nodes and a maximum of 40, the expansion goes past 30 and stops at 40 rows without an error.
  for (const Case& c : {Case{30, std::nullopt, 29}, Case{31, std::nullopt, std::nullopt}, Case{31, 30, 30},
                        Case{31, 40, 30}, Case{45, 40, 40}}) {
    fresh();
    const auto ids = chain(c.nodes);
    auto rows = expand(op(D::Right, 1, c.max), at(ids.front()));
    if (c.rows) {
      ASSERT_TRUE(rows.has_value()) << rows.error().message();
      EXPECT_EQ(rows->size(), *c.rows) << c.nodes;
      // The k-th row of a chain ends k hops from the start, so 29 rows must end at ids[29].
      EXPECT_EQ(reached(*rows).back(), ids[*c.rows]);
    } else {
      ASSERT_FALSE(rows.has_value());
      EXPECT_EQ(rows.error().message(), kCapText);
    }
  }
}

TEST_F(VarExpandTest, TrailsComeByLengthThenCreationOrderAndNeverReuseARelationship) {
  const NodeId a = node(), b = node(), c = node();
  const EdgeId ab = edge(a, b), bc = edge(b, c), ca = edge(c, a);
  // The triangle has three relationships, so no trail is longer than 3. The unbounded run
  // therefore ends by itself, well below the cap, with the same rows as the bounded one.
  for (const auto max : {std::optional<std::uint32_t>(3), std::optional<std::uint32_t>()}) {
    auto rows = expand(op(D::Right, 1, max), at(a));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(reached(*rows), (std::vector<NodeId>{b, c, a}));  // the cycle back to a is reported
    EXPECT_EQ(trail_edges(rows->back()), (std::vector<EdgeId>{ab, bc, ca}));
  }
  // Undirected: every trail of the triangle from a, level by level, outgoing
  // neighbours before incoming ones.
  auto both = expand(op(D::Either, 1, std::nullopt), at(a));
  ASSERT_TRUE(both.has_value());
  // Level one goes to b over ab and to c over ca backwards. Level two continues from b to c and
  // from c to b over bc. Level three closes both trails at a.
  EXPECT_EQ(reached(*both), (std::vector<NodeId>{b, c, c, b, a, a}));
  // Each node has two adjacency entries: one trail is extended at the first level and two at each
  // of the next three. The last level finds nothing but used relationships and still adds 4, for
  // 14 in all.
  EXPECT_EQ(expansions_, 2u + 4u + 4u + 4u);  // every adjacency entry counts, rejected ones included
}

TEST_F(VarExpandTest, BindingsOfZeroLengthAndLongerTrails) {
  const NodeId a = node(), b = node();
  const EdgeId ab = edge(a, b);
  auto v = op(D::Either, 0, 2);
  // Asks for the same trail under a name of its own, which is read back below as a path.
  v.path_segment_var = "seg";
  auto rows = expand(v, at(a));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);  // a single relationship is not walked back
  const Row& zero = rows->front();
  EXPECT_EQ(zero.at("b").get<Binding::Node>().id, a);
  EXPECT_TRUE(zero.at("r").get<Binding::List>().items.empty());
  EXPECT_TRUE(zero.at("seg").get<Binding::Path>().elements.empty());
  const Row& one = rows->back();
  const auto& list = one.at("r").get<Binding::List>().items;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().get_if<lumora_graph::Edge>()->id, ab);
  // The segment leaves out its start node: it begins with the relationship and ends with the node
  // reached.
  EXPECT_EQ(one.at("seg").get<Binding::Path>().elements,
            (std::vector<PathBinding>{{PathBinding::Edge{ab}}, {PathBinding::Node{b}}}));

  auto none = expand(op(D::Right, 0, 0), at(b));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(reached(*none), std::vector<NodeId>{b});
  // A minimum above the maximum is an empty range, giving no rows and no error.
  auto inverted = expand(op(D::Right, 3, 2), at(a));
  ASSERT_TRUE(inverted.has_value());
  EXPECT_TRUE(inverted->empty());
}

TEST_F(VarExpandTest, RelationshipsMatchedElsewhereInTheClauseAreExcluded) {
  const NodeId a = node(), b = node(), c = node();
  const EdgeId ab = edge(a, b), bc = edge(b, c);
  auto v = op(D::Either, 1, 2);
  // The name "unbound" has no entry in the row and is passed over. With ab taken by r1, a has no
  // relationship left to follow.
  v.prior_edge_vars = {"r1", "unbound"};
  Row input = at(a);
  input.emplace("r1", Binding{Binding::Edge{ab}});
  auto rows = expand(v, input);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());

  auto w = op(D::Either, 1, 2);
  // These names are bound to whole paths, and each relationship inside counts as used. From b that
  // excludes bc and leaves ab, walked backwards to a.
  w.prior_edge_set_vars = {"__anon9"};
  Row from_b = at(b);
  from_b.emplace("__anon9", Binding{Binding::Path{{{PathBinding::Edge{bc}}, {PathBinding::Node{c}}}}});
  auto only_a = expand(w, from_b);
  ASSERT_TRUE(only_a.has_value());
  EXPECT_EQ(reached(*only_a), std::vector<NodeId>{a});
}

TEST_F(VarExpandTest, InlinePropertiesCompareStoredValuesExactly) {
  const NodeId a = node(), b = node(), c = node(), d = node();
  edge(a, b, "R", {{"w", PropertyValue(1)}});
  edge(a, c, "R", {{"w", PropertyValue(1.0)}});
  edge(a, d, "R", {});
  edge(b, d, "R", {{"w", PropertyValue(1)}});
  auto v = op(D::Right, 1, 2);
  v.rel_props.emplace_back("w", ast::ReturnExpr(ast::ReturnExpr::Lit{ast::Literal(ast::Literal::Int{1})}));
  auto rows = expand(v, at(a));
  ASSERT_TRUE(rows.has_value());
  // The first hop accepts b alone: the float 1.0 and the missing property both fail against the
  // integer 1. The second hop then reaches d through b, where w is 1 again.
  EXPECT_EQ(reached(*rows), (std::vector<NodeId>{b, d}));
}

TEST_F(VarExpandTest, SourceAndLimitFailures) {
  const NodeId a = node();
  for (int i = 0; i < 3; ++i) edge(a, node());

  // A null source means nothing matched earlier and gives no rows, while a missing variable, or
  // one bound to a relationship, is reported as unbound.
  auto null_source = expand(op(D::Right, 1, 2), Row{{"a", Binding::null()}});
  ASSERT_TRUE(null_source.has_value());
  EXPECT_TRUE(null_source->empty());
  for (Row bad : {Row{}, Row{{"a", Binding{Binding::Edge{1}}}}}) {
    auto rows = expand(op(D::Right, 1, 2), bad);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().message(), "unbound variable: a");
  }

  ExecutionOptions two_rows;
  // The three neighbours of a would be three rows, so the third one breaks the limit of 2. The hop
  // limit below trips on the same three neighbours, but counts adjacency entries instead of rows.
  two_rows.max_intermediate_rows = 2;
  auto wide = expand(op(D::Right, 1, 2), at(a), two_rows);
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().message(), "query resource limit exceeded: intermediate row count 3 exceeds configured maximum 2");

  ExecutionOptions two_hops;
  two_hops.max_relationship_expansions = 2;
  auto counted = expand(op(D::Right, 1, 2), at(a), two_hops);
  ASSERT_FALSE(counted.has_value());
  EXPECT_EQ(counted.error().message(),
            "query resource limit exceeded: relationship expansion count 3 exceeds configured maximum 2");
}

TEST_F(VarExpandTest, BoundRelationshipListMustWalkFromTheSource) {
  const NodeId a = node(), b = node(), c = node();
  const EdgeId ab = edge(a, b, "R"), cb = edge(c, b, "S");
  // Reads the relationship through the graph's open transaction; the id must exist, as both the
  // result and the optional inside it are dereferenced unchecked.
  const auto edge_value = [&](EdgeId id) { return Value(**GraphStore::get_edge_in_txn(graph_.txn(), id)); };
  struct Case {
    std::vector<EdgeId> list;
    D direction;
    std::vector<std::string> types;
    std::uint32_t min;
    std::optional<std::uint32_t> max;
    // None means that the list does not fit the pattern, which is a missing row and not an error.
    std::optional<NodeId> reached;
  };
  // Undirected, ab then cb walks a, b, c. The walk is refused when a relationship does not
  // continue from the current node, when its type is not among those listed, or when the length is
  // out of range: two relationships fail a minimum of 3. An empty list with 0..0 stays at a.
  const std::vector<Case> cases = {
      {{ab, cb}, D::Either, {}, 2, 2, c},
      {{ab, cb}, D::Right, {}, 1, 3, std::nullopt},  // cb does not start at b
      {{ab, cb}, D::Either, {"R"}, 1, 3, std::nullopt},
      {{ab, cb}, D::Either, {"S", "R"}, 1, std::nullopt, c},
      {{ab, cb}, D::Either, {}, 3, std::nullopt, std::nullopt},
      {{ab}, D::Left, {}, 1, 1, std::nullopt},
      {{}, D::Right, {}, 0, 0, a},
  };
  // From here to the end of the loop, c is the case and hides the node of that name.
  for (const Case& c : cases) {
    ValueList items;
    for (EdgeId id : c.list) items.push_back(edge_value(id));
    Row row = at(a);
    row.emplace("rs", Binding{Binding::List{items}});
    const ir::MatchRelList m{ir::Seed{"a"}, "a", "b", "rs", c.types, c.direction, c.min, c.max};
    auto matched = match_bound_rel_list_row(row, m);
    ASSERT_TRUE(matched.has_value());
    ASSERT_EQ(matched->has_value(), c.reached.has_value());
    if (c.reached) {
      EXPECT_EQ(((*matched)->at("b")).get<Binding::Node>().id, *c.reached);
    }
  }

  // The remaining checks separate three bad inputs: a scalar inside the list is a type error, a
  // null list is merely no match, and a name absent from the row is unbound.
  const ir::MatchRelList m{ir::Seed{"a"}, "a", "b", "rs", {}, D::Either, 1, std::nullopt};
  Row wrong = at(a);
  wrong.emplace("rs", Binding{Binding::List{{edge_value(ab), Value(PropertyValue(5))}}});
  auto refused = match_bound_rel_list_row(wrong, m);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "type error: 'rs' must be a list of relationships, found Property(Int(5)) in it");
  Row null_list = at(a);
  null_list.emplace("rs", Binding::null());
  EXPECT_FALSE(match_bound_rel_list_row(null_list, m)->has_value());
  auto unbound = match_bound_rel_list_row(at(a), m);
  ASSERT_FALSE(unbound.has_value());
  EXPECT_EQ(unbound.error().message(), "unbound variable: rs");
}

}  // namespace
}  // namespace lumora_query::exec
