// Grouping, aggregation and ordering of projections over hand-built working
// rows on an in-memory store. Each case is a RETURN (with its ORDER BY, SKIP
// and LIMIT) run over the rows, then the result rows or the exact error.

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "check/projection.h"
#include "exec/project/group_key.h"
#include "exec/project/grouped_output.h"
#include "exec/project/grouping.h"
#include "exec/project/projection_order.h"
#include "exec/run/clause_streams.h"
#include "lumora_query/parse_antlr.h"
#include "support/memory_store.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

// The groupings run as a default plan names them (StoredBytesGroup): a lone
// property key finds its group by the value's stored bytes.
constexpr bool kByStoredBytes = true;

const ast::Statement::Match& match_of(const ast::Statement& statement) {
  return std::get<ast::Statement::Match>(statement.node);
}

std::optional<std::uint64_t> count_of(const std::optional<ast::Box<ast::ReturnExpr>>& expr) {
  if (!expr) return std::nullopt;
  return static_cast<std::uint64_t>((*expr)->as<ast::ReturnExpr::Lit>()->value.as<Literal::Int>()->value);
}

// Nodes as "#id", lists element by element, everything else in debug form.
std::string render(const Value& value) {
  if (const auto* node = value.get_if<lumora_graph::Node>()) return fmt::format("#{}", node->id);
  if (const auto* list = value.get_if<ValueList>()) {
    std::string out = "[";
    for (std::size_t i = 0; i < list->size(); ++i) out += (i ? ", " : "") + render((*list)[i]);
    return out + "]";
  }
  return value.debug_text();
}

std::string render(const std::vector<ResultRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += " | ";
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + render(row[i]);
  }
  return out;
}

class ExecGrouping : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    // city, age, v: A 30 1 | B 20 2.0 | A 30 - | - 40 4 | B 20 1
    const PropertyMap props[] = {
        {{"city", PropertyValue("A")}, {"age", PropertyValue(30)}, {"v", PropertyValue(1)}},
        {{"city", PropertyValue("B")}, {"age", PropertyValue(20)}, {"v", PropertyValue(2.0)}},
        {{"city", PropertyValue("A")}, {"age", PropertyValue(30)}},
        {{"age", PropertyValue(40)}, {"v", PropertyValue(4)}},
        {{"city", PropertyValue("B")}, {"age", PropertyValue(20)}, {"v", PropertyValue(1)}},
    };
    for (std::size_t i = 0; i < std::size(props); ++i) {
      std::vector<std::string> labels{i < 3 ? "Person" : "Robot"};
      auto id = GraphStore::create_node_in_txn(*txn, labels, props[i]);
      ASSERT_TRUE(id.has_value());
      rows_.push_back(Row{{"n", Binding{Binding::Node{*id}}}});
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  // The rows of `MATCH (n) RETURN <text>` over `rows`, or the error text.
  std::string run(const std::string& text, const std::vector<Row>& rows, TopKStats* stats = nullptr) {
    auto statement = parse_antlr("MATCH (n) RETURN " + text);
    if (!statement) return "parse: " + statement.error().message();
    const auto& match = match_of(*statement);
    const auto& items = std::get<ast::Tail::Return>(match.tail->node).items;
    auto txn = store_->begin_read();
    EXPECT_TRUE(txn.has_value());
    ExecutorCore core(*store_);
    core.begin_statement(true);
    ExecutionGuard guard(options_, std::nullopt);
    const bool aggregating =
        std::ranges::any_of(items, [](const ast::ReturnItem& item) { return check::contains_aggregate(item.expr); });
    if (aggregating) {
      auto skip = count_of(match.skip);
      auto limit = count_of(match.limit);
      auto stream = owned_rows_stream(rows);
      auto streamed = grouped_return(core.parts(), *txn, items, match.order_by ? &*match.order_by : nullptr, skip,
                                     limit, *stream, kByStoredBytes, guard);
      const std::string got = streamed ? render(streamed->rows) : streamed.error().message();
      // Without ORDER BY the rows streamed into the groups give what the
      // collected rows give.
      if (!match.order_by) {
        EXPECT_EQ(got, run_collected(core, *txn, items, match, rows, guard)) << text;
      }
      return got;
    }
    return run_plain(core, *txn, items, match, rows, guard, stats);
  }

  std::string run_collected(ExecutorCore& core, TxnRef txn, std::span<const ast::ReturnItem> items,
                            const ast::Statement::Match& match, const std::vector<Row>& rows, ExecutionGuard& guard) {
    auto out = aggregate_return_rows(core.parts(), txn, items, rows, kByStoredBytes, guard);
    if (out) page_rows(*out, count_of(match.skip), count_of(match.limit));
    return out ? render(*out) : out.error().message();
  }

  std::string run_plain(ExecutorCore& core, TxnRef txn, const std::vector<ast::ReturnItem>& items,
                        const ast::Statement::Match& match, const std::vector<Row>& rows, ExecutionGuard& guard,
                        TopKStats* stats) {
    if (match.order_by) {
      auto stream = owned_rows_stream(rows);
      auto ordered = ordered_return(core.eval(), core.reads(), txn, *stream, items, *match.order_by,
                                    count_of(match.skip), count_of(match.limit), guard, stats);
      const std::string got = ordered ? render(ordered->rows) : ordered.error().message();
      EXPECT_EQ(run_held(core, txn, items, match, rows, guard), got) << "held compactly";
      return got;
    }
    QueryResult result;
    for (const Row& row : rows) {
      ResultRow projected;
      for (std::size_t i = 0; i < items.size(); ++i) {
        auto value = core.eval().eval_return_expr(txn, items[i].expr, row, guard);
        if (!value) return value.error().message();
        projected.push_back(std::move(*value));
      }
      result.rows.push_back(std::move(projected));
    }
    return render(result.rows);
  }

  // The ordered rows as a cursor takes them: a result ordered whole is held
  // compactly, and each row is made again from its cells as it is handed out.
  std::string run_held(ExecutorCore& core, TxnRef txn, const std::vector<ast::ReturnItem>& items,
                       const ast::Statement::Match& match, const std::vector<Row>& rows, ExecutionGuard& guard) {
    auto stream = owned_rows_stream(rows);
    std::optional<OrderedRows> held;
    auto ordered = ordered_return(core.eval(), core.reads(), txn, *stream, items, *match.order_by,
                                  count_of(match.skip), count_of(match.limit), guard, nullptr, &held);
    if (!ordered) return ordered.error().message();
    if (!held) return render(ordered->rows);
    std::vector<ResultRow> made(held->order.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
      held->rows.row_into(held->order[i], held->columns.size(), made[i], nullptr);
    }
    return render(made);
  }

  // The groups of `MATCH (n) RETURN <text>` over `rows`, collected, in a
  // read or a write transaction, with the number of polls it made.
  std::pair<std::string, int> group_counting_polls(const std::string& text, const std::vector<Row>& rows, bool write,
                                                   bool by_bytes = kByStoredBytes) {
    auto statement = parse_antlr("MATCH (n) RETURN " + text);
    EXPECT_TRUE(statement.has_value());
    const auto& items = std::get<ast::Tail::Return>(match_of(*statement).tail->node).items;
    int polls = 0;
    ExecutionOptions options;
    options.interrupted = [&polls] {
      ++polls;
      return false;
    };
    ExecutorCore core(*store_);
    core.begin_statement(!write);
    ExecutionGuard guard(options, std::nullopt);
    Result<std::vector<ResultRow>> out = std::vector<ResultRow>{};
    if (write) {
      auto txn = store_->begin_write();
      EXPECT_TRUE(txn.has_value());
      out = aggregate_return_rows(core.parts(), *txn, items, rows, by_bytes, guard);
    } else {
      auto txn = store_->begin_read();
      EXPECT_TRUE(txn.has_value());
      out = aggregate_return_rows(core.parts(), *txn, items, rows, by_bytes, guard);
    }
    return {out ? render(*out) : out.error().message(), polls};
  }

  std::optional<GraphStore> store_;
  ExecutionOptions options_;
  std::vector<Row> rows_;
};

