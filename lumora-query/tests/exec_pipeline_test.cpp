// The row pipeline and its leaves, driven directly with hand-built plans and
// input rows: order and replay over several input rows, fetch bounds, chunked
// scans, the counting wrapper and the Expand source rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "exec/run/clause_streams.h"
#include "exec/run/executor_core.h"
#include "support/memory_store.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;

class ExecPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    for (int i = 0; i < 5; ++i) five_.push_back(*GraphStore::create_node_in_txn(*txn, {"Five"}, {}));
    for (int i = 0; i < 3; ++i) three_.push_back(*GraphStore::create_node_in_txn(*txn, {"Three"}, {}));
    hub_ = *GraphStore::create_node_in_txn(*txn, {"Hub"}, {});
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(GraphStore::create_node_in_txn(*txn, {"Six"}, {{"k", PropertyValue(1)}}));
    ASSERT_TRUE(GraphStore::create_index_in_txn(*txn, "Six", "k", false));
    // 600 nodes with an indexed value and 600 relationships: more than one 512-chunk each.
    for (int i = 0; i < 600; ++i) {
      const auto leaf = *GraphStore::create_node_in_txn(*txn, {"Leaf"}, {{"v", PropertyValue(i % 7)}});
      leaves_.push_back(leaf);
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "TO", hub_, leaf, {{"w", PropertyValue(i)}}));
    }
    ASSERT_TRUE(GraphStore::create_index_in_txn(*txn, "Leaf", "v", false));
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
    auto read = store_->begin_read();
    ASSERT_TRUE(read.has_value());
    read_.emplace(std::move(*read));
    core_.emplace(*store_);
  }

  // Every row result of the plan over `input`, rendered: "x=Node(3) y=..." per
  // row (the named variables only), or "error: ..." as the last line.
  std::vector<std::string> pull(const ir::LogicalPlan& plan, const std::vector<Row>& input,
                                const std::vector<std::string>& vars, std::optional<std::uint64_t> budget = {}) {
    ExecutionGuard guard(options_, std::nullopt);
    auto stream = core_->stream_plan(*read_, plan, input, guard, budget);
    std::vector<std::string> out;
    while (auto item = stream->next()) {
      if (!*item) {
        out.push_back("error: " + item->error().message());
        EXPECT_FALSE(stream->next().has_value()) << "a counted stream ends after its error";
        break;
      }
      out.push_back(render(**item, vars));
    }
    return out;
  }

  // How pull_by takes the rows: as next() hands them over, as lend() lends
  // them, or the two in turn on one stream.
  enum class Pulls { Next, Lend, Alternate };

  // pull's rows, taken as `how` says.
  std::vector<std::string> pull_by(Pulls how, const ir::LogicalPlan& plan, const std::vector<Row>& input,
                                   const std::vector<std::string>& vars) {
    ExecutionGuard guard(options_, std::nullopt);
    auto stream = core_->stream_plan(*read_, plan, input, guard, std::nullopt);
    std::vector<std::string> out;
    for (bool lend = how == Pulls::Lend;; lend = how == Pulls::Alternate ? !lend : lend) {
      std::optional<QueryError> failed;
      if (lend) {
        if (const Row* row = stream->lend(failed)) {
          out.push_back(render(*row, vars));
          continue;
        }
      } else if (auto item = stream->next()) {
        if (*item) {
          out.push_back(render(**item, vars));
          continue;
        }
        failed = std::move(item->error());
      }
      if (!failed) break;
      out.push_back("error: " + failed->message());
      std::optional<QueryError> again;
      EXPECT_EQ(stream->lend(again), nullptr) << "a counted stream ends after its error";
      EXPECT_FALSE(again.has_value());
      break;
    }
    return out;
  }

  // The named variables of a row as pull renders them.
  static std::string render(const Row& row, const std::vector<std::string>& vars) {
    std::string line;
    for (const auto& var : vars) {
      const auto it = row.find(var);
      line += fmt::format("{}{}={}", line.empty() ? "" : " ", var,
                          it == row.end() ? std::string("-") : debug_text(it->second));
    }
    return line;
  }

  // What a Filter of `predicate` must pass on: the rows eval_expr keeps, as pull renders them.
  std::vector<std::string> kept_by_eval(const ast::Expr& predicate, const std::vector<Row>& input,
                                        const std::vector<std::string>& vars) {
    ExecutionGuard guard(options_, std::nullopt);
    std::vector<std::string> want;
    for (const Row& r : input) {
      auto keep = core_->eval().eval_expr(*read_, predicate, r, guard);
      if (!keep) {
        want.push_back("error: " + keep.error().message());
        break;
      }
      if (*keep == true) want.push_back(render(r, vars));
    }
    return want;
  }

  static Row row_with(const std::string& var, Binding binding) {
    Row row;
    row.emplace(var, std::move(binding));
    return row;
  }

  std::optional<GraphStore> store_;
  std::optional<tarn::ReadTransaction> read_;
  std::optional<ExecutorCore> core_;
  ExecutionOptions options_;
  std::vector<NodeId> five_, three_;
  std::vector<NodeId> leaves_;  // the Leaf with v = i % 7 at index i
  NodeId hub_ = 0;
};

TEST_F(ExecPipeline, NoInputRowsReadNothing) {
  core_.emplace(*store_);
  const ir::LogicalPlan plans[] = {
      ir::AllNodesScan{"n"},
      ir::NodeByLabelScan{"n", "Five"},
      ir::IndexSeek{"n", "Leaf", "v", PropertyValue(1), {}},
      ir::IndexRangeSeek{"n", "Leaf", "v", ir::SeekBound{PropertyValue(1), true}, std::nullopt},
      ir::EdgeTypeScan{"a", "r", "b", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& plan : plans) EXPECT_TRUE(pull(plan, {}, {"n"}).empty());
  EXPECT_EQ(core_->statement().read_counts().node_ids, 0u);
  EXPECT_EQ(core_->statement().read_counts().edge_records, 0u);
}

TEST_F(ExecPipeline, LeavesReplayTheirIdsForEveryInputRow) {
  const std::vector<Row> input{row_with("k", Binding::null()), row_with("k", Binding{Binding::Stored{PropertyValue(2)}})};
  std::vector<std::string> want;
  for (const auto& k : {"Value(Null)", "Value(Int(2))"}) {
    for (const NodeId id : three_) want.push_back(fmt::format("k={} n=Node(NodeId({}))", k, id));
  }
  EXPECT_EQ(pull(ir::NodeByLabelScan{"n", "Three"}, input, {"k", "n"}), want);

  // Chunked leaves: the first input row reads the chunks, the second replays them in the same order.
  const ir::LogicalPlan chunked[] = {
      ir::IndexRangeSeek{"n", "Leaf", "v", ir::SeekBound{PropertyValue(0), true}, std::nullopt},
      ir::EdgeTypeScan{"h", "n", "leaf", {"TO"}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& plan : chunked) {
    const auto rows = pull(plan, input, {"n"});
    ASSERT_EQ(rows.size(), 1200u);
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 600, rows.begin() + 600));
  }
}

TEST_F(ExecPipeline, EdgeTypeScanFiltersRecordsOnce) {
  const std::vector<Row> input(2);
  ast::Expr filter = ast::Expr::Compare{{"r", "w"}, ast::CompareOp::Lt, ast::Literal{ast::Literal::Int{3}}};
  core_.emplace(*store_);
  auto rows = pull(ir::EdgeTypeScan{"a", "r", "b", {}, std::nullopt, std::string("Leaf"), filter}, input, {"a"});
  EXPECT_EQ(rows.size(), 6u);  // three relationships, two input rows
  EXPECT_EQ(core_->statement().read_counts().edge_records, 600u);  // read once, not per input row
  EXPECT_TRUE(pull(ir::EdgeTypeScan{"a", "r", "b", {"NOPE"}, std::nullopt, std::nullopt, std::nullopt}, input, {"a"})
                  .empty());
  EXPECT_TRUE(pull(ir::EdgeTypeScan{"a", "r", "b", {}, std::string("Five"), std::nullopt, std::nullopt}, input, {"a"})
                  .empty());
}

