// The two-hop count shortcut on planned MATCH parts: which parts the planner
// rewrites into it, and its groups against counts enumerated from the
// relationship list on generated graphs; the statements it takes and leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "exec/count/fast_count.h"
#include "support/integer_keys.h"
#include "support/scratch_graph.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"
#include "statement_test_support.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;

// Drives the planner and the count operator directly, with no Executor between them. A test builds
// a graph through node() and edge() or generate(), then run() parses, plans and executes one MATCH
// part, and its rows are held against hand-written numbers or against nested loops over the
// graph's relationships. run() has three outcomes: an error, an empty optional when the part's
// plan is not an ExpandCount, or the rows. State stays in the members between calls, so a test
// that builds several graphs must call reset() before each one.
class FastCountTest : public ::testing::Test {
 protected:
  // The core goes first because it was built on the graph's store. labels_ is keyed by node id, so
  // entries of the former graph must go with it.
  void reset() {
    core_.reset();
    graph_.reset();
    labels_.clear();
  }
  // The labels are handed to the graph before they are moved into labels_; the other order would
  // create the node with none.
  NodeId node(std::vector<std::string> labels, lumora_graph::PropertyMap props = {}) {
    const NodeId id = graph_.node(labels, std::move(props));
    labels_[id] = std::move(labels);
    return id;
  }
  void edge(NodeId from, NodeId to, std::string type) { graph_.edge(from, to, std::move(type)); }
  // Answers from labels_, not from the store, so the expected counts don't depend on the code
  // under test. A node that was not made through node() makes at() throw.
  bool has(NodeId n, const std::string& label) const {
    return std::ranges::find(labels_.at(n), label) != labels_.at(n).end();
  }

  // A power-law-like graph: each new node links to earlier nodes picked in
  // proportion to their degree; some self-loops and parallel relationships.
  void generate(unsigned seed, int nodes, int per_node) {
    // The standard fixes the sequence of mt19937 for a given seed, and the draws are reduced with
    // % instead of a library distribution, whose results may differ between platforms. Adding or
    // reordering a draw changes the graph that each seed gives.
    std::mt19937 random(seed);
    // Holds a node once for its creation and once more for each link drawn to or from it, so a
    // uniform pick from it follows the degree. Extra parallel relationships and the explicit
    // self-loops add no entries.
    std::vector<NodeId> ends;
    for (int i = 0; i < nodes; ++i) {
      std::vector<std::string> labels;
      if (random() % 2 == 0) labels.push_back("P");
      if (random() % 3 == 0) labels.push_back("M");
      const NodeId n = node(labels, {{"k", PropertyValue(static_cast<std::int64_t>(random() % 3))},
                                     {"name", PropertyValue(fmt::format("n{}", i))}});
      // The first node finds this list empty and gets no links. From its second link on, a new
      // node is itself in the list, so a draw may pick it and make a self-loop here too.
      for (int j = 0; j < per_node && !ends.empty(); ++j) {
        const NodeId other = ends[random() % ends.size()];
        const bool out = random() % 2 == 0;
        edge(out ? n : other, out ? other : n, random() % 2 == 0 ? "K" : "L");
        // The copy has type K whatever the first one had, so a pair is either two K relationships
        // or an L and a K between the same nodes in the same direction.
        if (random() % 7 == 0) edge(out ? n : other, out ? other : n, "K");  // parallel
        ends.push_back(other);
        ends.push_back(n);
      }
      if (random() % 9 == 0) edge(n, n, random() % 2 == 0 ? "K" : "L");  // self-loop
      ends.push_back(n);
    }
  }