TEST_F(ExecGrouping, AggregatingReturns) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      // Groups in first-seen order; null is one group; 1 and 2.0 and 1 again.
      {"n.city AS c, count(*) AS k",
       "Property(String(\"A\")), Property(Int(2)) | Property(String(\"B\")), Property(Int(2)) | Null, Property(Int(1))"},
      {"n.v AS v, count(*)",
       "Property(Int(1)), Property(Int(2)) | Property(Float(2.0)), Property(Int(1)) | Null, Property(Int(1)) | "
       "Property(Int(4)), Property(Int(1))"},
      {"count(n.v), count(*), count(n), count(DISTINCT n)",
       "Property(Int(4)), Property(Int(5)), Property(Int(5)), Property(Int(5))"},
      // Items mixing aggregates with grouping keys, computed per group.
      {"n.city AS c, count(*) + 1 AS k, size(collect(n.v)) AS s",
       "Property(String(\"A\")), Property(Int(3)), Property(Int(1)) | Property(String(\"B\")), Property(Int(3)), "
       "Property(Int(2)) | Null, Property(Int(2)), Property(Int(1))"},
      {"n.city, CASE WHEN count(*) > 1 THEN n.city ELSE 'one' END AS x",
       "Property(String(\"A\")), Property(String(\"A\")) | Property(String(\"B\")), Property(String(\"B\")) | Null, "
       "Property(String(\"one\"))"},
      // Grouping keys stay visible to label tests and comprehension bodies.
      {"n, CASE WHEN n:Person THEN count(*) END AS c",
       "#1, Property(Int(1)) | #2, Property(Int(1)) | #3, Property(Int(1)) | #4, Null | #5, Null"},
      {"n.age AS a, [y IN collect(n.v) WHERE y * 20 <= a] AS ys",
       "Property(Int(30)), [Property(Int(1))] | Property(Int(20)), [Property(Int(1))] | Property(Int(40)), []"},
      {"n.age AS a, [a IN collect(n.v) | a] AS ys",
       "Property(Int(30)), [Property(Int(1))] | Property(Int(20)), [Property(Float(2.0)), Property(Int(1))] | "
       "Property(Int(40)), [Property(Int(4))]"},
      {"head(collect(n)) AS h, collect(n.city) AS cs",
       "#1, [Property(String(\"A\")), Property(String(\"B\")), Property(String(\"A\")), Property(String(\"B\"))]"},
      // The percentile argument is evaluated on every row, even where the value is null.
      {"percentileDisc(n.v, CASE WHEN n.v IS NULL THEN 1 / 0 ELSE 0.5 END)", "type error: division by zero"},
      {"sum(n.city)", "type error: sum() requires a numeric argument, got a scalar"},
      // With ORDER BY: items by alias or by repeated expression, extra keys.
      {"n.city AS c, count(*) AS k ORDER BY k DESC, c DESC",
       "Property(String(\"B\")), Property(Int(2)) | Property(String(\"A\")), Property(Int(2)) | Null, Property(Int(1))"},
      {"n.city AS c, count(*) AS k ORDER BY count(*), c",
       "Null, Property(Int(1)) | Property(String(\"A\")), Property(Int(2)) | Property(String(\"B\")), Property(Int(2))"},
      {"n.city AS c, count(*) AS k ORDER BY n.age DESC",
       "Null, Property(Int(1)) | Property(String(\"A\")), Property(Int(2)) | Property(String(\"B\")), Property(Int(2))"},
      {"n.city AS c, count(*) AS k ORDER BY count(*) * -1, c SKIP 1 LIMIT 1", "Property(String(\"B\")), Property(Int(2))"},
      {"n.city AS c, count(*) AS k ORDER BY sum(n.age) DESC LIMIT 1", "Property(String(\"A\")), Property(Int(2))"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, rows_), c.expected) << c.text;
}

TEST_F(ExecGrouping, EmptyInput) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"count(*)", "Property(Int(0))"},
      {"n.city AS c, count(*)", ""},
      {"sum(n.v), avg(n.v), min(n.v), max(n.v), collect(n.v)", "Property(Int(0)), Null, Null, Null, []"},
      {"count(*) AS k ORDER BY k", "Property(Int(0))"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, {}), c.expected) << c.text;
}

// count(n) counts ids: a node deleted earlier in the statement is never read.
// Its deletion shows only where a value is needed.
TEST_F(ExecGrouping, CountOfAnEntityDoesNotLoadIt) {
  auto rows = rows_;
  rows.push_back(Row{{"n", Binding{Binding::Node{999}}}});
  EXPECT_EQ(run("count(n), count(DISTINCT n)", rows), "Property(Int(6)), Property(Int(6))");
  EXPECT_EQ(run("collect(n)", rows),
            "unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in this "
            "statement");
}

// count(DISTINCT n) keeps nodes, relationships and other values apart, and
// a value seen again after another one is not counted twice.
TEST_F(ExecGrouping, CountDistinctKeepsKindsApart) {
  const auto node = [](NodeId id) { return Row{{"n", Binding{Binding::Node{id}}}}; };
  const auto edge = [](lumora_graph::EdgeId id) { return Row{{"n", Binding{Binding::Edge{id}}}}; };
  const auto stored = [](std::int64_t v) { return Row{{"n", Binding{Binding::Stored{PropertyValue(v)}}}}; };
  struct Case {
    std::vector<Row> rows;
    std::string expected;  // count(DISTINCT n), count(n)
  };
  const Case cases[] = {
      {{node(1), node(1), node(2), node(1)}, "Property(Int(2)), Property(Int(4))"},
      {{node(1), edge(1), node(1), edge(1)}, "Property(Int(2)), Property(Int(4))"},
      {{node(1), stored(1), node(1), stored(1)}, "Property(Int(2)), Property(Int(4))"},
      {{edge(7), Row{{"n", Binding::null()}}, edge(7), edge(0), node(0)}, "Property(Int(3)), Property(Int(4))"},
  };
  for (const Case& c : cases) EXPECT_EQ(run("count(DISTINCT n), count(n)", c.rows), c.expected);
  // Grouped by the counted variable itself, and by another one: the entity
  // a key found in the row is the one counted, and a row whose key holds no
  // entity counts what it holds.
  const Binding& first = rows_[0].at("n");
  const Binding& second = rows_[1].at("n");
  const Row by_n[] = {Row{{"n", first}}, Row{{"n", Binding::null()}}, Row{{"n", first}}, Row{{"n", second}},
                      stored(3), stored(3)};
  EXPECT_EQ(run("n AS k, count(DISTINCT n), count(n)", {std::begin(by_n), std::end(by_n)}),
            "#1, Property(Int(1)), Property(Int(2)) | Null, Property(Int(0)), Property(Int(0)) | #2, Property(Int(1)), "
            "Property(Int(1)) | Property(Int(3)), Property(Int(1)), Property(Int(2))");
  std::vector<Row> pairs;
  for (const Row& row : by_n) {
    Row both = row;
    both.insert_or_assign("m", row.at("n").is_null() ? rows_[3].at("n") : rows_[4].at("n"));
    pairs.push_back(std::move(both));
  }
  EXPECT_EQ(run("m AS k, count(DISTINCT n), count(n)", pairs),
            "#5, Property(Int(3)), Property(Int(5)) | #4, Property(Int(0)), Property(Int(0))");
}