TEST_F(ExecPipeline, FetchBoundFollowsTheIntermediateRowMaximum) {
  options_.max_intermediate_rows = 10;
  const std::vector<Row> input(3);
  core_.emplace(*store_);
  auto failed = pull(ir::NodeByLabelScan{"n", "Five"}, input, {});
  ASSERT_EQ(failed.size(), 11u);
  EXPECT_EQ(failed.back(), "error: query resource limit exceeded: intermediate row count 11 exceeds configured maximum 10");
  EXPECT_LE(core_->statement().read_counts().node_ids, 4u);
  EXPECT_EQ(pull(ir::NodeByLabelScan{"n", "Three"}, input, {}).size(), 9u);
  options_.max_intermediate_rows.reset();
  core_.emplace(*store_);
  EXPECT_EQ(pull(ir::AllNodesScan{"n"}, {Row{}}, {}, 1).size(), 1u);  // the consumer stops itself
  EXPECT_EQ(core_->statement().read_counts().node_ids, 1u);
}

TEST_F(ExecPipeline, ExpressionSeekNeverShortensARowSilently) {
  // Six ids for the first input row, none for the others: 6 rows, within the maximum of 10.
  options_.max_intermediate_rows = 10;
  std::vector<Row> input;
  for (std::int64_t x : {1, 2, 3}) input.push_back(row_with("x", Binding{Binding::Stored{PropertyValue(x)}}));
  const ir::LogicalPlan seek = ir::IndexSeek{"n", "Six", "k", ast::ReturnExpr(ast::ReturnExpr::Var{"x"}), {}};
  EXPECT_EQ(pull(seek, input, {"x"}).size(), 6u);
  // The float 1.0 finds the integer keys too.
  input = {row_with("x", Binding{Binding::Stored{PropertyValue(1.0)}})};
  EXPECT_EQ(pull(seek, input, {"x"}).size(), 6u);
}

TEST_F(ExecPipeline, ExpressionSeekGivesEveryRowItsOwnIdsInRowOrder) {
  // Keys repeat, come in no order and mix with keys that find nothing (a
  // missing value, a string, a null); a float finds its integer twin; the
  // rows cross a chunk of input rows.
  std::vector<Row> input;
  for (int i = 0; i < 4200; ++i) {
    Binding key = i % 10 == 3 ? Binding::null()
                  : i % 10 == 4 ? Binding{Binding::Stored{PropertyValue("3")}}
                                : Binding{Binding::Stored{PropertyValue(9)}};
    input.push_back(row_with("x", std::move(key)));
  }
  const std::pair<int, PropertyValue> found[] = {{1, PropertyValue(3)},    {2, PropertyValue(0)},
                                                 {7, PropertyValue(3)},    {4094, PropertyValue(3)},
                                                 {4095, PropertyValue(6.0)}, {4096, PropertyValue(3)},
                                                 {4097, PropertyValue(0)}, {4150, PropertyValue(6)}};
  for (const auto& [row, key] : found) input[static_cast<std::size_t>(row)] = row_with("x", Binding{Binding::Stored{key}});
  std::vector<std::string> want;
  for (const auto& [row, key] : found) {
    const std::int64_t v = key.get_if<double>() ? static_cast<std::int64_t>(*key.get_if<double>()) : *key.get_if<std::int64_t>();
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
      if (static_cast<std::int64_t>(i % 7) != v) continue;
      want.push_back(fmt::format("x={} n=Node(NodeId({}))", debug_text(input[static_cast<std::size_t>(row)].at("x")),
                                 leaves_[i]));
    }
  }
  core_.emplace(*store_);
  const ir::LogicalPlan seek = ir::IndexSeek{"n", "Leaf", "v", ast::ReturnExpr(ast::ReturnExpr::Var{"x"}), {}};
  EXPECT_EQ(pull(seek, input, {"x", "n"}), want);
  EXPECT_EQ(core_->statement().read_counts().node_ids, want.size());
}

TEST_F(ExecPipeline, ExpandSourceRule) {
  const auto expand = [](std::string dst) {
    return ir::LogicalPlan(ir::Expand{ir::Seed{"a"}, "a", std::string("r"), std::move(dst), {"TO"}, ast::RelDirection::Right});
  };
  EXPECT_TRUE(pull(expand("b"), {row_with("a", Binding::null())}, {"b"}).empty());
  EXPECT_EQ(pull(expand("b"), {row_with("a", Binding{Binding::Edge{1}})}, {"b"}),
            std::vector<std::string>{"error: unbound variable: a"});
  EXPECT_EQ(pull(expand("b"), {row_with("x", Binding::null())}, {"b"}),
            std::vector<std::string>{"error: unbound variable: a"});
  // A destination the row already holds is replaced.
  Row row = row_with("a", Binding{Binding::Node{hub_}});
  row.emplace("b", Binding{Binding::Stored{PropertyValue(1)}});
  const auto rows = pull(expand("b"), {row}, {"b"});
  ASSERT_EQ(rows.size(), 600u);
  EXPECT_TRUE(rows.front().starts_with("b=Node("));
}

// Nodes reached again (their rows held after the first repeat) expand to
// the rows each one gives alone, in the same order, and count as read again:
// a few nodes, and thousands (their states kept by id past a bound).
TEST_F(ExecPipeline, ExpandOfNodesReachedAgainGivesTheirRowsEachTime) {
  const ir::LogicalPlan plan =
      ir::Expand{ir::Seed{"a"}, "a", std::string("r"), "b", {"TO"}, ast::RelDirection::Either};
  const auto check = [&](const std::vector<NodeId>& visits) {
    std::vector<Row> input;
    std::vector<std::string> alone;
    std::uint64_t rows_read = 0;
    for (const NodeId node : visits) {
      input.push_back(row_with("a", Binding{Binding::Node{node}}));
      const auto before = core_->statement().read_counts().adjacency_rows;
      const auto rows = pull(plan, {input.back()}, {"a", "r", "b"});
      rows_read += core_->statement().read_counts().adjacency_rows - before;
      alone.insert(alone.end(), rows.begin(), rows.end());
    }
    const auto before = core_->statement().read_counts().adjacency_rows;
    EXPECT_EQ(pull(plan, input, {"a", "r", "b"}), alone);
    EXPECT_EQ(core_->statement().read_counts().adjacency_rows - before, rows_read);
    return alone.size();
  };
  const auto leaves = *GraphStore::all_node_ids_limited_in_txn(lumora_graph::Txn(*read_), std::string("Leaf"), 3);
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(check({leaves[0], hub_, leaves[1], leaves[0], hub_, five_[0], hub_, leaves[0], leaves[2], hub_, leaves[1],
                   five_[0]}),
            4 * 600u + 6);

  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  std::vector<NodeId> ring;
  for (int i = 0; i < 5000; ++i) ring.push_back(*GraphStore::create_node_in_txn(*txn, {"Ring"}, {}));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "TO", ring[i], ring[(i * 7 + 1) % ring.size()], {}));
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  // Each new node, and one met before: nodes come again before and after the states move to the array.
  std::vector<NodeId> visits;
  for (std::size_t i = 0; i < 2 * ring.size(); ++i) {
    visits.push_back(ring[(i * 761) % ring.size()]);
    visits.push_back(ring[(i / 2 * 761) % ring.size()]);
  }
  EXPECT_GT(check(visits), visits.size());
}