  // Plans the first MATCH part of `text` as the driver does and runs it when
  // the planner made it the count shortcut; none when it did not.
  Result<std::optional<std::vector<Row>>> run(const std::string& text, ExecutionOptions options = {}) {
    auto statement = parse_antlr(text);
    EXPECT_TRUE(statement.has_value()) << statement.error().message();
    // Kept in a member because the frame below takes pointers into it: the statement has to stay
    // in place while the part is planned and run.
    statement_.emplace(std::move(*statement));
    const auto& match = std::get<ast::Statement::Match>(statement_->node);
    planner::StatementFrame frame{match.clauses, match.tail ? &*match.tail : nullptr,
                                  match.order_by ? &*match.order_by : nullptr, std::nullopt, std::nullopt};
    if (match.limit) {
      // The frame wants a plain number, so a LIMIT at the end of a test statement must be an
      // integer literal; std::get throws on another kind of expression.
      const auto& literal = std::get<ast::ReturnExpr::Lit>((*match.limit)->node).value;
      frame.limit = std::get<ast::Literal::Int>(literal.node).value;
    }
    planner::GraphStatistics stats{lumora_graph::Txn(graph_.txn())};
    planner::MatchClauseScope scope;
    auto planned = planner::plan_match_part(frame, 0, {}, scope, stats);
    EXPECT_TRUE(planned.has_value());
    // A failed planning, a missing plan and a plan with another operator at its root all end as
    // nullptr. The failed planning has been recorded by the EXPECT above, so the empty result is
    // not mistaken for a refusal.
    const auto* count = planned && planned->plan ? planned->plan->as<ir::ExpandCount>() : nullptr;
    if (count == nullptr) return std::nullopt;
    // Copied because the plan is local to run(), while a test looks at the names after it returns.
    names_ = planner::NameSet(count->names.begin(), count->names.end());
    // Each run gets a new core, so no state held in the core passes from one statement to the
    // next.
    core_.emplace(graph_.store());
    core_->begin_statement(true);
    // Moved into the member before the guard is built, since the guard is made from options_ and
    // the parameter is empty of its values afterwards.
    options_ = std::move(options);
    ExecutionGuard guard(options_, std::nullopt);
    // Runs the count operator alone. The rows therefore carry the columns of the planned part,
    // which the tests read by name.
    auto rows = run_expand_count(*core_, graph_.txn(), *count, guard);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return std::optional<std::vector<Row>>(std::move(*rows));
  }

  // (key, count) of every group, from the output rows.
  static std::map<NodeId, std::int64_t> counts(const std::vector<Row>& rows, const std::string& key,
                                               const std::string& n) {
    // A map drops the order of the rows, so comparisons through it check which groups came out and
    // their counts, not their sequence. If a group came out twice, the later row would replace the
    // earlier one. The count column must hold an integer, as the pointer is dereferenced
    // unchecked.
    std::map<NodeId, std::int64_t> result;
    for (const Row& row : rows) {
      result[row.at(key).get<Binding::Node>().id] =
          *row.at(n).stored_value().get_if<std::int64_t>();
    }
    return result;
  }

  // Declared ahead of core_: members are destroyed in reverse order, so the core goes before the
  // store it was built on.
  testing::ScratchGraph graph_;
  std::optional<ExecutorCore> core_;
  std::optional<ast::Statement> statement_;
  planner::NameSet names_;  // the shortcut's output names
  ExecutionOptions options_;
  std::map<NodeId, std::vector<std::string>> labels_;
};

TEST_F(FastCountTest, TwoHopCountsMatchEnumeratedPaths) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    reset();
    generate(seed, 60, 3);
    // a:P -[:K]-> b:M -[:L]-> c, grouped on c; and <-[:L]- grouped on a.
    std::map<NodeId, std::int64_t> by_c, by_a;
    // The expected counts come from plain nested loops. An entry appears in a map when its first
    // path is found, so a node without paths has no entry, and the shortcut must likewise return
    // no group for it instead of a zero.
    for (const NodeId a : graph_.nodes()) {
      if (!has(a, "P")) continue;
      for (const auto& e1 : graph_.edges()) {
        if (e1.src != a || e1.type != "K") continue;
        if (!has(e1.dst, "M")) continue;
        for (const auto& e2 : graph_.edges()) {
          if (e2.src != e1.dst || e2.type != "L") continue;
            if (e2.id != e1.id) by_c[e2.dst] += 1;
        }
      }
      for (const auto& e1 : graph_.edges()) {
        if (e1.dst != a || e1.type != "L") continue;
        for (const auto& e2 : graph_.edges()) {
          // A path may not use one relationship twice. With a single L self-loop on x, e1 and e2
          // would both be that loop and x<-x<-x would count as 1; the id test leaves it at 0. In
          // the K-then-L case above the types already keep the two apart.
          if (e2.dst == e1.src && e2.type == "L" && e2.id != e1.id) by_a[a] += 1;
        }
      }
    }
    auto out = run("MATCH (a:P)-[:K]->(b:M)-[:L]->(c) WITH c, count(*) AS n RETURN c, n");
    ASSERT_TRUE(out.has_value() && out->has_value());
    EXPECT_EQ(counts(**out, "c", "n"), by_c);
    // The operator's output must name the group key and the count, and leave out a and b, which
    // the WITH does not pass on.
    EXPECT_EQ(names_, (planner::NameSet{"c", "n"}));

    auto back = run("MATCH (a:P)<-[:L]-(b)<-[:L]-(c) WITH a, count(*) AS n RETURN a, n");
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ(counts(**back, "a", "n"), by_a);
  }
}