// A key whose kind changes from row to row (the probe of the last row's key
// is reused only for a key of its kind): a node, a relationship and values
// of one id or number each keep a group of their own.
TEST_F(ExecGrouping, KeysChangingKindKeepTheirGroups) {
  // Two relationships whose ids are those of two nodes.
  const NodeId a = rows_[0].at("n").get_if<Binding::Node>()->id;
  const NodeId b = rows_[1].at("n").get_if<Binding::Node>()->id;
  std::vector<lumora_graph::EdgeId> edges;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (int i = 0; i < 2; ++i) {
      auto id = GraphStore::create_edge_in_txn(*txn, "T", a, b, {});
      ASSERT_TRUE(id.has_value());
      edges.push_back(*id);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  ASSERT_EQ(edges, (std::vector<lumora_graph::EdgeId>{a, b}));
  const auto node = [](NodeId id) { return Row{{"n", Binding{Binding::Node{id}}}}; };
  const auto edge = [](lumora_graph::EdgeId id) { return Row{{"n", Binding{Binding::Edge{id}}}}; };
  const auto stored = [](PropertyValue v) { return Row{{"n", Binding{Binding::Stored{std::move(v)}}}}; };
  struct Case {
    std::vector<Row> rows;
    std::string expected;  // n AS k, count(*)
  };
  const Case cases[] = {
      {{node(a), edge(a), node(a), edge(b), edge(a), node(b)},
       "#1, Property(Int(2)) | Edge(Edge { id: EdgeId(1), label: \"T\", src: NodeId(1), dst: NodeId(2), props: {} }), "
       "Property(Int(2)) | Edge(Edge { id: EdgeId(2), label: \"T\", src: NodeId(1), dst: NodeId(2), props: {} }), "
       "Property(Int(1)) | #2, Property(Int(1))"},
      {{stored(PropertyValue(1)), stored(PropertyValue(2)), stored(PropertyValue(1.0)), stored(PropertyValue("1")),
        stored(PropertyValue(1)), node(a), stored(PropertyValue(2)), stored(PropertyValue(1.0))},
       "Property(Int(1)), Property(Int(2)) | Property(Int(2)), Property(Int(2)) | Property(Float(1.0)), "
       "Property(Int(2)) | Property(String(\"1\")), Property(Int(1)) | #1, Property(Int(1))"},
  };
  for (const Case& c : cases) EXPECT_EQ(run("n AS k, count(*)", c.rows), c.expected);
}

// A key read straight from a node or relationship binding must make the
// binding a computed key would: stored lists group and come out as lists.
TEST_F(ExecGrouping, KeysReadFromTheStore) {
  std::vector<Row> rows;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    const lumora_graph::PropertyList pair{PropertyValue(1), PropertyValue(2)};
    const PropertyMap props[] = {{{"t", PropertyValue(pair)}, {"s", PropertyValue("x")}},
                                 {{"t", PropertyValue(lumora_graph::PropertyList{PropertyValue(1)})}},
                                 {{"t", PropertyValue(pair)}}};
    for (const PropertyMap& p : props) {
      auto id = GraphStore::create_node_in_txn(*txn, {"L"}, p);
      ASSERT_TRUE(id.has_value());
      auto rel = GraphStore::create_edge_in_txn(*txn, "R", *id, *id, p);
      ASSERT_TRUE(rel.has_value());
      rows.push_back(Row{{"n", Binding{Binding::Node{*id}}}, {"r", Binding{Binding::Edge{*rel}}},
                         {"m", Binding{Binding::Map{{{"t", Value(PropertyValue(3))}}}}}});
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"n.t AS t, count(*)",
       "[Property(Int(1)), Property(Int(2))], Property(Int(2)) | [Property(Int(1))], Property(Int(1))"},
      {"r.t AS t, r.s AS s, count(*)",
       "[Property(Int(1)), Property(Int(2))], Property(String(\"x\")), Property(Int(1)) | [Property(Int(1))], Null, "
       "Property(Int(1)) | [Property(Int(1)), Property(Int(2))], Null, Property(Int(1))"},
      {"n.missing AS k, m.t AS t, count(*)", "Null, Property(Int(3)), Property(Int(3))"},
      {"n.t", "[Property(Int(1)), Property(Int(2))] | [Property(Int(1))] | [Property(Int(1)), Property(Int(2))]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, rows), c.expected) << c.text;
  rows.push_back(Row{{"n", Binding{Binding::Node{999}}}, {"r", Binding{Binding::Edge{999}}}});
  for (const char* text : {"n.t AS t, count(*)", "r.s AS s, count(*)", "n.t"}) {
    EXPECT_EQ(run(text, rows),
              "unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in "
              "this statement")
        << text;
  }
}

// Keys of two variables are found by key numbers, a node met again giving
// its number without a read. A new group's key is the binding of the node
// that made the group, even where an equal key of another node came first
// (the same instant in another zone); an equal text is one value whatever
// node gave it.
TEST_F(ExecGrouping, KeysOfTwoVariablesKeepTheirNodesValues) {
  using lumora_graph::DateTime;
  using lumora_graph::ZoneOffset;
  std::vector<NodeId> a;
  std::vector<NodeId> b;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (const std::int32_t zone : {3600, 0}) {
      const PropertyMap props{{"t", PropertyValue(DateTime{1000, 0, ZoneOffset{zone}})}, {"s", PropertyValue("x")}};
      auto id = GraphStore::create_node_in_txn(*txn, {"A"}, props);
      ASSERT_TRUE(id.has_value());
      a.push_back(*id);
    }
    for (const std::int64_t k : {1, 2, 3}) {
      auto id = GraphStore::create_node_in_txn(*txn, {"B"}, PropertyMap{{"k", PropertyValue(k)}});
      ASSERT_TRUE(id.has_value());
      b.push_back(*id);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  // (a, b): the second a's key equals the first's; each a comes again apart
  // from its rows before, making a new group.
  const std::pair<int, int> pairs[] = {{0, 0}, {1, 0}, {0, 1}, {1, 2}};
  std::vector<Row> rows;
  for (const auto& [x, y] : pairs) {
    rows.push_back(Row{{"a", Binding{Binding::Node{a[x]}}}, {"b", Binding{Binding::Node{b[y]}}}});
  }
  const std::string first = run("a.t AS t", {rows[0]});
  const std::string second = run("a.t AS t", {rows[1]});
  ASSERT_NE(first, second);
  EXPECT_EQ(run("a.t AS t, b.k AS k, count(*)", rows),
            first + ", Property(Int(1)), Property(Int(2)) | " + first + ", Property(Int(2)), Property(Int(1)) | " +
                second + ", Property(Int(3)), Property(Int(1))");
  EXPECT_EQ(run("a.s AS s, b.k AS k, count(*)", rows),
            "Property(String(\"x\")), Property(Int(1)), Property(Int(2)) | Property(String(\"x\")), Property(Int(2)), "
            "Property(Int(1)) | Property(String(\"x\")), Property(Int(3)), Property(Int(1))");
}

// A lone grouping key read from the store is found again by its stored
// bytes on later rows. Values equal only as bytes or only as values must
// still group as values compare, in first-seen order, and each row must take
// the steps of a read that decodes: a write transaction, which reads through
// the entity instead, gives the same groups and polls as often.
TEST_F(ExecGrouping, LoneStoredKeyOverRepeatedValues) {
  const std::string long_a(100, 'a');
  const std::string long_b = long_a.substr(1) + "b";
  const std::string huge(600, 'z');  // two steps per copy
  const std::optional<PropertyValue> values[] = {
      PropertyValue("A"), PropertyValue(1), PropertyValue(1.0), PropertyValue("1"), PropertyValue(true),
      PropertyValue(lumora_graph::PropertyList{PropertyValue(1), PropertyValue(2)}), PropertyValue(long_a),
      PropertyValue(long_b), std::nullopt, PropertyValue("A"), PropertyValue(1), PropertyValue(huge)};
  std::vector<NodeId> ids;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (const auto& value : values) {
      PropertyMap props{{"other", PropertyValue(0)}};
      if (value) props.emplace("k", *value);
      auto id = GraphStore::create_node_in_txn(*txn, {"K"}, props);
      ASSERT_TRUE(id.has_value());
      ids.push_back(*id);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  std::vector<Row> rows;
  for (int round = 0; round < 500; ++round) {
    for (const NodeId id : ids) rows.push_back(Row{{"n", Binding{Binding::Node{id}}}});
  }
  const auto group = [&](const std::string& text, bool write) { return group_counting_polls(text, rows, write); };
  const auto text = [](const std::string& s) { return "Property(String(\"" + s + "\"))"; };
  const std::string expected = text("A") + ", Property(Int(1000)) | Property(Int(1)), Property(Int(1000)) | " +
                               "Property(Float(1.0)), Property(Int(500)) | " + text("1") +
                               ", Property(Int(500)) | Property(Bool(true)), Property(Int(500)) | " +
                               "[Property(Int(1)), Property(Int(2))], Property(Int(500)) | " + text(long_a) +
                               ", Property(Int(500)) | " + text(long_b) + ", Property(Int(500)) | " +
                               "Null, Property(Int(500)) | " + text(huge) + ", Property(Int(500))";
  const auto read = group("n.k AS k, count(*) AS c", false);
  EXPECT_EQ(read.first, expected);
  EXPECT_EQ(read, group("n.k AS k, count(*) AS c", true));
  // The key after an aggregate, and an aggregate that reads the same node.
  const auto after = group("count(n.other) AS c, n.k AS k", false);
  EXPECT_EQ(after, group("count(n.other) AS c, n.k AS k", true));
  EXPECT_GT(after.second, 0);
}

// A lone text key read by its stored bytes is looked up where the read left
// it. Texts long enough to weigh steps, texts met again apart, and other
// kinds under the same key must give the groups, first bindings and polls
// of a write transaction, which decodes every key, and of grouping by values.
TEST_F(ExecGrouping, LoneTextKeysViewedWhereReadGroupAndStepAsDecoded) {
  std::vector<NodeId> ids;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (int i = 0; i < 3000; ++i) {
      // Every seventh key an integer, the rest texts of 0 to 699 bytes; every fifth node
      // takes the key i / 2, which an earlier node may have had.
      const int key = i % 5 == 0 ? i / 2 : i;
      PropertyValue value = i % 7 == 0 ? PropertyValue(key)
                                       : PropertyValue(std::to_string(key) + std::string((key * 37) % 700, 'x'));
      auto id = GraphStore::create_node_in_txn(*txn, {"K"}, PropertyMap{{"k", std::move(value)}});
      ASSERT_TRUE(id.has_value());
      ids.push_back(*id);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  std::vector<Row> rows;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t r = 0; r <= i % 2; ++r) rows.push_back(Row{{"n", Binding{Binding::Node{ids[i]}}}});
  }
  for (const std::string text : {"n.k AS k, count(*) AS c", "count(n) AS c, n.k AS k"}) {
    const auto read = group_counting_polls(text, rows, false, true);
    const auto write = group_counting_polls(text, rows, true, true);
    const auto by_values = group_counting_polls(text, rows, false, false);
    EXPECT_EQ(read.second, write.second) << text;
    EXPECT_EQ(read.second, by_values.second) << text;
    EXPECT_TRUE(read.first == write.first && read.first == by_values.first) << text;  // thousands of groups
  }
}

// Several grouping keys read from the store find their numbers by their
// stored bytes. Over every kind of key (texts short and long, an integer and
// the equal float, bools, missing values, one instant in two zones, lists,
// mixed kinds under one key), of one variable and of two, the groups, their
// first-seen order, each group's first binding and the polls must be those
// of grouping by values: in a write transaction, and in a read transaction
// without the stored bytes.
TEST_F(ExecGrouping, SeveralStoredKeysGroupAsTheirValues) {
  using lumora_graph::DateTime;
  using lumora_graph::ZoneOffset;
  const std::string long_text(100, 'q');
  const std::optional<PropertyValue> kinds[] = {
      PropertyValue("a"),
      PropertyValue(long_text),
      PropertyValue(1),
      PropertyValue(1.0),
      PropertyValue(true),
      std::nullopt,
      PropertyValue(DateTime{1000, 0, ZoneOffset{3600}}),
      PropertyValue(DateTime{1000, 0, ZoneOffset{0}}),
      PropertyValue(lumora_graph::PropertyList{PropertyValue(1), PropertyValue("b")}),
      PropertyValue(lumora_graph::PropertyList{PropertyValue(1.0), PropertyValue("b")}),
      PropertyValue("1"),
      PropertyValue(std::string(600, 'z')),  // two steps per copy
  };
  const std::size_t n = std::size(kinds);
  std::vector<NodeId> ids;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (std::size_t i = 0; i < n; ++i) {
      // x takes every kind; y the kind a few places on, so that pairs repeat
      // under keys of one variable too.
      PropertyMap props{{"z", PropertyValue(static_cast<std::int64_t>(i % 3))}};
      if (kinds[i]) props.emplace("x", *kinds[i]);
      if (kinds[(i + 5) % n]) props.emplace("y", *kinds[(i + 5) % n]);
      auto id = GraphStore::create_node_in_txn(*txn, {"K"}, props);
      ASSERT_TRUE(id.has_value());
      ids.push_back(*id);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  // Pairs drawn at random, so that a node comes again apart from its rows
  // before and its keys' bytes are met both ways.
  std::mt19937 random(7);
  std::vector<Row> rows;
  for (int r = 0; r < 6000; ++r) {
    rows.push_back(Row{{"a", Binding{Binding::Node{ids[random() % n]}}}, {"b", Binding{Binding::Node{ids[random() % n]}}}});
  }
  const auto group = [&](const std::string& text, bool write, bool by_bytes) {
    return group_counting_polls(text, rows, write, by_bytes);
  };
  for (const std::string text : {
           "a.x AS x, b.x AS y, count(*) AS c",
           "a.x AS x, a.y AS y, count(*) AS c, sum(b.z) AS s",
           "b.y AS y, count(a) AS c, a.x AS x, b.x AS bx",
           "a.z AS z, b.x AS x, collect(a.z)[0..2] AS l",
       }) {
    const auto by_bytes = group(text, false, true);
    EXPECT_EQ(by_bytes, group(text, false, false)) << text;
    EXPECT_EQ(by_bytes, group(text, true, true)) << text;
    EXPECT_GT(by_bytes.second, 0) << text;
  }
  // The instant's two zones are one key, shown as the zone met first.
  const std::string one_key = group("a.x AS x, a.none AS u, count(*) AS c", false, true).first;
  const std::string values = group("a.x AS x, a.none AS u, count(*) AS c", true, false).first;
  EXPECT_EQ(one_key, values);
  EXPECT_EQ(std::ranges::count(one_key, '|') + 1, static_cast<long>(n) - 1) << one_key;
}

// count, sum and avg without DISTINCT keep plain counters per group; one
// aggregate that needs the general accumulator (the trailing min) makes every
// aggregate of the projection general. Both must give the same groups,
// values and first error: ints and floats mixed in a group, integer
// overflow, nulls, non-numbers, computed arguments and list or map keys,
// over hundreds of groups.
TEST_F(ExecGrouping, PlainCountersFoldAsTheGeneralAccumulators) {
  std::vector<Row> rows;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (int i = 0; i < 1500; ++i) {
      // 601 groups: the rows of one group differ in i % 5.
      PropertyMap props{{"k", PropertyValue(i % 601)}};
      switch (i % 5) {
        case 0: props.emplace("v", PropertyValue(i)); break;
        case 1: props.emplace("v", PropertyValue(0.5 * i)); break;
        case 2: break;
        case 3: props.emplace("v", PropertyValue(-i)); break;
        default: props.emplace("v", PropertyValue(0.25)); break;
      }
      // Group 7 overflows an integer sum on its second row.
      if (i % 601 == 7) props.emplace("big", PropertyValue(std::numeric_limits<std::int64_t>::max() - 5));
      props.emplace("s", i == 1000 ? PropertyValue("x") : PropertyValue(i));
      auto id = GraphStore::create_node_in_txn(*txn, {"N"}, props);
      ASSERT_TRUE(id.has_value());
      rows.push_back(Row{{"n", Binding{Binding::Node{*id}}}});
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  const std::string texts[] = {
      "n.k AS k, count(*) AS c, sum(n.v) AS s, avg(n.v) AS a, count(n.v) AS cv",
      "n.k % 7 AS k, sum(n.v + 0) AS s, avg(n.v * 1) AS a, count(n) AS c, Sum(n.v) AS t",
      "{k: n.k % 3} AS m, [n.k % 2] AS l, SUM(n.v) AS s, AVG(n.v) AS a, COUNT(*) AS c",
      "sum(n.v) + count(*) AS x, avg(n.v) AS a",
      "n.k AS k, sum(n.big) AS s",
      "avg(n.big) AS a, count(n.big) AS c, sum(n.big % 2) AS s",
      "n.k AS k, count(*) AS c, sum(n.s) AS s",
      "n.k AS k, avg(n.s) AS a",
      "n.k AS k, count(n.s) AS c, sum(toString(n.v)) AS s",
  };
  const std::string general = ", Property(String(\"general\"))";
  for (const std::string& text : texts) {
    for (const auto* input : {&rows, &rows_}) {
      std::string expected = run(text + ", min('general') AS z", *input);
      for (std::size_t at; (at = expected.find(general)) != std::string::npos;) expected.erase(at, general.size());
      EXPECT_EQ(run(text, *input), expected) << text;
    }
    EXPECT_EQ(run(text, {}), [&] {
      std::string out = run(text + ", min('general') AS z", {});
      return out.ends_with(", Null") ? out.substr(0, out.size() - 6) : out;
    }()) << text;
  }
  // Paged by a plain counter first: the bounded sort views the number where
  // it is held, and pages as by the general accumulator's value.
  const std::pair<std::string, std::string> ordered[] = {
      {"n.k AS k, sum(n.v) AS s", " ORDER BY s DESC, k LIMIT 5"},
      {"n.k AS k, avg(n.v) AS a", " ORDER BY a, k SKIP 2 LIMIT 6"},
      {"n.k AS k, count(*) AS c", " ORDER BY c DESC, k LIMIT 4"},
  };
  for (const auto& [items, tail] : ordered) {
    std::string expected = run(items + ", min('general') AS z" + tail, rows);
    for (std::size_t at; (at = expected.find(general)) != std::string::npos;) expected.erase(at, general.size());
    EXPECT_EQ(run(items + tail, rows), expected) << items << tail;
  }
  EXPECT_EQ(run("n.k AS k, sum(n.big) AS s", rows), "type error: sum() integer overflow");
  EXPECT_EQ(run("n.k AS k, avg(n.s) AS a", rows), "type error: avg() requires a numeric argument, got a scalar");
  EXPECT_EQ(run("sum(n.v) AS s, avg(n.v) AS a, count(n.v) AS c", rows_),
            "Property(Float(8.0)), Property(Float(2.0)), Property(Int(4))");
}

// Rows of one group that come one after another are folded with their
// steps counted at once, and only counted when every aggregate counts them.
// Plain counters and the general accumulator (count(DISTINCT m), which here
// counts the same), and runs counted against rows folded one by one, must
// give the same groups and poll as often, while the groups grow past several
// reallocations and groups met again apart take their runs too.
TEST_F(ExecGrouping, RunsOfOneGroupFoldAndStepAsTheGeneralAccumulators) {
  constexpr int kNodes = 3000;
  std::vector<NodeId> ids;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (int i = 0; i < kNodes; ++i) {
      PropertyMap props{{"k", PropertyValue(i % 2500)}, {"v", PropertyValue(i)}};
      auto id = GraphStore::create_node_in_txn(*txn, {"N"}, props);
      ASSERT_TRUE(id.has_value());
      ids.push_back(*id);
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  // Node i's run of 1 to 4 rows, the third with m null (as an OPTIONAL
  // MATCH's miss); no m comes twice into one group.
  std::vector<Row> rows;
  std::size_t bound_m = 0;
  for (int i = 0; i < kNodes; ++i) {
    for (int r = 0; r <= i % 4; ++r) {
      const Binding m = r == 2 ? Binding::null() : Binding{Binding::Node{ids[(i * 7 + r) % kNodes]}};
      bound_m += r == 2 ? 0 : 1;
      rows.push_back(Row{{"n", Binding{Binding::Node{ids[i]}}}, {"m", m}});
    }
  }
  // Per key k, its rows: node k's run, and node k + 2500's when there is one.
  std::vector<std::string> counted;
  for (int k = 0; k < 2500; ++k) {
    const int n = 1 + k % 4 + (k + 2500 < kNodes ? 1 + (k + 2500) % 4 : 0);
    counted.push_back(fmt::format("Property(Int({})), Property(Int({})), Property(Int({}))", k, n, n));
  }
  // Each statement against one that folds through the general accumulator
  // with the same steps, and the rows of both, or else the rows expected.
  struct Case {
    std::string text, general, expected;
  };
  const Case cases[] = {
      {"n.k AS k, count(m) AS c, sum(n.v) AS s", "n.k AS k, count(DISTINCT m) AS c, sum(n.v) AS s", ""},
      {"n AS n, count(m) AS c", "n AS n, count(DISTINCT m) AS c", ""},
      {"n.k AS k, n AS n, count(*) AS c, count(m) AS cm", "n.k AS k, n AS n, count(*) AS c, count(DISTINCT m) AS cm", ""},
      // Every aggregate counts each row of a run once: the run is counted, then added.
      {"n.k AS k, count(*) AS c, count(n) AS cn", "n.k AS k, count(*) AS c, count(DISTINCT n) AS cn",
       fmt::format("{}", fmt::join(counted, " | "))},
      {"count(*) AS c", "count(DISTINCT n) AS c", fmt::format("Property(Int({}))", rows.size())},
  };
  for (const Case& c : cases) {
    for (const bool write : {false, true}) {
      const auto plain = group_counting_polls(c.text, rows, write);
      const auto held = group_counting_polls(c.general, rows, write);
      EXPECT_EQ(plain.second, held.second) << c.text;
      EXPECT_GT(plain.second, 0) << c.text;
      // Thousands of groups: not printed.
      EXPECT_TRUE(plain.first == (c.expected.empty() ? held.first : c.expected)) << c.text;
    }
  }
  // Without a grouping item every row after the first is of the one group.
  const auto all = group_counting_polls("count(m) AS c, sum(n.v) AS s", rows, false);
  EXPECT_EQ(all.second, group_counting_polls("count(DISTINCT m) AS c, sum(n.v) AS s", rows, false).second);
  EXPECT_TRUE(all.first.starts_with(fmt::format("Property(Int({}))", bound_m))) << all.first;
}

// min and max of integers read from the store keep an integer best without
// a value per row: they answer as of the same values computed, keeping the
// first seen of equal values across kinds (2 and 2.0), with floats, texts,
// missing values and the largest integers in every order.
TEST_F(ExecGrouping, MinAndMaxOfStoredIntegersAnswerAsOfComputedValues) {
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::vector<std::optional<PropertyValue>>> groups = {
      {PropertyValue(2), PropertyValue(2.0), PropertyValue(1)},
      {PropertyValue(2.0), PropertyValue(2), PropertyValue(3), PropertyValue(2)},
      {PropertyValue(5), PropertyValue("a"), PropertyValue(7)},
      {std::nullopt, PropertyValue(4), PropertyValue(4.5), PropertyValue(-1)},
      {PropertyValue(top), PropertyValue(9.3e18), PropertyValue(top - 1)},
      {PropertyValue(-3), PropertyValue(-3)},
  };
  std::vector<Row> rows;
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (const auto& v : groups[g]) {
        PropertyMap props{{"k", PropertyValue(static_cast<std::int64_t>(g))}};
        if (v) props.emplace("v", *v);
        auto id = GraphStore::create_node_in_txn(*txn, {"M"}, props);
        ASSERT_TRUE(id.has_value());
        rows.push_back(Row{{"n", Binding{Binding::Node{*id}}}});
      }
    }
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  const std::string stored = run("n.k AS k, min(n.v) AS lo, max(n.v) AS hi", rows);
  EXPECT_EQ(stored, run("n.k AS k, min(coalesce(n.v)) AS lo, max(coalesce(n.v)) AS hi", rows));
  EXPECT_NE(stored.find("Property(Int(0)), Property(Int(1)), Property(Int(2))"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Property(Int(1)), Property(Float(2.0)), Property(Int(3))"), std::string::npos) << stored;
}

TEST_F(ExecGrouping, OrderingOverTheWorkingRows) {
  auto rows = rows_;
  for (auto& row : rows) row["gone"] = Binding{Binding::Node{999}};
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      // A variable that is not returned, an alias, a repeated item.
      {"n.city ORDER BY n.age DESC, n.v",
       "Null | Property(String(\"A\")) | Property(String(\"A\")) | Property(String(\"B\")) | Property(String(\"B\"))"},
      {"n.v AS x ORDER BY x DESC", "Null | Property(Int(4)) | Property(Float(2.0)) | Property(Int(1)) | "
                                   "Property(Int(1))"},
      {"n.v + 1 ORDER BY n.v + 1 LIMIT 2", "Property(Int(2)) | Property(Int(2))"},
      // The deleted node is converted only when a key names it.
      {"n.age ORDER BY n.age SKIP 3", "Property(Int(30)) | Property(Int(40))"},
      {"n.age ORDER BY gone.age",
       "unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in this "
       "statement"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, rows), c.expected) << c.text;
}

TEST_F(ExecGrouping, LimitSortsOnlyTheRowsItKeeps) {
  std::vector<Row> rows;
  for (int i = 10; i > 0; --i) rows.push_back(Row{{"x", Binding{Binding::Stored{PropertyValue(i)}}}});
  TopKStats stats;
  EXPECT_EQ(run("x ORDER BY x SKIP 1 LIMIT 2", rows, &stats), "Property(Int(2)) | Property(Int(3))");
  EXPECT_EQ(stats.sorted, 3u);
}

TEST_F(ExecGrouping, BindingKeys) {
  const auto key = [](const Binding& b) { return *binding_hash_key(b); };
  const ValueMap map{{"a", Value(PropertyValue(1))}};
  const ValueList pairs{Value(ValueList{Value(PropertyValue("a")), Value(PropertyValue(1))})};
  // A binding's key is the key of the value it stands for.
  EXPECT_EQ(key(Binding{Binding::Map{map}}), *value_hash_key(Value(map)));
  EXPECT_EQ(key(Binding{Binding::List{pairs}}), *value_hash_key(Value(pairs)));
  EXPECT_NE(key(Binding{Binding::Map{map}}), key(Binding{Binding::List{pairs}}));
  const Binding path{Binding::Path{{PathBinding{PathBinding::Node{1}}, PathBinding{PathBinding::Edge{2}},
                                    PathBinding{PathBinding::Node{3}}}}};
  const Binding list{Binding::List{{Value(lumora_graph::Node{1, {}, {}}), Value(lumora_graph::Edge{2, "T", 1, 3, {}}),
                                    Value(lumora_graph::Node{3, {}, {}})}}};
  EXPECT_NE(key(path), key(list));
  EXPECT_EQ(key(Binding{Binding::Node{7}}), *value_hash_key(Value(lumora_graph::Node{7, {"L"}, {}})));
  EXPECT_NE(key(Binding{Binding::Stored{PropertyValue(1)}}), key(Binding{Binding::Stored{PropertyValue(1.0)}}));
}

TEST_F(ExecGrouping, WithOrderingAndDistinct) {
  auto txn = store_->begin_read();
  ASSERT_TRUE(txn.has_value());
  ExecutorCore core(*store_);
  core.begin_statement(true);
  ExecutionGuard guard(options_, std::nullopt);
  auto parse = [](const std::string& text) {
    auto statement = parse_antlr("MATCH (n) WITH " + text + " RETURN 1");
    EXPECT_TRUE(statement.has_value());
    return *std::get<ast::QueryClause::Match>(match_of(*statement).clauses.back().node).part.with;
  };
  auto project = [&](const ast::WithClause& with) {
    std::vector<Row> out;
    for (const Row& row : rows_) {
      Row projected;
      for (std::size_t i = 0; i < with.items.size(); ++i) {
        projected[check::item_output_name(i, with.items[i])] = *core.eval().item_binding(*txn, with.items[i].expr, row, guard);
      }
      out.push_back(std::move(projected));
    }
    return out;
  };
  auto names = [&](const Result<std::vector<Row>>& rows, const std::string& name) {
    if (!rows) return rows.error().message();
    std::vector<ResultRow> values;
    for (const Row& row : *rows) values.push_back({*core.nodes().binding_to_value(*txn, row.at(name))});
    return render(values);
  };

  // The incoming row's n is visible to ORDER BY; without it, n is unbound.
  auto with = parse("n.city AS x ORDER BY n.age, x");
  auto ordered = apply_order_by_bindings(core.eval(), core.reads(), *txn, project(with), &rows_, with.items,
                                         *with.order_by, 1, 2, guard);
  EXPECT_EQ(names(ordered, "x"), "Property(String(\"B\")) | Property(String(\"A\"))");
  auto unpaired = apply_order_by_bindings(core.eval(), core.reads(), *txn, project(with), nullptr, with.items,
                                          *with.order_by, {}, {}, guard);
  EXPECT_EQ(names(unpaired, "x"), "unbound variable: n");

  // DISTINCT over bindings: the same node twice is one row; a map is not the list of its pairs.
  auto distinct = parse("n.city AS c");
  auto unique = dedup_binding_rows(distinct.items, project(distinct), guard);
  EXPECT_EQ(names(unique, "c"), "Property(String(\"A\")) | Property(String(\"B\")) | Null");
  auto shapes = parse("{a: 1} AS m");
  std::vector<Row> mixed{Row{{"m", Binding{Binding::Map{{{"a", Value(PropertyValue(1))}}}}}},
                         Row{{"m", Binding{Binding::List{{Value(ValueList{Value(PropertyValue("a")),
                                                                          Value(PropertyValue(1))})}}}}},
                         Row{{"m", Binding{Binding::Map{{{"a", Value(PropertyValue(1))}}}}}}};
  auto kept = dedup_binding_rows(shapes.items, std::move(mixed), guard);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 2u);

  // Aggregating WITH with ORDER BY, WHERE and DISTINCT.
  auto grouped = parse("DISTINCT n.city AS c, count(*) AS k ORDER BY k DESC, c WHERE k > 1");
  auto stream = owned_rows_stream(rows_);
  auto groups = grouped_with(core.parts(), *txn, grouped, *stream, kByStoredBytes, guard);
  EXPECT_EQ(names(groups, "c"), "Property(String(\"A\")) | Property(String(\"B\"))");
}

// The group index against std::map over keys that collide often (few
// distinct values, two items) and across several growths of its table:
// positions are first-seen order, and a key is found exactly when added.
TEST(GroupIndexModel, PositionsMatchFirstSeenOrder) {
  std::mt19937 random(43);
  for (const std::size_t expected : {std::size_t{0}, std::size_t{3}, std::size_t{5000}}) {
    GroupIndex index(expected);
    std::map<std::pair<std::int64_t, std::string>, std::size_t> model;
    for (int step = 0; step < 20000; ++step) {
      const std::int64_t number = static_cast<std::int64_t>(random() % 3000);
      std::string text = random() % 2 == 0 ? std::string("k") + std::to_string(random() % 3) : "";
      GroupKey key{HashKey{HashKey::Int{number}}, std::nullopt, HashKey{HashKey::String{text}}};
      const auto model_key = std::pair{number, text};
      const auto known = model.find(model_key);
      const auto found = index.find(key);
      ASSERT_EQ(found.has_value(), known != model.end());
      if (known != model.end()) {
        ASSERT_EQ(*found, known->second);
      }
      if (random() % 2 == 0) {
        const auto [position, added] = index.find_or_add(std::move(key));
        ASSERT_EQ(added, known == model.end());
        if (added) model.emplace(model_key, model.size());
        ASSERT_EQ(position, model.at(model_key));
      }
      ASSERT_EQ(index.size(), model.size());
    }
  }
}

// Hashes that crowd the slot table: every key one hash; one home slot with
// tags apart; one tag with homes apart; homes at the table's last slots, so
// that runs wrap to its start.
template <int Kind>
struct CrowdedHash {
  std::size_t operator()(std::uint64_t key) const noexcept {
    if constexpr (Kind == 0) return 0x5a5a;
    if constexpr (Kind == 1) return key << 57 | 0xf;
    if constexpr (Kind == 2) return std::size_t{0x55} << 57 | key % 37;
    return std::numeric_limits<std::size_t>::max() - key % 5;
  }
};

// The index against std::map under a crowding hash, across several growths:
// a key is found exactly when added, at its first-seen position.
template <int Kind>
void expect_crowded_keys_found() {
  SCOPED_TRACE(Kind);
  std::mt19937 random(59 + Kind);
  KeyIndex<std::uint64_t, CrowdedHash<Kind>> index;
  std::map<std::uint64_t, std::size_t> model;
  for (int step = 0; step < 4000; ++step) {
    const std::uint64_t key = random() % 300;
    const auto known = model.find(key);
    const auto found = index.find(key);
    ASSERT_EQ(found.has_value(), known != model.end()) << key;
    if (found) {
      ASSERT_EQ(*found, known->second) << key;
    } else if (random() % 2 == 0) {
      ASSERT_EQ(index.find_or_add(key), std::pair(model.size(), true)) << key;
      model.emplace(key, model.size());
    }
  }
  for (const auto& [key, position] : model) ASSERT_EQ(index.find(key), std::optional<std::size_t>(position)) << key;
}

TEST(GroupIndexModel, CrowdedHashesFindTheirOwnKeys) {
  expect_crowded_keys_found<0>();
  expect_crowded_keys_found<1>();
  expect_crowded_keys_found<2>();
  expect_crowded_keys_found<3>();
}

// Groups by key numbers against std::map, for one to three items and
// across several growths of the table: positions are first-seen order, and
// numbers that agree on all but one item are still apart.
TEST(GroupIndexModel, NumberedGroupsMatchFirstSeenOrder) {
  std::mt19937 random(53);
  for (const std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    NumberedGroups index(width, width == 2 ? 5000 : 0);
    std::map<KeyNumbers, std::size_t> model;
    for (int step = 0; step < 20000; ++step) {
      KeyNumbers numbers(width);
      for (std::size_t& n : numbers) n = random() % 40;
      const auto known = model.find(numbers);
      NumberedGroups::Miss miss;
      const auto found = index.find(numbers, miss);
      ASSERT_EQ(found.has_value(), known != model.end());
      if (found) {
        ASSERT_EQ(*found, known->second);
      } else if (random() % 2 == 0) {
        ASSERT_EQ(index.add_missed(numbers, miss), model.size());
        model.emplace(numbers, model.size());
      } else {
        const auto [position, added] = index.find_or_add(numbers);
        ASSERT_TRUE(added);
        ASSERT_EQ(position, model.size());
        model.emplace(numbers, model.size());
      }
      ASSERT_EQ(index.size(), model.size());
    }
  }
}

// The index of one item's keys against std::map: texts of every length (empty,
// short, longer than a chunk) fill several chunks, and an integer and a text
// that look alike stay apart. Each key keeps its first-seen position, and a
// text is given back whole, whether it was added as a view or as a key.
TEST(GroupIndexModel, HeldTextsKeepTheirPositions) {
  std::mt19937 random(47);
  HeldKeyIndex index;
  std::map<std::pair<int, std::string>, std::size_t> model;  // (0: text, 1: integer), key
  for (int step = 0; step < 30000; ++step) {
    const std::uint32_t r = random();
    const bool integer = r % 7 == 0;
    const std::size_t length = r % 50 == 0 ? 5000 + r % 9000 : r % 40;
    std::string text(length, static_cast<char>('a' + r % 3));
    if (!text.empty()) text[random() % text.size()] = 'z';
    if (integer) text = std::to_string(r % 500);
    const HashKey key = integer ? HashKey{HashKey::Int{std::stoll(text)}} : HashKey{HashKey::String{text}};
    const HeldKeyIndex::Probe probe =
        integer || r % 2 == 0 ? HeldKeyIndex::probe_of(key) : HeldKeyIndex::probe_of(std::string_view(text));
    const auto model_key = std::pair{integer ? 1 : 0, text};
    const auto known = model.find(model_key);
    const auto [position, added] = index.find_or_add(probe);
    ASSERT_EQ(added, known == model.end()) << text;
    if (added) model.emplace(model_key, model.size());
    ASSERT_EQ(position, model.at(model_key));
    ASSERT_EQ(index.size(), model.size());
  }
  for (const auto& [key, position] : model) {
    const auto text = index.text(position);
    ASSERT_EQ(text.has_value(), key.first == 0);
    if (text) {
      EXPECT_EQ(*text, key.second);
    }
  }
}

// Keys of one word are held in their cells, by kind and word: keys of
// different kinds with the same word, and the keys held apart (null, a list,
// a text), each keep a group of their own and are found there again.
TEST(GroupIndexModel, OneWordKeysKeepTheirKinds) {
  const std::vector<HashKey> keys = {
      HashKey{HashKey::Node{7}},
      HashKey{HashKey::Edge{7}},
      HashKey{HashKey::Int{7}},
      HashKey{HashKey::Float{7}},
      HashKey{HashKey::Date{7}},
      HashKey{HashKey::Int{-1}},
      HashKey{HashKey::Float{std::bit_cast<std::uint64_t>(0.0)}},
      HashKey{HashKey::Float{std::bit_cast<std::uint64_t>(-0.0)}},
      HashKey{HashKey::Node{0}},
      HashKey{HashKey::Null{}},
      HashKey{HashKey::Bool{true}},
      HashKey{HashKey::List{{HashKey{HashKey::Int{7}}}}},
      HashKey{HashKey::String{"7"}},
  };
  HeldKeyIndex index;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto [position, added] = index.find_or_add(HeldKeyIndex::probe_of(keys[i]));
    EXPECT_TRUE(added) << i;
    EXPECT_EQ(position, i);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(index.find(HeldKeyIndex::probe_of(keys[i])), std::optional<std::size_t>(i)) << i;
    EXPECT_EQ(index.text(i).has_value(), i + 1 == keys.size()) << i;
  }
  EXPECT_FALSE(index.find(HeldKeyIndex::probe_of(HashKey{HashKey::Node{8}})).has_value());
  EXPECT_FALSE(index.find(HeldKeyIndex::probe_of(HashKey{HashKey::Edge{0}})).has_value());
}

// Damages the file as a lost record would: `node` stays in the label index.
void remove_node_record(GraphStore& store, NodeId node) {
  auto txn = store.begin_write();
  ASSERT_TRUE(txn.has_value());
  {
    auto nodes = txn->open_table<std::uint64_t, lumora_storage::Bytes>("nodes");
    ASSERT_TRUE(nodes.has_value());
    ASSERT_TRUE(nodes->remove(node).has_value());
  }
  ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
}

// 3000 nodes labelled P (some Q instead, some R too) with grouping keys of
// every kind and sums that overflow, and a label E whose one node is
// deleted. `damaged`: a P node whose record a test may remove.
void make_grouping_graph(std::optional<GraphStore>& store, NodeId& damaged) {
  {
    auto txn = testing::open_memory_store(store);
    ASSERT_TRUE(txn.has_value());
    const PropertyValue keys[] = {PropertyValue(1), PropertyValue(1.0), PropertyValue("1"), PropertyValue("A"),
                                  PropertyValue(lumora_graph::PropertyList{PropertyValue(1), PropertyValue(2)})};
    for (int i = 0; i < 3000; ++i) {
      PropertyMap props{{"g", PropertyValue(i)}};
      if (i % 6 != 5) props.emplace("k", keys[i % 6]);
      if (i % 4 == 1) props.emplace("a", PropertyValue(i % 50));
      if (i % 4 == 2) props.emplace("a", PropertyValue(0.5 * (i % 9)));
      props.emplace("s", i == 2001 ? PropertyValue("x") : PropertyValue(i));
      // Integers of one to ten varint bytes, either sign, and a sum that overflows.
      if (i % 3 == 0) props.emplace("b", PropertyValue((i % 2 == 0 ? 1 : -1) * (std::int64_t{1} << (i % 63))));
      if (i % 5 == 0) props.emplace("w", PropertyValue(i % 7 == 0 ? PropertyValue(2.5) : PropertyValue(-i * 37)));
      std::vector<std::string> labels{i % 10 == 0 ? "Q" : "P"};
      if (i % 10 == 3 || i % 10 == 0) labels.push_back("R");
      auto id = GraphStore::create_node_in_txn(*txn, labels, props);
      ASSERT_TRUE(id.has_value());
      if (i == 2501) damaged = *id;
    }
    auto gone = GraphStore::create_node_in_txn(*txn, {"E"}, {});
    ASSERT_TRUE(gone.has_value());
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
    auto drop = store->begin_write();
    ASSERT_TRUE(drop.has_value());
    ASSERT_TRUE(GraphStore::delete_node_in_txn(*drop, *gone, false).has_value());
    ASSERT_TRUE(GraphStore::commit(std::move(*drop)).has_value());
  }
}

// `match` run in a read (`read`) or a write transaction, left open.
Result<QueryResult> run_match_in(GraphStore& store, ExecutorCore& core, const ast::Statement::Match& match,
                                 const Paging& paging, bool read, ExecutionGuard& guard) {
  if (read) {
    auto txn = store.begin_read();
    EXPECT_TRUE(txn.has_value());
    return core.execute_match_seeded(*txn, match.clauses, match.tail, paging, nullptr, guard);
  }
  auto txn = store.begin_write();
  EXPECT_TRUE(txn.has_value());
  return core.execute_match_seeded(*txn, match.clauses, match.tail, paging, nullptr, guard);
}

// What a statement gave: its rows or error, its interrupt polls and the ids it counted.
struct GroupingRun {
  std::string out;
  int polls = 0;
  std::uint64_t ids = 0;
  bool operator==(const GroupingRun&) const = default;
};

// `text` run in a read (`read`) or a write transaction.
GroupingRun run_grouping(GraphStore& store, const std::string& text, bool read, ExecutionOptions options) {
  auto statement = parse_antlr(text);
  EXPECT_TRUE(statement.has_value()) << text;
  const auto& match = match_of(*statement);
  GroupingRun out;
  options.interrupted = [&out] {
    ++out.polls;
    return false;
  };
  ExecutorCore core(store);
  core.begin_statement(read);
  ExecutionGuard guard(options, std::nullopt);
  const Paging paging{count_of(match.skip), count_of(match.limit), match.order_by ? &*match.order_by : nullptr};
  Result<QueryResult> result = run_match_in(store, core, match, paging, read, guard);
  out.out = result ? render(result->rows) : "error: " + result.error().message();
  out.ids = core.statement().read_counts().node_ids;
  return out;
}

// `MATCH (n:L) RETURN <aggregating items>` in a read transaction folds the
// label's nodes straight into the groups; a write transaction takes the
// streamed scan. Both must give the same rows or error, take the same steps
// (interrupt polls) and count the same ids. On a damaged file a listed node
// without a record is still reported before any failure of a row.
TEST(ExecLabelScanGrouping, FoldsAsTheStreamedScan) {
  std::optional<GraphStore> store;
  NodeId damaged = 0;
  ASSERT_NO_FATAL_FAILURE(make_grouping_graph(store, damaged));
  const auto run = [&](const std::string& text, bool read, ExecutionOptions options) {
    return run_grouping(*store, text, read, std::move(options));
  };
  struct Case {
    std::string text;
    bool fails = false;  // on the sound file
  };
  const Case cases[] = {
      {"MATCH (n:P) RETURN n.k AS k, count(*) AS c, avg(n.a) AS a"},
      {"MATCH (n:P) RETURN n.g AS g, sum(n.a) AS s, max(n.k) AS m"},  // a group per node
      {"MATCH (n:P) RETURN count(DISTINCT n.a) AS d, n.k AS k, collect(n.a)[0..3] AS l, count(n) + 1 AS c"},
      {"MATCH (n:P) RETURN count(*) AS c, min(n.k) AS lo, percentileCont(n.a, 0.5) AS p"},
      {"MATCH (n:P) RETURN id(n) % 2 AS odd, count(*) AS c"},  // no property read finds the records
      {"MATCH (n:P) RETURN n.k AS k, sum(n.s) AS s", true},
      {"MATCH (n:P) WHERE n.a > 10 RETURN n.k AS k, count(*) AS c"},
      {"MATCH (n:P) RETURN n.k AS k, count(*) AS c LIMIT 2"},
      {"MATCH (n:P) RETURN n.k AS k, sum(n.zz) AS z, count(*) AS c"},  // a key the catalog lacks
      {"MATCH (n:P) RETURN n.k AS k, collect(n)[0] AS first, avg(n.a) AS a"},  // nodes loaded whole
      {"MATCH (n:E) RETURN n.k AS k, count(*) AS c"},
      {"MATCH (n:E) RETURN count(*) AS c, avg(n.a) AS a"},
      {"MATCH (n:Nope) RETURN count(n) AS c, collect(n.k) AS l"},
      // Folded from the node's reads alone: keys of every kind and missing,
      // counts, sums and averages of ints and floats, nulls and strings.
      {"MATCH (n:P) RETURN n.k AS k, count(n.a) AS c, sum(n.w) AS s, avg(n.a) AS a, count(*) AS n"},
      {"MATCH (n:P) RETURN count(*) AS c, sum(n.w) AS s, avg(n.w) AS a, count(n.k) AS k"},
      {"MATCH (n:P) RETURN n.k AS k, count(n.s) AS c, count(*) + sum(n.a) AS t"},
      {"MATCH (n:P) RETURN n.k AS k, avg(n.s) AS s", true},
      {"MATCH (n:P) RETURN n.k AS k, sum(n.b) AS s", true},  // integer overflow
      {"MATCH (n:R) RETURN n.w AS w, sum(n.b) AS s, avg(n.b) AS a, count(*) AS c"},
      {"MATCH (n:R) RETURN n.zz AS z, count(*) AS c, avg(n.g) AS g"},
      {"MATCH (n:P) RETURN n.g % 5 AS r, count(*) AS c, sum(n.a) AS s"},  // a computed key
      {"MATCH (n:P) RETURN n.k AS k, n.w AS w, count(*) AS c"},          // two keys
      {"MATCH (n:Q) RETURN n.k AS k, count(DISTINCT n.a) AS d, sum(n.g) AS s"},
      {"MATCH (n:E) RETURN n.k AS k, sum(n.a) AS s"},
  };
  ExecutionOptions bounded;
  bounded.max_intermediate_rows = 100;
  for (const bool damage : {false, true}) {
    if (damage) {
      ASSERT_NO_FATAL_FAILURE(remove_node_record(*store, damaged));
    }
    for (const Case& c : cases) {
      const bool over_p = c.text.starts_with("MATCH (n:P)");
      GroupingRun folded = run(c.text, true, {});
      GroupingRun streamed = run(c.text, false, {});
      // A damaged file fails later in the fold, after the rows before the gap.
      if (damage) folded.polls = streamed.polls;
      EXPECT_EQ(folded, streamed) << c.text;
      EXPECT_EQ(folded.out.starts_with("error: "), c.fails || (damage && over_p)) << c.text << ": " << folded.out;
      if (damage && over_p) {
        EXPECT_EQ(folded.out, fmt::format("error: graph error: corrupt database: node label index references missing node {}",
                                          damaged))
            << c.text;
      }
      GroupingRun limited = run(c.text, true, bounded);
      streamed = run(c.text, false, bounded);
      if (damage) limited.polls = streamed.polls;
      EXPECT_EQ(limited, streamed) << c.text;
      if (over_p) {
        EXPECT_TRUE(limited.out.starts_with("error: ")) << c.text;
      }
    }
  }
}

// `MATCH (n:L) RETURN ... ORDER BY ... LIMIT` in a read transaction offers
// the label's nodes straight to the top-k, which refuses most of them in the
// walk on their first key, before their rows are made. The rows must be
// those of the general plan, and the polls those the fold counted when every
// node was offered as a row (a refused row's steps are all still taken):
// first keys that tie, are missing, mix kinds or are long varints, either
// way, also under a row maximum. On the damaged file the missing record is
// reported as before.
TEST(ExecLabelScanGrouping, TopKRefusesInTheWalkAsItOffers) {
  std::optional<GraphStore> store;
  NodeId damaged = 0;
  ASSERT_NO_FATAL_FAILURE(make_grouping_graph(store, damaged));
  struct Case {
    std::string text;
    int polls;          // on the sound file
    int bounded_polls;  // with at most 2000 intermediate rows
  };
  const Case cases[] = {
      {"MATCH (n:P) RETURN n.g AS g ORDER BY n.g LIMIT 3", 17, 14},  // all refused past the first trim
      {"MATCH (n:P) RETURN n.g AS g ORDER BY n.g DESC LIMIT 3", 26, 17},  // none refused
      {"MATCH (n:P) RETURN n.g AS g ORDER BY n.a DESC, n.g LIMIT 4", 19, 15},
      {"MATCH (n:P) RETURN n.g AS g, n.b AS b ORDER BY n.b, n.g DESC SKIP 2 LIMIT 3", 19, 15},
      {"MATCH (n:P) RETURN n.k AS k, n.g AS g ORDER BY n.k DESC, n.g LIMIT 5", 21, 16},
      {"MATCH (n:P) RETURN n.g AS g ORDER BY n.s DESC LIMIT 2", 27, 16},
      {"MATCH (n:P) RETURN n ORDER BY n.w, n.g DESC LIMIT 2", 21, 16},
      {"MATCH (n:P) RETURN n.g AS g ORDER BY n.zz, n.g DESC LIMIT 3", 26, 17},
  };
  ExecutionOptions bounded;
  bounded.max_intermediate_rows = 2000;
  ExecutionOptions general;
  general.general_plans_only = true;
  for (const Case& c : cases) {
    const GroupingRun folded = run_grouping(*store, c.text, true, {});
    EXPECT_EQ(folded.out, run_grouping(*store, c.text, true, general).out) << c.text;
    EXPECT_EQ(folded.polls, c.polls) << c.text;
    EXPECT_EQ(folded.ids, 2700u) << c.text;
    const GroupingRun stopped = run_grouping(*store, c.text, true, bounded);
    EXPECT_EQ(stopped.out, run_grouping(*store, c.text, false, bounded).out) << c.text;
    EXPECT_TRUE(stopped.out.starts_with("error: ")) << c.text;
    EXPECT_EQ(stopped.polls, c.bounded_polls) << c.text;
  }
  ASSERT_NO_FATAL_FAILURE(remove_node_record(*store, damaged));
  for (const Case& c : cases) {
    EXPECT_EQ(run_grouping(*store, c.text, true, {}).out,
              fmt::format("error: graph error: corrupt database: node label index references missing node {}",
                          damaged))
        << c.text;
  }
}

// The fold takes the label's ids in chunks and walks the node table over
// each: a record missing at a chunk's edge, at the start or at the end, with
// runs of other labels and deleted nodes between, must fail as the streamed
// scan does, and a sound file must give its rows.
TEST(ExecLabelScanGrouping, ChunkedWalkFailsAsTheStreamedScan) {
  constexpr int kNodes = 1500;
  const auto build = [](std::optional<GraphStore>& store, std::vector<NodeId>& p_ids) {
    auto txn = testing::open_memory_store(store);
    ASSERT_TRUE(txn.has_value());
    std::vector<NodeId> deleted;
    for (int i = 0; i < kNodes; ++i) {
      PropertyMap props{{"k", PropertyValue(i % 7)}, {"a", PropertyValue(i)}};
      // Runs of six Q nodes make the walk seek past them.
      auto id = GraphStore::create_node_in_txn(*txn, {i % 40 >= 34 ? "Q" : "P"}, props);
      ASSERT_TRUE(id.has_value());
      if (i % 40 < 34 && i % 97 == 3) {
        deleted.push_back(*id);
      } else if (i % 40 < 34) {
        p_ids.push_back(*id);
      }
    }
    for (const NodeId id : deleted) ASSERT_TRUE(GraphStore::delete_node_in_txn(*txn, id, false).has_value());
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  };
  const auto run = [](GraphStore& store, const std::string& text, bool read) {
    auto statement = parse_antlr(text);
    EXPECT_TRUE(statement.has_value()) << text;
    const auto& match = match_of(*statement);
    ExecutorCore core(store);
    core.begin_statement(read);
    ExecutionOptions options{};
    ExecutionGuard guard(options, std::nullopt);
    const Paging paging{count_of(match.skip), count_of(match.limit), match.order_by ? &*match.order_by : nullptr};
    Result<QueryResult> result = run_match_in(store, core, match, paging, read, guard);
    return std::pair{result ? render(result->rows) : "error: " + result.error().message(),
                     core.statement().read_counts().node_ids};
  };
  const std::string texts[] = {
      "MATCH (n:P) RETURN n.k AS k, count(*) AS c, avg(n.a) AS a",
      "MATCH (n:P) RETURN id(n) % 3 AS r, count(*) AS c",  // no property read
      // A top-k: past its first trim, rows are ranked by reads through the walk.
      "MATCH (n:P) RETURN n.k AS k ORDER BY n.a DESC, n.k LIMIT 3",
  };
  // Which P record goes missing (by its place in the label's ids): none, the
  // first, either side of the first chunk edges, and the last.
  const std::optional<std::size_t> gaps[] = {std::nullopt, 0, 511, 512, 1023, 1024, SIZE_MAX};
  for (const auto gap : gaps) {
    std::optional<GraphStore> store;
    std::vector<NodeId> p_ids;
    build(store, p_ids);
    ASSERT_GT(p_ids.size(), 1100u);
    NodeId missing = 0;
    if (gap) {
      missing = p_ids[std::min(*gap, p_ids.size() - 1)];
      ASSERT_NO_FATAL_FAILURE(remove_node_record(*store, missing));
    }
    for (const std::string& text : texts) {
      const auto folded = run(*store, text, true);
      EXPECT_EQ(folded, run(*store, text, false)) << text;
      if (gap) {
        EXPECT_EQ(folded.first,
                  fmt::format("error: graph error: corrupt database: node label index references missing node {}",
                              missing))
            << text;
      } else {
        EXPECT_FALSE(folded.first.starts_with("error: ")) << folded.first;
        EXPECT_EQ(folded.second, p_ids.size()) << text;
      }
    }
  }
}

}  // namespace
}  // namespace lumora_query::exec