// Two expansions over one direction's table: the first from a label scan's
// nodes in id order, the second from the nodes it reaches, out of order.
// Each reads on from its own place in the table; every row is the one a
// read from the root gives.
TEST_F(ExecPipeline, ExpansionsOverOneTableReadTheirOwnRows) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  std::vector<NodeId> ring;
  for (int i = 0; i < 3000; ++i) ring.push_back(*GraphStore::create_node_in_txn(*txn, {"Ring"}, {}));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    for (std::size_t step : {1u, 761u}) {
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "TO", ring[(i * step + 7) % ring.size()], ring[i], {}));
    }
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  const lumora_graph::Txn at(*read_);
  const auto in = [&](NodeId node) {
    const auto rows = GraphStore::neighbors_in_txn(at, node, lumora_graph::INCOMING, std::string("TO")).value();
    std::vector<std::string> far;
    for (const auto& entry : rows) far.push_back(debug_text(Binding{Binding::Node{entry.neighbor}}));
    return far;
  };
  for (const bool held : {false, true}) {
    ir::Expand first{ir::NodeByLabelScan{"a", "Ring"}, "a", std::nullopt, "b", {"TO"}, ast::RelDirection::Left};
    first.held = held;
    ir::Expand second{std::move(first), "b", std::nullopt, "c", {"TO"}, ast::RelDirection::Left};
    second.held = held;
    std::vector<std::string> want;
    for (const NodeId a : ring) {
      const auto a_text = debug_text(Binding{Binding::Node{a}});
      const auto rows = GraphStore::neighbors_in_txn(at, a, lumora_graph::INCOMING, std::string("TO")).value();
      for (const auto& ab : rows) {
        for (const auto& c : in(ab.neighbor)) {
          want.push_back(fmt::format("a={} b={} c={}", a_text, debug_text(Binding{Binding::Node{ab.neighbor}}), c));
        }
      }
    }
    EXPECT_EQ(pull(ir::LogicalPlan{std::move(second)}, {Row{}}, {"a", "b", "c"}), want) << "held " << held;
  }
}

// More expansions over one table than it keeps places for, of two types in
// turn: the ones past those places share one, and each must still read the
// rows of its own type, whatever type the one before it on that place read.
TEST_F(ExecPipeline, ExpansionsSharingAPlaceReadTheirOwnTypes) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  std::vector<NodeId> cycle;
  for (int i = 0; i < 40; ++i) cycle.push_back(*GraphStore::create_node_in_txn(*txn, {"Cycle"}, {}));
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "A", cycle[i], cycle[(i + 1) % cycle.size()], {}));
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "B", cycle[i], cycle[(i + 7) % cycle.size()], {}));
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  const lumora_graph::Txn at(*read_);
  const std::string types = "ABBABAABBBAABABBAABAB";  // more than the places kept
  ir::LogicalPlan plan = ir::NodeByLabelScan{"n0", "Cycle"};
  for (std::size_t i = 0; i < types.size(); ++i) {
    ir::Expand step{std::move(plan), fmt::format("n{}", i), std::nullopt, fmt::format("n{}", i + 1),
                    {std::string(1, types[i])}, ast::RelDirection::Right};
    plan = std::move(step);
  }
  const std::vector<std::string> ends = {"n0", fmt::format("n{}", types.size())};
  std::vector<std::string> want;
  for (const NodeId start : cycle) {
    NodeId at_node = start;
    for (const char type : types) {
      const auto rows = GraphStore::neighbors_in_txn(at, at_node, lumora_graph::OUTGOING, std::string(1, type)).value();
      ASSERT_EQ(rows.size(), 1u);
      at_node = rows.front().neighbor;
    }
    Row row;
    row.emplace(ends[0], Binding{Binding::Node{start}});
    row.emplace(ends[1], Binding{Binding::Node{at_node}});
    want.push_back(render(row, ends));
  }
  EXPECT_EQ(pull(plan, {Row{}}, ends), want);
}

// A lent row is the expansion's own, its bindings set again for each path:
// the rows lent, and those lent and handed over in turn, are the rows next()
// hands over, with the same failure at the same place (the limits included).
TEST_F(ExecPipeline, LentRowsAreTheRowsHandedOver) {
  const auto node = [](NodeId id) { return Binding{Binding::Node{id}}; };
  const auto expand = [](ir::LogicalPlan input, std::string src, std::optional<std::string> rel, std::string dst,
                         ast::RelDirection direction, bool held) {
    ir::Expand op{std::move(input), std::move(src), std::move(rel), std::move(dst), {"TO"}, direction};
    op.held = held;
    return ir::LogicalPlan(std::move(op));
  };
  const ir::LogicalPlan from_a = expand(ir::Seed{"a"}, "a", std::string("r"), "b", ast::RelDirection::Right, false);
  const ir::LogicalPlan two_hops =
      expand(expand(ir::NodeByLabelScan{"a", "Hub"}, "a", std::nullopt, "b", ast::RelDirection::Right, true), "b",
             std::string("r"), "c", ast::RelDirection::Left, true);
  const ir::LogicalPlan filtered{ir::Filter{
      ast::Expr::Compare{{"r", "w"}, ast::CompareOp::Lt, ast::Literal{ast::Literal::Int{5}}}, two_hops}};
  Row with_b = row_with("a", node(hub_));
  with_b.emplace("b", Binding{Binding::Stored{PropertyValue(1)}});
  const std::vector<Row> sources = {row_with("a", node(hub_)), row_with("a", node(five_[0])),
                                    row_with("a", Binding::null()), with_b, row_with("a", node(leaves_[2]))};
  std::vector<Row> then_unbound = sources;
  then_unbound.push_back(row_with("a", Binding{Binding::Edge{1}}));
  struct Case {
    const char* name;
    const ir::LogicalPlan& plan;
    const std::vector<Row>& input;
    std::optional<std::uint64_t> max_rows;
    std::optional<std::uint64_t> max_expansions;
    std::size_t rows;  // before the failure, if any
    bool fails;
  };
  const std::vector<Row> one_empty{Row{}};
  const Case cases[] = {
      {"one hop", from_a, sources, {}, {}, 1200, false},
      {"two hops", two_hops, one_empty, {}, {}, 600, false},
      {"filter over two hops", filtered, one_empty, {}, {}, 5, false},
      {"unbound source after rows", from_a, then_unbound, {}, {}, 1200, true},
      {"intermediate rows", from_a, sources, 700, {}, 700, true},
      // The first hop's row 301 fails under the filter, which kept 5 rows of the 300.
      {"filter over a hop past the maximum", filtered, one_empty, 300, {}, 5, true},
      {"expansions", two_hops, one_empty, {}, 650, 325, true},
  };
  for (const Case& c : cases) {
    options_.max_intermediate_rows = c.max_rows;
    options_.max_relationship_expansions = c.max_expansions;
    const auto handed = pull_by(Pulls::Next, c.plan, c.input, {"a", "r", "b", "c"});
    ASSERT_EQ(handed.size(), c.rows + (c.fails ? 1 : 0)) << c.name;
    EXPECT_EQ(handed.back().starts_with("error: "), c.fails) << c.name;
    EXPECT_EQ(pull_by(Pulls::Lend, c.plan, c.input, {"a", "r", "b", "c"}), handed) << c.name;
    EXPECT_EQ(pull_by(Pulls::Alternate, c.plan, c.input, {"a", "r", "b", "c"}), handed) << c.name;
  }
}