// One step of the pattern read from left to right: `out` is true for -[]-> and false for <-[]-.
struct Hop {
  const char* type;
  bool out;
};

// The hops restate the pattern in `text` by hand for the enumeration, so the two must be changed
// together. There are one or two hops, the lengths enumerated_ends() handles.
struct DistinctCase {
  const char* text;
  const char* start_label;  // "" for any node
  std::vector<Hop> hops;
  bool count_start;  // count(DISTINCT) of the start node, else of the far end
};

// The distinct nodes a count(DISTINCT) of `test` counts, enumerated from the
// relationship list; from `start` only, when given.
std::set<NodeId> enumerated_ends(const testing::ScratchGraph& graph, const DistinctCase& test,
                                 const std::function<bool(NodeId)>& starts) {
  // Being a set, it keeps a node reached over several paths once, so its size is the expected
  // count(DISTINCT).
  std::set<NodeId> ends;
  // These turn a stored relationship into the pattern's reading direction. For (a)<-[:L]-(b),
  // `out` is false: the step starts at the relationship's dst, which is a, and leads to its src,
  // which is b.
  const auto from = [](const testing::ScratchEdge& e, bool out) { return out ? e.src : e.dst; };
  const auto to = [](const testing::ScratchEdge& e, bool out) { return out ? e.dst : e.src; };
  for (const NodeId a : graph.nodes()) {
    if (!starts(a)) continue;
    for (const auto& e1 : graph.edges()) {
      const Hop& h1 = test.hops.front();
      if (e1.type != h1.type || from(e1, h1.out) != a) continue;
      if (test.hops.size() == 1) {
        ends.insert(test.count_start ? a : to(e1, h1.out));
        continue;
      }
      const Hop& h2 = test.hops.back();
      for (const auto& e2 : graph.edges()) {
        // The second step must start where the first ended and be another relationship. For
        // (a)-[:K]->(b)<-[:K]-(c) with one relationship x to y, dropping the id test would walk it
        // forth and back and count x as its own far end.
        if (e2.type != h2.type || from(e2, h2.out) != to(e1, h1.out) || e2.id == e1.id) continue;
        ends.insert(test.count_start ? a : to(e2, h2.out));
      }
    }
  }
  return ends;
}

// The one count of a count(DISTINCT) shortcut's single row.
std::int64_t single_count(const Result<std::optional<std::vector<Row>>>& out) {
  EXPECT_TRUE(out.has_value() && out->has_value());
  // No count can be -1, so a missing or surplus row also fails the caller's comparison, and the
  // read below is reached with exactly one row.
  if (!out.has_value() || !out->has_value() || (*out)->size() != 1) return -1;
  return *(*out)->front().begin()->second.stored_value().get_if<std::int64_t>();
}

TEST_F(FastCountTest, DistinctEndCountsMatchEnumeratedPaths) {
  const std::vector<DistinctCase> cases = {
      {"MATCH (a)-[:K]->(b)-[:L]->(c) RETURN count(DISTINCT c) AS n", "", {{"K", true}, {"L", true}}, false},
      // Same hops both times: the uniqueness test drops a self-loop walked twice.
      {"MATCH (a)-[:K]->(b)-[:K]->(c) RETURN count(DISTINCT c) AS n", "", {{"K", true}, {"K", true}}, false},
      {"MATCH (a)<-[:L]-(b)<-[:L]-(c) RETURN count(DISTINCT a) AS n", "", {{"L", false}, {"L", false}}, true},
      {"MATCH (a)-[:K]->(b)<-[:K]-(c) RETURN count(DISTINCT c) AS n", "", {{"K", true}, {"K", false}}, false},
      {"MATCH (a:M)-[:L]->(b) RETURN count(DISTINCT b) AS n, count(DISTINCT b) AS m", "M", {{"L", true}}, false},
  };
  for (const unsigned seed : {4u, 5u, 6u}) {
    reset();
    generate(seed, 60, 3);
    for (const DistinctCase& test : cases) {
      // An empty start label stands for a pattern whose start node has none, so each node
      // qualifies.
      const auto ends = enumerated_ends(graph_, test, [&](NodeId a) {
        return *test.start_label == '\0' || has(a, test.start_label);
      });
      auto out = run(test.text);
      ASSERT_TRUE(out.has_value() && out->has_value()) << test.text;
      ASSERT_EQ((*out)->size(), 1u) << test.text;
      // Goes over all columns of the row because the last case asks for the same distinct count
      // under two names, and both must hold it.
      for (const auto& [name, binding] : (*out)->front()) {
        EXPECT_EQ(*binding.stored_value().get_if<std::int64_t>(),
                  static_cast<std::int64_t>(ends.size()))
            << test.text << " seed " << seed;
      }
    }
  }
  // Nothing matches: still one row, counting 0.
  auto none = run("MATCH (a:Absent)-[:K]->(b) RETURN count(DISTINCT b) AS n");
  ASSERT_TRUE(none.has_value() && none->has_value());
  ASSERT_EQ((*none)->size(), 1u);
  EXPECT_EQ(*(*none)->front().at("n").stored_value().get_if<std::int64_t>(), 0);
}

// From one start node (a lookup by id), over self-loops, parallel
// relationships and both directions of the second hop.
TEST_F(FastCountTest, DistinctEndCountsFromOneStartMatchEnumeratedPaths) {
  // The texts are format strings: doubled braces come out as single ones and '{}' takes the node's
  // name. For i = 7 the first begins MATCH (a {name: 'n7'})-[:K]->(b).
  const std::vector<DistinctCase> cases = {
      {"MATCH (a {{name: '{}'}})-[:K]->(b)-[:K]->(c) RETURN count(DISTINCT c) AS n", "", {{"K", true}, {"K", true}}, false},
      {"MATCH (a {{name: '{}'}})-[:K]->(b)<-[:K]-(c) RETURN count(DISTINCT c) AS n", "", {{"K", true}, {"K", false}}, false},
      {"MATCH (a {{name: '{}'}})<-[:L]-(b)-[:K]->(c) RETURN count(DISTINCT c) AS n", "", {{"L", false}, {"K", true}}, false},
  };
  for (const unsigned seed : {4u, 5u}) {
    reset();
    generate(seed, 40, 3);
    for (const DistinctCase& test : cases) {
      // Relies on nodes() listing the nodes in the order they were created, and on a graph that
      // holds nothing but one generate() call's nodes; otherwise index i and name n{i} would mean
      // different nodes. A start without paths must still give one row, with 0.
      for (std::size_t i = 0; i < graph_.nodes().size(); ++i) {
        const NodeId start = graph_.nodes()[i];
        const std::string name = fmt::format("n{}", i);  // as generate() names them
        const auto ends = enumerated_ends(graph_, test, [&](NodeId a) { return a == start; });
        EXPECT_EQ(single_count(run(fmt::format(fmt::runtime(test.text), name))),
                  static_cast<std::int64_t>(ends.size()))
            << test.text << " from " << name << " seed " << seed;
      }
    }
  }
}