// A label test of the node an expansion reaches, answered from the label's
// members, alone or with a rest judged row by row, passes on the rows,
// errors, counts and polls of the test read from each record: whether rows
// are lent, handed over or both, and at each maximum, with runs of carried
// and lacking nodes between polls.
TEST_F(ExecPipeline, MembersTestOfTheExpandedNodeCountsAsTheRecordTest) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  const NodeId from = *GraphStore::create_node_in_txn(*txn, {"From"}, {});
  for (int i = 0; i < 3000; ++i) {
    const bool kept = i % 7 < 4 || (i > 1500 && i < 1600);
    std::vector<std::string> labels{kept ? "Kept" : "Other"};
    if (i % 3 == 0) labels.push_back("Also");
    const NodeId to = *GraphStore::create_node_in_txn(*txn, labels, {{"v", PropertyValue(i % 5)}});
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "TO", from, to, {}));
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);

  const ir::LogicalPlan expand =
      ir::Expand{ir::NodeByLabelScan{"a", "From"}, "a", std::nullopt, "b", {"TO"}, ast::RelDirection::Right};
  using X = ast::Expr;
  const X kept_label{X::HasLabel{"b", "Kept"}};
  const X predicates[] = {
      kept_label,
      X{X::And{kept_label, X{X::Compare{ast::PropAccess{"b", "v"}, ast::CompareOp::Lt, ast::Literal{ast::Literal::Int{3}}}}}},
      X{X::And{kept_label, X{X::Not{X{X::VarEq{"a", "b"}}}}}},
      // A rest with nothing to answer in place: evaluated whole for every row.
      X{X::And{kept_label, X{X::Or{X{X::HasLabel{"b", "Also"}}, X{X::HasLabel{"a", "Kept"}}}}}},
  };
  struct Case {
    std::optional<std::uint64_t> max_rows;
    std::optional<std::uint64_t> max_expansions;
  };
  const Case cases[] = {
      {{}, {}}, {1000, {}}, {1001, {}}, {1717, {}}, {{}, 1024}, {{}, 2500}, {1200, 1200},
  };
  int polls = 0;
  options_.interrupted = [&polls] { return ++polls < 0; };
  for (const X& predicate : predicates) {
    for (const bool identity : {false, true}) {
      ir::Filter by_members{predicate, expand, identity};
      by_members.label_members = true;
      const ir::LogicalPlan members{std::move(by_members)};
      const ir::LogicalPlan records{ir::Filter{predicate, expand, identity}};
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << ast::debug_text(predicate) << (identity ? " identity" : "") << ", rows "
                                          << c.max_rows.value_or(0) << ", expansions "
                                          << c.max_expansions.value_or(0));
        options_.max_intermediate_rows = c.max_rows;
        options_.max_relationship_expansions = c.max_expansions;
        polls = 0;
        const auto want = pull_by(Pulls::Next, records, {Row{}}, {"a", "b"});
        const int want_polls = polls;
        ASSERT_GT(want.size(), 100u);
        for (const Pulls how : {Pulls::Next, Pulls::Lend, Pulls::Alternate}) {
          polls = 0;
          EXPECT_EQ(pull_by(how, members, {Row{}}, {"a", "b"}), want) << static_cast<int>(how);
          EXPECT_EQ(polls, want_polls) << static_cast<int>(how);
        }
      }
    }
  }
}

// A label test of the node an expansion reaches, over many source nodes
// (some with no relationships, runs of carried and lacking nodes across
// them): rows lent or handed over, from the members or from each record,
// give the rows, the error, the counts and the polls of each row judged
// alone, at maxima met inside a run of lacking nodes and past it.
TEST_F(ExecPipeline, FarNodeLabelTestOverManySourcesCountsAsEachRowJudgedAlone) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  int made = 0;
  std::vector<NodeId> sources;
  for (int i = 0; i < 240; ++i) {
    const NodeId from = *GraphStore::create_node_in_txn(*txn, {"From"}, {});
    sources.push_back(from);
    const int fan = i % 6 == 0 ? 0 : i % 25 + 1;
    for (int j = 0; j < fan; ++j, ++made) {
      std::vector<std::string> labels{(made / 5) % 3 == 0 ? "Other" : "Kept"};
      if (made % 2 == 0) labels.push_back("Also");
      const NodeId to = *GraphStore::create_node_in_txn(*txn, labels, {});
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "TO", from, to, {}));
    }
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  ASSERT_GT(made, 2 * static_cast<int>(WorkMeter::kStepsPerPoll));

  using X = ast::Expr;
  const X kept{X::HasLabel{"b", "Kept"}};
  const X predicates[] = {kept, X{X::And{kept, X{X::HasLabel{"b", "Also"}}}}};
  // From a label scan, and from input rows, one of which lacks the source:
  // its error comes after the rows before it.
  std::vector<Row> seeded;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    seeded.push_back(i == 200 ? Row{} : row_with("a", Binding{Binding::Node{sources[i]}}));
  }
  struct Input {
    ir::LogicalPlan leaf;
    std::vector<Row> rows;
  };
  const Input inputs[] = {{ir::NodeByLabelScan{"a", "From"}, {Row{}}}, {ir::Seed{"a"}, seeded}};
  struct Case {
    std::optional<std::uint64_t> max_rows;
    std::optional<std::uint64_t> max_expansions;
  };
  const Case cases[] = {{{}, {}}, {700, {}}, {1500, {}}, {{}, 1030}, {{}, 1031}, {{}, 2049}, {1100, 1400}};
  int polls = 0;
  options_.interrupted = [&polls] { return ++polls < 0; };
  for (const Input& input : inputs) {
    const ir::LogicalPlan expand =
        ir::Expand{input.leaf, "a", std::nullopt, "b", {"TO"}, ast::RelDirection::Right};
    for (const X& predicate : predicates) {
      ir::Filter by_members{predicate, expand, false};
      by_members.label_members = true;
      const ir::LogicalPlan members{std::move(by_members)};
      const ir::LogicalPlan records{ir::Filter{predicate, expand, false}};
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << ast::debug_text(predicate) << ", " << input.rows.size() << " inputs, rows "
                                          << c.max_rows.value_or(0) << ", expansions "
                                          << c.max_expansions.value_or(0));
        options_.max_intermediate_rows = c.max_rows;
        options_.max_relationship_expansions = c.max_expansions;
        polls = 0;
        const auto want = pull_by(Pulls::Next, records, input.rows, {"a", "b"});
        const int want_polls = polls;
        ASSERT_GT(want.size(), 100u);
        for (const ir::LogicalPlan* plan : {&members, &records}) {
          for (const Pulls how : {Pulls::Next, Pulls::Lend, Pulls::Alternate}) {
            polls = 0;
            EXPECT_EQ(pull_by(how, *plan, input.rows, {"a", "b"}), want) << static_cast<int>(how);
            EXPECT_EQ(polls, want_polls) << static_cast<int>(how);
          }
        }
      }
    }
  }
}