TEST_F(FastCountTest, CollectsTopKAndPaging) {
  const NodeId a = node({"P"}), m1 = node({}, {{"name", PropertyValue("x")}}), m2 = node({});
  const NodeId c1 = node({}), c2 = node({}), c3 = node({});
  edge(a, m1, "K");
  edge(a, m2, "K");
  // Through m1 there are 1, 2 and 3 paths to c1, c2 and c3, and m2 adds one more to c3. The counts
  // are thus 1, 2 and 4, from 7 two-hop paths in all.
  for (const NodeId c : {c1, c2, c2, c3, c3, c3}) edge(m1, c, "L");
  edge(m2, c3, "L");
  auto collected = run("MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(*) AS n, collect(b.name) AS names RETURN c, n, names");
  ASSERT_TRUE(collected.has_value() && collected->has_value());
  const auto& rows = **collected;
  // The checks below take the last row as c3, so they also rely on the groups coming in the order
  // c1, c2, c3 without an ORDER BY.
  ASSERT_EQ(rows.size(), 3u);
  // A middle node without the property adds to n but not to names.
  EXPECT_EQ(*rows.back().at("n").stored_value().get_if<std::int64_t>(), 4);
  EXPECT_EQ((rows.back().at("names")).get<Binding::List>().items.size(), 3u);

  auto top = run("MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(*) AS n ORDER BY n DESC LIMIT 2 RETURN c, n");
  ASSERT_TRUE(top.has_value() && top->has_value());
  EXPECT_EQ(counts(**top, "c", "n"), (std::map<NodeId, std::int64_t>{{c2, 2}, {c3, 4}}));
  // Here the order and limit belong to the final RETURN. They reach the planner through the frame,
  // and the operator itself must already return the single smallest group.
  auto final_order = run("MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(*) AS n RETURN c, n ORDER BY n LIMIT 1");
  ASSERT_TRUE(final_order.has_value() && final_order->has_value());
  EXPECT_EQ(counts(**final_order, "c", "n"), (std::map<NodeId, std::int64_t>{{c1, 1}}));
  // With no ORDER BY, skipping one group and keeping one gives c2 because c1 is the first group
  // out.
  auto skipped = run("MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(*) AS n SKIP 1 LIMIT 1 RETURN c, n");
  ASSERT_TRUE(skipped.has_value() && skipped->has_value());
  EXPECT_EQ(counts(**skipped, "c", "n"), (std::map<NodeId, std::int64_t>{{c2, 2}}));

  // The ordinary plan's second expansion makes 7 rows: a maximum of 6 fails as it would there.
  const std::string bounded = "MATCH (a)-[:K]->(b)-[:L]->(c) RETURN c, count(*) AS n";
  ExecutionOptions six;
  six.max_intermediate_rows = 6;
  auto over = run(bounded, six);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(),
            "query resource limit exceeded: intermediate row count 7 exceeds configured maximum 6");
  ExecutionOptions seven;
  seven.max_intermediate_rows = 7;
  // The maximum is inclusive: 7 rows against a limit of 7 pass.
  auto within = run(bounded, seven);
  ASSERT_TRUE(within.has_value() && within->has_value());

  ExecutionOptions two;
  // The graph has 2 + 7 = 9 relationships, yet the error reports 3, the first number past the
  // limit. The count must be checked while expanding, not once at the end.
  two.max_relationship_expansions = 2;
  auto limited = run("MATCH (a)-[:K]->(b)-[:L]->(c) WITH c, count(*) AS n RETURN c, n", two);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().message(),
            "query resource limit exceeded: relationship expansion count 3 exceeds configured maximum 2");
}