// The uniqueness of an expansion's relationship against relationships the
// input row bound before, with a label test of the node reached: rows whose
// earlier relationship is one of the paths, another one, null, no
// relationship, or missing (an error) give, lent or handed over, held or
// read, the rows, the error, the counts and the polls of each row judged alone.
TEST_F(ExecPipeline, UniquenessOfTheExpandedRelationshipCountsAsEachRowJudgedAlone) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  int made = 0;
  std::vector<NodeId> sources;
  std::vector<std::vector<EdgeId>> edges;  // each source's
  for (int i = 0; i < 240; ++i) {
    const NodeId from = *GraphStore::create_node_in_txn(*txn, {"From"}, {});
    sources.push_back(from);
    edges.emplace_back();
    const int fan = i % 6 == 0 ? 0 : i % 25 + 1;
    for (int j = 0; j < fan; ++j, ++made) {
      const NodeId to = *GraphStore::create_node_in_txn(*txn, {(made / 5) % 3 == 0 ? "Other" : "Kept"}, {});
      edges.back().push_back(*GraphStore::create_edge_in_txn(*txn, "TO", from, to, {}));
    }
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  ASSERT_GT(made, 2 * static_cast<int>(WorkMeter::kStepsPerPoll));

  const auto edge = [](EdgeId id) { return Binding{Binding::Edge{id}}; };
  const EdgeId elsewhere = edges[1].front();
  // Each source twice: its second rows are held ones.
  std::vector<Row> seeded;
  for (std::size_t n = 0; n < 2 * sources.size(); ++n) {
    const std::size_t i = n % sources.size();
    const std::vector<EdgeId>& own = edges[i];
    Row row = row_with("b", Binding{Binding::Node{sources[i]}});
    if (n == 410) {
      seeded.push_back(std::move(row));  // no r1: its error ends the rows
      continue;
    }
    Binding earlier = edge(elsewhere);
    if (n % 4 == 0 && !own.empty()) earlier = edge(own[n % own.size()]);
    if (n % 4 == 2) earlier = Binding::null();
    if (n == 333) earlier = Binding{Binding::Node{sources[i]}};
    row.emplace("r1", std::move(earlier));
    row.emplace("r0", edge(own.empty() ? elsewhere : own.back()));
    seeded.push_back(std::move(row));
  }
  using X = ast::Expr;
  const X kept{X::HasLabel{"c", "Kept"}};
  const X other_than_r1{X::Not{X{X::VarEq{"r2", "r1"}}}};
  const X predicates[] = {
      X{X::And{kept, other_than_r1}},
      X{X::And{X{X::And{kept, other_than_r1}}, X{X::Not{X{X::VarEq{"r0", "r2"}}}}}},
  };
  struct Case {
    std::optional<std::uint64_t> max_rows;
    std::optional<std::uint64_t> max_expansions;
  };
  const Case cases[] = {{{}, {}}, {700, {}}, {1500, {}}, {{}, 1030}, {{}, 2049}, {1100, 1400}};
  int polls = 0;
  options_.interrupted = [&polls] { return ++polls < 0; };
  for (const bool held : {false, true}) {
    ir::Expand hop{ir::Seed{"b"}, "b", std::string("r2"), "c", {"TO"}, ast::RelDirection::Right};
    hop.held = held;
    const ir::LogicalPlan expand{std::move(hop)};
    for (const X& predicate : predicates) {
      for (const bool identity : {false, true}) {
        ir::Filter by_members{predicate, expand, identity};
        by_members.label_members = true;
        const ir::LogicalPlan members{std::move(by_members)};
        const ir::LogicalPlan records{ir::Filter{predicate, expand, identity}};
        for (const Case& c : cases) {
          SCOPED_TRACE(::testing::Message() << ast::debug_text(predicate) << (held ? " held" : "")
                                            << (identity ? " identity" : "") << ", rows " << c.max_rows.value_or(0)
                                            << ", expansions " << c.max_expansions.value_or(0));
          options_.max_intermediate_rows = c.max_rows;
          options_.max_relationship_expansions = c.max_expansions;
          polls = 0;
          const auto want = pull_by(Pulls::Next, records, seeded, {"b", "r1", "r2", "c"});
          const int want_polls = polls;
          ASSERT_GT(want.size(), 100u);
          for (const ir::LogicalPlan* plan : {&members, &records}) {
            for (const Pulls how : {Pulls::Next, Pulls::Lend, Pulls::Alternate}) {
              polls = 0;
              EXPECT_EQ(pull_by(how, *plan, seeded, {"b", "r1", "r2", "c"}), want) << static_cast<int>(how);
              EXPECT_EQ(polls, want_polls) << static_cast<int>(how);
            }
          }
        }
      }
    }
  }
}

// Input rows on one name list, of two shapes: each input row's rows are
// the rows it gives alone, though the expansion keeps its row from one input
// row to the next.
TEST_F(ExecPipeline, ExpansionOfRowsOfOneNameListBindsEachRowAlone) {
  const auto node = [](NodeId id) { return Binding{Binding::Node{id}}; };
  const ir::LogicalPlan plan =
      ir::Expand{ir::Seed{"a"}, "a", std::string("r"), "b", {"TO"}, ast::RelDirection::Either};
  const Row hub = row_with("a", node(hub_));
  Row hub_x = hub;
  hub_x.emplace("x", Binding{Binding::Stored{PropertyValue(7)}});
  Row leaf = hub;
  leaf.at("a") = node(leaves_[2]);
  Row leaf_x = hub_x;
  leaf_x.at("a") = node(leaves_[3]);
  leaf_x.at("x") = Binding{Binding::List{ValueList{Value(PropertyValue(1))}}};
  const std::vector<Row> input = {hub, leaf, hub_x, leaf_x, hub_x, hub, leaf, leaf_x, leaf};
  const std::vector<std::string> vars = {"a", "x", "r", "b"};
  std::vector<std::string> alone;
  for (const Row& row : input) {
    const auto rows = pull(plan, {row}, vars);
    alone.insert(alone.end(), rows.begin(), rows.end());
  }
  ASSERT_EQ(alone.size(), 4 * 600u + 5);
  EXPECT_EQ(pull(plan, input, vars), alone);
  EXPECT_EQ(pull_by(Pulls::Lend, plan, input, vars), alone);
}

TEST_F(ExecPipeline, ExistenceTestPullsOneRow) {
  ExecutionGuard guard(options_, std::nullopt);
  const ir::LogicalPlan plan = ir::Expand{ir::Seed{"a"}, "a", std::nullopt, "b", {}, ast::RelDirection::Right};
  auto one = core_->eval_plan_with_limit(*read_, plan, row_with("a", Binding{Binding::Node{hub_}}), guard);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 1u);
  EXPECT_EQ(guard.relationship_expansions(), 1u);
  auto none = core_->eval_plan_with_limit(*read_, plan, row_with("a", Binding{Binding::Node{five_[0]}}), guard);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(ExecPipeline, FilterErrorIsTheOnlyItem) {
  // A property read on a path fails for the first row, which ends the stream.
  Row row = row_with("p", Binding{Binding::Path{}});
  const ir::LogicalPlan plan =
      ir::Filter{ast::Expr::IsNull{{"p", "x"}}, ir::NodeByLabelScan{"n", "Three"}};
  EXPECT_EQ(pull(plan, {row}, {}),
            std::vector<std::string>{
                "error: type error: 'p' is a path — property access requires a node, relationship, or map"});
}

// A filter's identity tests remember where the last row held their
// variables; rows that hold them elsewhere, not at all, or as values must
// still be judged as eval_expr judges each row alone, errors included,
// whether the rows are handed over or lent (judged in place).
TEST_F(ExecPipeline, FilterJudgesEveryRowAsTheGeneralTestDoes) {
  const auto node = [](NodeId id) { return Binding{Binding::Node{id}}; };
  const auto edge = [](EdgeId id) { return Binding{Binding::Edge{id}}; };
  const auto value = [](PropertyValue v) { return Binding{Binding::Stored{std::move(v)}}; };
  const auto row = [](std::vector<std::pair<std::string, Binding>> entries) {
    Row out;
    for (auto& [name, binding] : entries) out.emplace(name, std::move(binding));
    return out;
  };
  Row shared = row({{"r", edge(1)}, {"s", edge(2)}, {"a", node(5)}, {"b", node(5)}});
  Row copy = shared;  // the same names list, other bindings
  copy.binding_at(1) = edge(1);
  std::vector<Row> input{
      shared,
      copy,
      row({{"s", edge(3)}, {"r", edge(3)}, {"b", node(1)}, {"a", node(2)}}),                  // other places
      row({{"a", node(1)}, {"b", node(2)}, {"r", edge(3)}, {"s", edge(3)}}),
      row({{"x", Binding::null()}, {"r", edge(4)}, {"s", edge(5)}, {"a", node(1)}, {"b", node(1)}}),
      row({{"r", edge(7)}, {"s", node(7)}, {"a", node(7)}, {"b", edge(7)}}),                  // kinds crossed
      row({{"r", value(PropertyValue(1))}, {"s", value(PropertyValue(1.0))}, {"a", node(1)}, {"b", node(2)}}),
      row({{"r", Binding::null()}, {"s", edge(1)}, {"a", node(1)}, {"b", node(2)}}),          // null: unknown
      row({{"r", edge(8)}, {"s", edge(9)}, {"a", node(3)}, {"b", node(4)}}),
      shared,
      row({{"r", edge(1)}, {"a", node(1)}, {"b", node(1)}}),                                 // s unbound
      row({{"r", edge(2)}, {"s", edge(3)}, {"a", node(1)}, {"b", node(1)}}),
  };
  using X = ast::Expr;
  const auto eq = [](const char* l, const char* r) { return X{X::VarEq{l, r}}; };
  const X predicates[] = {
      X{X::Not{eq("r", "s")}},
      X{X::And{X{X::Not{eq("r", "s")}}, eq("a", "b")}},
      X{X::Or{eq("s", "r"), X{X::Not{eq("b", "a")}}}},
      X{X::Not{X{X::Not{eq("s", "r")}}}},
  };
  for (const X& predicate : predicates) {
    const auto want = kept_by_eval(predicate, input, {"r", "s"});
    ASSERT_EQ(want.back(), "error: unbound variable: s");
    ASSERT_GE(want.size(), 3u);
    for (const bool identity : {false, true}) {
      const ir::LogicalPlan plan = ir::Filter{predicate, ir::Seed{}, identity};
      EXPECT_EQ(pull(plan, input, {"r", "s"}), want) << ast::debug_text(predicate);
      EXPECT_EQ(pull_by(Pulls::Lend, plan, input, {"r", "s"}), want) << ast::debug_text(predicate) << " lent";
    }
  }
}

// The general filter in a read transaction holds the label tests of one
// variable apart and keeps each tested node's answer: nodes tested again,
// nodes without a record, a label the catalog lacks, a variable bound to
// no node, and the rest of the predicate must be judged as eval_expr judges
// each row alone, whether the rows are handed over or lent (a lent row whose
// labels are known has its rest judged in place); more nodes than the
// answers kept hashed, too.
TEST_F(ExecPipeline, GeneralFilterKeepsLabelAnswersAndJudgesEveryRowAlone) {
  const auto node = [](NodeId id) { return Binding{Binding::Node{id}}; };
  std::vector<Row> input;
  const auto add = [&](Binding b, NodeId a) {
    Row r;
    r.emplace("a", node(a));
    r.emplace("b", std::move(b));
    input.push_back(std::move(r));
  };
  for (int round = 0; round < 2; ++round) {
    add(node(leaves_[3]), hub_);
    add(node(hub_), leaves_[3]);
    add(node(leaves_[3]), five_[0]);
    add(node(999'999), hub_);  // no record
    add(Binding::null(), hub_);
    add(node(five_[1]), hub_);
    add(node(leaves_[10]), three_[0]);
  }
  // Past the answers kept hashed: every leaf, then every leaf again.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < leaves_.size(); i += round + 1) add(node(leaves_[i]), leaves_[(i * 7) % leaves_.size()]);
  }
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  for (int i = 0; i < 4200; ++i) {
    const NodeId made = *GraphStore::create_node_in_txn(*txn, {i % 3 == 0 ? "Leaf" : "Other"}, {{"v", PropertyValue(i % 7)}});
    add(node(made), hub_);
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  add(Binding{Binding::Stored{PropertyValue(1)}}, hub_);  // last: a label test of a value may fail

  using X = ast::Expr;
  const auto label = [](const char* var, const char* name) { return X{X::HasLabel{var, name}}; };
  const auto both = [](X l, X r) { return X{X::And{std::move(l), std::move(r)}}; };
  const X v_is_3{X::Compare{ast::PropAccess{"b", "v"}, ast::CompareOp::Eq, ast::Literal{ast::Literal::Int{3}}}};
  const X predicates[] = {
      label("b", "Leaf"),
      both(label("b", "Leaf"), v_is_3),
      both(v_is_3, both(label("b", "Leaf"), label("a", "Hub"))),  // another variable's test stays in the rest
      both(label("b", "Leaf"), label("b", "Five")),
      label("b", "Absent"),
      X{X::Or{label("b", "Five"), label("b", "Leaf")}},  // not a conjunct: evaluated whole
      X{X::Not{label("b", "Leaf")}},
      both(label("b", "Leaf"), X{X::Not{X{X::VarEq{"a", "b"}}}}),
      both(both(label("b", "Leaf"), X{X::Not{X{X::VarEq{"a", "b"}}}}), v_is_3),
  };
  std::size_t kept = 0;
  for (const X& predicate : predicates) {
    const auto want = kept_by_eval(predicate, input, {"a", "b"});
    kept += want.size();
    for (const bool identity : {false, true}) {
      const ir::LogicalPlan plan = ir::Filter{predicate, ir::Seed{}, identity};
      EXPECT_EQ(pull(plan, input, {"a", "b"}), want) << ast::debug_text(predicate);
      EXPECT_EQ(pull_by(Pulls::Lend, plan, input, {"a", "b"}), want) << ast::debug_text(predicate) << " lent";
    }
  }
  EXPECT_GT(kept, 3000u);
}

// A read transaction's label tests keep each record's label ids, and once
// many records were found one by one a walk of the table reads the rest:
// every answer must be the record's own, whether the node was tested
// before, met by the walk or not (deleted ids in between, an id past the
// walk's bound, a label the catalog lacks), with more distinct label sets
// than are kept.
TEST_F(ExecPipeline, LabelTestsAnswerAsEachRecordDoes) {
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  std::vector<NodeId> ids;
  for (int i = 0; i < 6000; ++i) {
    std::vector<std::string> labels;
    if (i % 5 != 0) labels.push_back(fmt::format("L{}", i % 31));
    if (i % 3 == 0) labels.push_back(fmt::format("L{}", (i / 31) % 29));
    ids.push_back(*GraphStore::create_node_in_txn(*txn, labels, {}));
  }
  for (std::size_t i = 7; i < ids.size(); i += 10) ASSERT_TRUE(GraphStore::delete_node_in_txn(*txn, ids[i], false));
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  // Every id once in a shuffled order (more than the finds before a walk),
  // then again, and ids past the last record and past the walk's bound.
  std::vector<NodeId> tested = ids;
  std::mt19937 shuffle(7);
  std::ranges::shuffle(tested, shuffle);
  tested.insert(tested.end(), tested.begin(), tested.end());
  tested.insert(tested.end(), {ids.back() + 1, NodeId{1} << 23, ids.front(), NodeId{1} << 23});
  // Seven names: an id tested again is asked for another label.
  const char* labels[] = {"L3", "L0", "Absent", "L7", "L30", "L28", "L1"};
  std::size_t carried = 0;
  for (std::size_t i = 0; i < tested.size(); ++i) {
    const NodeId id = tested[i];
    const char* label = labels[i % 7];
    auto node = GraphStore::get_node_in_txn(*read_, id);
    ASSERT_TRUE(node.has_value());
    std::optional<bool> want;
    if (*node) want = std::ranges::find((*node)->labels, label) != (*node)->labels.end();
    auto has = core_->nodes().record_has_label(*read_, id, label);
    ASSERT_TRUE(has.has_value()) << has.error().message();
    ASSERT_EQ(*has, want) << "node " << id << " " << label << " at " << i;
    carried += want.value_or(false) ? 1 : 0;
  }
  EXPECT_GT(carried, 300u);
}

// In a read transaction a filter keeps the last node's value of each
// property it compares: runs of one node, nodes alternating, a node without
// the property after one with it, both sides of one node, maps, nulls, an
// unbound variable and a node without a record (last: its read fails) must
// be judged as eval_expr judges each row alone.
TEST_F(ExecPipeline, FilterKeepsTheLastNodesValueAndJudgesEveryRowAlone) {
  const auto node = [](NodeId id) { return Binding{Binding::Node{id}}; };
  std::vector<Row> input;
  const auto add = [&](Binding a, Binding b) {
    Row r;
    r.emplace("a", std::move(a));
    r.emplace("b", std::move(b));
    input.push_back(std::move(r));
  };
  const Binding map{Binding::Map{ValueMap{{"v", Value(PropertyValue(3))}}}};
  const std::pair<NodeId, NodeId> pairs[] = {
      {leaves_[3], leaves_[3]}, {leaves_[3], leaves_[4]}, {leaves_[3], leaves_[10]}, {leaves_[4], leaves_[10]},
      {leaves_[3], leaves_[3]}, {five_[0], leaves_[3]},   {five_[0], five_[1]},      {leaves_[10], five_[1]},
      {leaves_[10], leaves_[3]}, {leaves_[17], leaves_[3]}, {leaves_[1], leaves_[5]}, {leaves_[1], leaves_[6]},
      {leaves_[2], leaves_[6]},  {leaves_[1], leaves_[6]},
  };
  for (const auto& [a, b] : pairs) add(node(a), node(b));
  add(map, node(leaves_[3]));
  add(node(leaves_[3]), map);
  add(Binding::null(), node(leaves_[3]));
  add(node(leaves_[3]), Binding::null());
  add(node(leaves_[5]), node(leaves_[5]));
  Row unbound;
  unbound.emplace("b", node(leaves_[3]));
  input.push_back(std::move(unbound));
  add(node(leaves_[3]), node(999'999));

  using X = ast::Expr;
  const auto prop = [](const char* var) { return ast::PropAccess{var, "v"}; };
  const auto is = [&](const char* var, ast::CompareOp op, std::int64_t n) {
    return X{X::Compare{prop(var), op, ast::Literal{ast::Literal::Int{n}}}};
  };
  const auto pair = [&](ast::CompareOp op) { return X{X::PropCompare{prop("a"), op, prop("b")}}; };
  const X predicates[] = {
      pair(ast::CompareOp::Lt),
      pair(ast::CompareOp::Eq),
      X{X::Not{pair(ast::CompareOp::Ne)}},
      X{X::And{is("a", ast::CompareOp::Eq, 3), is("b", ast::CompareOp::Ge, 3)}},
      X{X::Or{is("b", ast::CompareOp::Lt, 4), X{X::PropCompare{prop("b"), ast::CompareOp::Gt, prop("b")}}}},
  };
  for (const X& predicate : predicates) {
    const auto want = kept_by_eval(predicate, input, {"a", "b"});
    ASSERT_TRUE(want.back().starts_with("error: ")) << ast::debug_text(predicate);
    ASSERT_GE(want.size(), 3u) << ast::debug_text(predicate);
    EXPECT_EQ(pull(ir::Filter{predicate, ir::Seed{}}, input, {"a", "b"}), want) << ast::debug_text(predicate);
  }
}

// Far nodes reached again out of order, as a two-hop pattern reaches them:
// the filter holds their values once they repeat, and every row must still
// be judged as eval_expr judges it alone, nodes without the property, a
// side that changes every row and a side bound to a map now and then (no
// node to read: judged whole, and past a few dozen such rows part by part)
// included.
TEST_F(ExecPipeline, FilterHoldsRepeatedNodesValuesAndJudgesEveryRowAlone) {
  std::vector<NodeId> nodes = leaves_;
  nodes.insert(nodes.end(), five_.begin(), five_.end());  // no `v`
  std::mt19937_64 random(5);
  std::uniform_int_distribution<std::size_t> pick(0, nodes.size() - 1);
  std::vector<Row> input;
  for (int i = 0; i < 6000; ++i) {
    Row r;
    if (i % 50 == 7) {
      r.emplace("a", Binding{Binding::Map{ValueMap{{"v", Value(PropertyValue(3))}}}});
    } else {
      r.emplace("a", Binding{Binding::Node{nodes[static_cast<std::size_t>(i / 40) % nodes.size()]}});
    }
    r.emplace("b", Binding{Binding::Node{nodes[pick(random)]}});
    input.push_back(std::move(r));
  }
  using X = ast::Expr;
  const auto prop = [](const char* var) { return ast::PropAccess{var, "v"}; };
  const X predicates[] = {
      X{X::PropCompare{prop("a"), ast::CompareOp::Lt, prop("b")}},
      X{X::Or{X{X::Compare{prop("b"), ast::CompareOp::Ge, ast::Literal{ast::Literal::Int{5}}}},
              X{X::PropCompare{prop("b"), ast::CompareOp::Eq, prop("a")}}}},
  };
  for (const X& predicate : predicates) {
    const auto want = kept_by_eval(predicate, input, {"a", "b"});
    ASSERT_GT(want.size(), 500u) << ast::debug_text(predicate);
    ASSERT_LT(want.size(), 5500u) << ast::debug_text(predicate);
    EXPECT_EQ(pull(ir::Filter{predicate, ir::Seed{}}, input, {"a", "b"}), want) << ast::debug_text(predicate);
  }
}

// A filter compares integers and texts where they are held, both sides of
// a key sharing the values held, and makes a value only for the other
// kinds: every pair of kinds (numbers that a double cannot tell apart, NaN,
// texts that are each other's prefix, booleans, dates, lists, a node
// without the key) must be judged as eval_expr judges each row alone, by
// every operator, the text operators included, against a literal too, and
// against another key.
TEST_F(ExecPipeline, FilterComparesHeldValuesOfEveryKindAsTheGeneralTestDoes) {
  const PropertyValue kinds[] = {
      PropertyValue(std::int64_t{9007199254740993}), PropertyValue(9007199254740992.0), PropertyValue(3),
      PropertyValue(3.0), PropertyValue(std::nan("")), PropertyValue("ab"), PropertyValue("a"),
      PropertyValue("b"), PropertyValue(true), PropertyValue(lumora_graph::Date{3}),
      PropertyValue(lumora_graph::PropertyList{PropertyValue(3)}), PropertyValue(-4),
  };
  constexpr std::size_t kKinds = std::size(kinds);
  auto txn = store_->begin_write();
  ASSERT_TRUE(txn.has_value());
  std::vector<NodeId> nodes;
  for (std::size_t i = 0; i < 200; ++i) {
    lumora_graph::PropertyMap props;
    if (i % (kKinds + 1) != kKinds) props.emplace("w", kinds[i % (kKinds + 1)]);  // one in kKinds + 1 has none
    props.emplace("u", kinds[(i * 7) % kKinds]);  // another key: its values are not w's
    nodes.push_back(*GraphStore::create_node_in_txn(*txn, {"Mixed"}, std::move(props)));
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  read_.emplace(*store_->begin_read());
  core_.emplace(*store_);
  // `a` in runs, `b` at random: both sides come back to nodes read before.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::size_t> pick(0, nodes.size() - 1);
  std::vector<Row> input;
  for (int i = 0; i < 5000; ++i) {
    Row r;
    r.emplace("a", Binding{Binding::Node{nodes[static_cast<std::size_t>(i / 13) % nodes.size()]}});
    r.emplace("b", Binding{Binding::Node{nodes[pick(random)]}});
    input.push_back(std::move(r));
  }
  using X = ast::Expr;
  using Op = ast::CompareOp;
  const auto prop = [](const char* var, const char* key = "w") { return ast::PropAccess{var, key}; };
  const auto literal = [&](Op op, ast::Literal value) { return X{X::Compare{prop("b"), op, std::move(value)}}; };
  std::vector<X> predicates;
  for (const Op op : {Op::Eq, Op::Ne, Op::Lt, Op::Le, Op::Gt, Op::Ge, Op::StartsWith, Op::EndsWith, Op::Contains}) {
    predicates.push_back(X{X::PropCompare{prop("a"), op, prop("b")}});
    predicates.push_back(literal(op, ast::Literal{ast::Literal::Int{3}}));
    predicates.push_back(literal(op, ast::Literal{ast::Literal::String{"a"}}));
  }
  predicates.push_back(X{X::Not{X{X::PropCompare{prop("b"), Op::Ge, prop("a")}}}});
  predicates.push_back(X{X::And{X{X::PropCompare{prop("a"), Op::Lt, prop("b", "u")}},
                                X{X::PropCompare{prop("a", "u"), Op::Ne, prop("b")}}}});
  predicates.push_back(X{X::Or{literal(Op::Lt, ast::Literal{ast::Literal::Float{3.5}}),
                               X{X::PropCompare{prop("a"), Op::Eq, prop("b")}}}});
  for (const X& predicate : predicates) {
    const auto want = kept_by_eval(predicate, input, {"a", "b"});
    EXPECT_EQ(pull(ir::Filter{predicate, ir::Seed{}}, input, {"a", "b"}), want) << ast::debug_text(predicate);
    EXPECT_EQ(pull_by(Pulls::Lend, ir::Filter{predicate, ir::Seed{}}, input, {"a", "b"}), want)
        << ast::debug_text(predicate) << " lent";
  }
}

TEST_F(ExecPipeline, WithKeepsExactlyItsItems) {
  ExecutionGuard guard(options_, std::nullopt);
  ast::WithClause with;
  with.items.push_back(ast::ReturnItem{ast::ReturnExpr::Prop{{"n", "v"}}, std::string("name")});
  NameSet bound{"n"};
  std::vector<Row> rows{row_with("n", Binding{Binding::Node{five_[0]}})};
  auto out = core_->apply_with_or_carry(*read_, &with, std::move(rows), NameSet{"m"}, bound, guard);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ(out->front().size(), 1u);
  EXPECT_TRUE(out->front().contains("name"));
  EXPECT_EQ(bound, (NameSet{"name"}));
  // Without a WITH the rows pass and the new names join the bound ones.
  auto carried = core_->apply_with_or_carry(*read_, nullptr, *out, NameSet{"m"}, bound, guard);
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(bound, (NameSet{"m", "name"}));
}

// OPTIONAL MATCH over more input rows than one chunk. A clause of one plan
// without a scan is matched row by row; the same plan followed by a plan
// that passes its rows on is matched a chunk at a time, through tags. Both
// give the same rows (nulls for rows without a match, a WHERE's rejects,
// a completed match, a second clause over the first one's nulls) and the
// same failure, whether the rows are handed over or lent; the three ways
// of pulling spend the same steps and expansions.
TEST_F(ExecPipeline, OptionalMatchGivesTheSameRowsMatchedRowByRowOrByChunk) {
  const auto node = [](NodeId id) { return Binding{Binding::Node{id}}; };
  const ir::LogicalPlan left = ir::Expand{ir::Seed{"a"}, "a", std::string("r"), "b", {"TO"}, ast::RelDirection::Left};
  const ir::LogicalPlan either =
      ir::Expand{ir::Seed{"a"}, "a", std::string("r"), "b", {"TO"}, ast::RelDirection::Either};
  const ir::LogicalPlan where{
      ir::Filter{ast::Expr::Compare{{"r", "w"}, ast::CompareOp::Lt, ast::Literal{ast::Literal::Int{5}}}, either}};
  const ir::LogicalPlan from_b =
      ir::Expand{ir::Seed{"b"}, "b", std::string("s"), "c", {"TO"}, ast::RelDirection::Left};
  const ir::LogicalPlan pass_a = ir::Seed{"a"};
  const ir::LogicalPlan pass_b = ir::Seed{"b"};

  // 1100 rows: leaves (one match to the left), unlinked nodes, nulls, and
  // the hub (600 either way) twice, the second time past the first chunk.
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 1100; ++i) {
    Binding a = i == 5 || i == 1050 ? node(hub_)
                : i % 3 == 0        ? node(leaves_[i % 600])
                : i % 3 == 1        ? node(five_[i % 5])
                                    : Binding::null();
    rows.push_back(row_with("a", std::move(a)));
    rows.back().emplace("i", Binding{Binding::Stored{PropertyValue(static_cast<std::int64_t>(i))}});
  }
  std::vector<Row> bad_source = rows;
  bad_source[1031].at("a") = Binding{Binding::Edge{1}};  // after row 1030, which has no match
  std::vector<Row> failing_input = rows;
  failing_input[1040].emplace("boom", Binding::null());

  // Keeps the matches of even relationships, marked; fails at row 1032's (a leaf's) match.
  const RowCheck finish = [](Row& row) -> Result<bool> {
    PropertyValue scratch;
    if (*row.at("i").stored_if(scratch)->get_if<std::int64_t>() == 1032) {
      return std::unexpected(QueryError::type("finish failed"));
    }
    row.insert_or_assign("f", Binding{Binding::Stored{PropertyValue(1)}});
    return row.at("r").get_if<Binding::Edge>()->id % 2 == 0;
  };
  struct Case {
    const char* name;
    const ir::LogicalPlan& plan;
    const std::vector<Row>& input;
    std::optional<std::uint64_t> max_rows = {};
    std::optional<std::uint64_t> max_expansions = {};
    bool finishes = false;
    bool second = false;  // a second clause, from b back to c, over the first
  };
  const Case cases[] = {
      {"one hop", left, rows},
      {"where", where, rows},
      {"two hubs", either, rows},
      {"a second clause over the first's nulls", either, rows, {}, {}, false, true},
      {"completed matches", either, rows, {}, {}, true},
      {"unbound source past a chunk", left, bad_source},
      {"input failure past a chunk", left, failing_input},
      {"intermediate rows", either, rows, 1500},
      {"expansions", either, rows, {}, 1000},
  };
  enum class Pulls { Next, Lend, Alternate };
  struct Outcome {
    std::vector<std::string> rows;
    std::uint64_t steps = 0;
    std::uint64_t expansions = 0;
  };
  const std::vector<std::string> vars = {"i", "a", "r", "b", "s", "c", "f"};
  const auto run = [&](const Case& c, bool by_chunk, Pulls how) {
    ExecutionGuard guard(options_, std::nullopt);
    RowStreamPtr stream = owned_rows_stream(c.input);
    stream = filter_stream(std::move(stream), [](Row& row) -> Result<bool> {
      if (row.contains("boom")) return std::unexpected(QueryError::resource_limit("input failed"));
      return true;
    });
    std::vector<const ir::LogicalPlan*> plans{&c.plan};
    if (by_chunk) plans.push_back(&pass_a);
    stream = optional_stream(std::move(stream), core_->parts(), *read_, plans, NameSet{"r", "b"}, guard,
                             c.finishes ? finish : RowCheck{});
    if (c.second) {
      std::vector<const ir::LogicalPlan*> second{&from_b};
      if (by_chunk) second.push_back(&pass_b);
      stream = optional_stream(std::move(stream), core_->parts(), *read_, second, NameSet{"s", "c"}, guard);
    }
    Outcome out;
    for (bool lend = how == Pulls::Lend;; lend = how == Pulls::Alternate ? !lend : lend) {
      std::optional<QueryError> failed;
      if (lend) {
        if (const Row* row = stream->lend(failed)) {
          out.rows.push_back(fmt::format("{} ({} bound)", render(*row, vars), row->size()));
          continue;
        }
      } else if (auto item = stream->next()) {
        if (*item) {
          out.rows.push_back(fmt::format("{} ({} bound)", render(**item, vars), (*item)->size()));
          continue;
        }
        failed = std::move(item->error());
      }
      if (failed) {
        out.rows.push_back("error: " + failed->message());
        std::optional<QueryError> again;
        EXPECT_EQ(stream->lend(again), nullptr) << "the failure is the last item";
        EXPECT_FALSE(again.has_value());
        EXPECT_FALSE(stream->next().has_value());
      }
      break;
    }
    out.steps = guard.counted();
    out.expansions = guard.relationship_expansions();
    return out;
  };
  for (const Case& c : cases) {
    options_.max_intermediate_rows = c.max_rows;
    options_.max_relationship_expansions = c.max_expansions;
    const Outcome handed = run(c, false, Pulls::Next);
    ASSERT_GT(handed.rows.size(), 1000u) << c.name;
    EXPECT_EQ(run(c, true, Pulls::Next).rows, handed.rows) << c.name;
    EXPECT_EQ(run(c, true, Pulls::Lend).rows, handed.rows) << c.name;
    for (const Pulls how : {Pulls::Lend, Pulls::Alternate}) {
      const Outcome pulled = run(c, false, how);
      EXPECT_EQ(pulled.rows, handed.rows) << c.name;
      EXPECT_EQ(pulled.steps, handed.steps) << c.name;
      EXPECT_EQ(pulled.expansions, handed.expansions) << c.name;
    }
  }
}

}  // namespace
}  // namespace lumora_query::exec