TEST_F(FastCountTest, OtherShapesRunTheOrdinaryPath) {
  const NodeId a = node({"P"}), b = node({});
  edge(a, b, "R");
  edge(b, a, "S");
  // Most of these are a small step from a form the shortcut takes: a second type, no direction, a
  // third hop, a filter, or a distinct count of the middle node instead of the far end. run()
  // looks for ExpandCount alone, so an empty result doesn't tell which other plan was chosen.
  for (const char* text : {
           "MATCH (a)-[:R|S]->(b) WITH a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R]-(b) WITH a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R]->(b) WITH DISTINCT a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R]->(b)-[:S]->(c)-[:R]->(d) WITH a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R]->(b) WITH b, a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R]->(b) WITH a, count(*) AS n, count(*) AS m RETURN a, n",
           "MATCH (a)-[:R]->(b) WITH a, count(*) AS n ORDER BY a RETURN a, n",
           "MATCH (a)-[:R]->(b) WITH a, collect(b.name) AS n RETURN a, n",
           "MATCH (a)-[:R]->(b) WHERE b.k = 1 WITH a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R*1..2]->(b) WITH a, count(*) AS n RETURN a, n",
           "MATCH (a)-[:R]->(b) WITH a, count(*) AS n WHERE n > 0 RETURN a, n",
           // Lists collected per merged group would come in another order than the rows'.
           "MATCH (a)-[:R]->(b)-[:S]->(c) WITH c.k AS k, count(*) AS n, collect(b.name) AS names RETURN k",
           "MATCH (a)-[:R]->(b) RETURN a.k AS k, count(*) AS n ORDER BY k",
           "MATCH (a)-[:R]->(b) RETURN DISTINCT a.k AS k, count(*) AS n",
           "MATCH (a)-[:R]->(b) RETURN a.k + 1 AS k, count(*) AS n",
           "MATCH (a)-[:R]->(b) RETURN count(*) AS n",
           "MATCH (a)-[:R]->(b)-[:S]->(c) RETURN count(DISTINCT b) AS n",
           "MATCH (a:P)-[:R]->(b)-[:S]->(c:P) RETURN count(DISTINCT c) AS n",
           "MATCH (a)-[:R]->(b) RETURN count(DISTINCT b) AS n ORDER BY n",
           "MATCH (a)-[:R]->(b) RETURN count(DISTINCT b) AS n, count(*) AS m",
           "MATCH (a)-[:R]->(b) RETURN count(DISTINCT b) AS n, count(DISTINCT a) AS m",
           "MATCH (a)-[:R]->(b) RETURN count(DISTINCT b.k) AS n",
           "MATCH (a)-[:R]->(b) RETURN count(b) AS n",
       }) {
    auto out = run(text);
    ASSERT_TRUE(out.has_value()) << text;
    EXPECT_FALSE(out->has_value()) << text;
  }
  // The counterpart on the same graph: the plain form is taken, so the refusals above come from
  // the statements and not from the data.
  auto one = run("MATCH (a)-[:R]->(b) WITH a, count(*) AS n RETURN a, n");
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ(counts(**one, "a", "n"), (std::map<NodeId, std::int64_t>{{a, 1}}));
}

TEST_F(FastCountTest, DebugLineOnlyWithValidText) {
  const NodeId a = node({"P"}), b = node({});
  edge(a, b, "R");
  // The variable is changed between runs of one process, so it must be read anew for each
  // statement; a value remembered from the first call would fail the last two checks. The capture
  // spans planning and execution.
  const auto line_for = [&](const char* value) {
    if (value == nullptr) {
      ::unsetenv("LUMORA_FAST_DEBUG");
    } else {
      ::setenv("LUMORA_FAST_DEBUG", value, 1);
    }
    ::testing::internal::CaptureStderr();
    auto out = run("MATCH (a)-[:R]->(b) WITH a, count(*) AS n RETURN a, n");
    EXPECT_TRUE(out.has_value() && out->has_value());
    return ::testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(line_for(""), "[fast-path FIRED] stages=1 groups=1\n");
  EXPECT_EQ(line_for("1"), "[fast-path FIRED] stages=1 groups=1\n");
  // The byte 0xff cannot occur in UTF-8, and a variable holding it gives no line, just as an unset
  // one. The unset case comes last, which also leaves the variable cleared for later tests in the
  // process.
  EXPECT_EQ(line_for("\xff"), "");
  EXPECT_EQ(line_for(nullptr), "");
}

// Statements the count shortcut answers, or must leave to the general plan,
// on skewed graphs with self-loops, parallel relationships, several labels
// per node and one label on every node. Its rows against the general plan's
// are in exec_fast_paths_test.
class PathCountStatements : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests can use store_
  // without checking it.
  void SetUp() override {
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
  }

  void generate(unsigned seed, int nodes) {
    std::mt19937 random(seed);
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    std::vector<NodeId> ends;  // a node appears once per relationship end: picks follow the degree
    for (int i = 0; i < nodes; ++i) {
      std::vector<std::string> labels{"All"};
      if (random() % 2 == 0) labels.push_back("P");
      if (random() % 3 == 0) labels.push_back("M");
      if (random() % 8 == 0) labels.push_back("Few");
      // `k` has few values (groups merged by it); `id` one per node; `tag`
      // values of several kinds (1 and 1.0 are not one key), or none.
      lumora_graph::PropertyMap props{{"k", PropertyValue(static_cast<std::int64_t>(i % 4))},
                                      {"id", PropertyValue(static_cast<std::int64_t>(i))}};
      if (i % 5 == 1) props.emplace("tag", PropertyValue(1.0));
      if (i % 5 == 2) props.emplace("tag", PropertyValue(std::int64_t{1}));
      // Strings fall on remainders 3 and 4: i = 3 gives s0, i = 4 gives s1 and i = 8 gives s2.
      // Remainder 0 matches none of the three lines and leaves the node without a tag.
      if (i % 5 >= 3) props.emplace("tag", PropertyValue(fmt::format("s{}", i % 3)));
      testing::add_integer_keys(props, i);
      const NodeId n = *GraphStore::create_node_in_txn(*txn, labels, props);
      const int links = ends.empty() ? 0 : static_cast<int>(random() % 4);
      for (int j = 0; j < links; ++j) {
        const NodeId other = ends[random() % ends.size()];
        const bool out = random() % 2 == 0;
        const std::string type = random() % 3 == 0 ? "L" : "K";
        // Both copies share type and direction, so they differ by id alone and each must be
        // counted as its own path.
        const int copies = random() % 6 == 0 ? 2 : 1;  // parallel relationships
        for (int c = 0; c < copies; ++c) {
          ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, type, out ? n : other, out ? other : n, {}).has_value());
        }
        ends.push_back(other);
        ends.push_back(n);
      }
      if (random() % 5 == 0) {
        ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "K", n, n, {}).has_value());
      }
      ends.push_back(n);
    }
    // The whole graph is written in one transaction, and the commit consumes it.
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  // Every row in order, or the error's message.
  std::string rows_of(const std::string& text) {
    // Unlike FastCountTest::run(), this executes the full statement through the Executor,
    // whichever plan it picks.
    Executor executor(*store_);
    auto result = executor.execute_with_options(testing_statements::parse(text), {});
    if (!result) return result.error().message();
    std::string out;
    for (const auto& row : result->rows) {
      for (const auto& value : row) {
        const auto* node = value.get_if<lumora_graph::Node>();
        const auto* stored = value.stored();
        const auto* number = stored != nullptr ? stored->get_if<std::int64_t>() : nullptr;
        const auto* real = stored != nullptr ? stored->get_if<double>() : nullptr;
        const auto* text = stored != nullptr ? stored->get_if<std::string>() : nullptr;
        // The text must keep apart values that merely look alike: integer 1 prints as 1, the real
        // as 1.0 and a string in quotes. A row with 7 and 'x' becomes " 7 'x';". Nodes show their
        // id alone, and kinds not listed all print as a question mark.
        out += node     ? fmt::format(" node{}", node->id)
               : number ? fmt::format(" {}", *number)
               : real   ? fmt::format(" {:.1f}", *real)
               : text   ? " '" + *text + "'"
               : value.is_null() ? std::string(" null")
                                 : std::string(" ?");
      }
      out += ";";
    }
    return out;
  }

  // The drawn plan of `text`.
  std::string plan_of(const std::string& text) {
    Executor executor(*store_);
    auto result = executor.execute_with_options(testing_statements::parse("EXPLAIN " + text), {});
    EXPECT_TRUE(result.has_value()) << text;
    return testing_statements::explain_lines(result);
  }

  std::optional<lumora_graph::GraphStore> store_;
};

// The whole-graph tally keeps a middle node's visits and an end's paths in
// 16 bits: a hub visited past them and an end reached past them many times
// over still count every path.
TEST_F(PathCountStatements, HubsAndEndsPastTheTallysNarrowCounts) {
  constexpr std::int64_t kStarts = 66'000;    // visits of the hub, past 2^16
  // 66,000 * 32,540 = 2,147,640,000, just above 2^31 = 2,147,483,648. Lowering either number a
  // little would drop the total below that mark and the test would no longer cover it.
  constexpr std::int64_t kParallel = 32'540;  // hub to end: kStarts * kParallel paths, past 2^31
  {
    auto txn = store_->begin_write();
    ASSERT_TRUE(txn.has_value());
    const NodeId hub = *GraphStore::create_node_in_txn(*txn, {"Hub"}, {});
    const NodeId end = *GraphStore::create_node_in_txn(*txn, {"End"}, {});
    const NodeId near = *GraphStore::create_node_in_txn(*txn, {"Near"}, {});
    for (std::int64_t i = 0; i < kStarts; ++i) {
      const NodeId start = *GraphStore::create_node_in_txn(*txn, {"Start"}, {});
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "K", start, hub, {}).has_value());
    }
    for (std::int64_t i = 0; i < kParallel; ++i) {
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "K", hub, end, {}).has_value());
    }
    ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "K", hub, near, {}).has_value());
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }
  const std::string top = "MATCH (a)-[:K]->(b)-[:K]->(c) WITH c, count(*) AS n ORDER BY n DESC RETURN n";
  // The general plan could return the same numbers, so the test first makes sure that the shortcut
  // is what answers.
  ASSERT_NE(plan_of(top).find("ExpandCount("), std::string::npos);
  // The end past 2^31, and `near`, reached once through the hub.
  EXPECT_EQ(rows_of(top), fmt::format(" {}; {};", kStarts * kParallel, kStarts));
}

TEST_F(PathCountStatements, OtherShapesRunTheGeneralPlan) {
  generate(16, 20);
  // These are explained, not run, so what counts is the plan and not the graph's numbers. Some
  // would give another answer if treated as the plain form: an OPTIONAL MATCH that finds nothing
  // still yields one row, so its count(*) is 1 where a plain MATCH gives 0.
  for (const std::string text : {
           "MATCH (a:P)-[:K]->(b) WHERE a:M RETURN count(*) AS n",
           "MATCH (a:P {k: 1})-[:K]->(b) RETURN count(*) AS n",
           "MATCH (a:P)-[:K {w: 1}]->(b) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]->(b {k: 1}) RETURN count(*) AS n",
           "MATCH (a:P)-[:K|L]->(b) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]-(b) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]->(a) RETURN count(*) AS n",
           "MATCH (a)-[:K]->(b)-[:K]->(a) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]->(b)-[:K]->(c)-[:K]->(d) RETURN count(*) AS n",
           "MATCH (a:P)-[:K*1..2]->(b) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]->(b) RETURN count(*) AS n ORDER BY n",
           "MATCH (a:P)-[:K]->(b) RETURN count(*) AS n, 1 AS one",
           "MATCH (a:P)-[:K]->(b) RETURN count(*) + 1 AS n",
           "MATCH (a:P)-[:K]->(b) RETURN count(a.k) AS n",
           "MATCH (a:P)-[:K]->(b) RETURN DISTINCT count(*) AS n",
           "OPTIONAL MATCH (a:P)-[:K]->(b) RETURN count(*) AS n",
           "MATCH p = (a:P)-[:K]->(b) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]->(b), (c:M) RETURN count(*) AS n",
           "MATCH (a:P)-[:K]->(b) WITH a, b RETURN count(*) AS n",
       }) {
    const std::string plan = plan_of(text);
    EXPECT_EQ(plan.find("ExpandCount("), std::string::npos) << text;
    EXPECT_EQ(plan.find("StoredCount("), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace lumora_query::exec
