// EXPLAIN against execution: for each statement of a table, the plans EXPLAIN
// draws are the plans the executor then runs, part by part (budget and the
// count shortcut included), on a graph where the planner's choices matter.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "check/semantic.h"
#include "exec/run/executor_core.h"
#include "lumora_query/parse_antlr.h"
#include "plan/explain.h"
#include "plan/physical.h"
#include "support/memory_store.h"

namespace lumora_query {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::PropertyMap;

// Text for failure messages. Each part gets a header line with its budget and flags, then its plan
// indented one level; a part without a plan is drawn as its header alone.
std::string drawn(const std::vector<planner::PartPlan>& plans) {
  std::vector<std::string> lines;
  for (const auto& part : plans) {
    lines.push_back(fmt::format("part (budget {}, path {}, where on rows {})",
                                part.row_budget ? fmt::format("{}", *part.row_budget) : "none",
                                part.path.has_value(), part.where_on_rows));
    if (part.plan) explain::format_plan(*part.plan, 1, lines);
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Whether two lists hold the same plans, however often and in whatever order.
bool alike(const std::vector<ir::LogicalPlan>& a, const std::vector<ir::LogicalPlan>& b) {
  // Equality of sets, tested as inclusion both ways. [A, A, B] is like [B, A], but [A] is not like
  // [A, B]. Two empty lists are alike, so a caller that expects plans has to check for that
  // itself.
  const auto within = [](const std::vector<ir::LogicalPlan>& some, const std::vector<ir::LogicalPlan>& all) {
    return std::ranges::all_of(some,
                               [&](const ir::LogicalPlan& plan) { return std::ranges::find(all, plan) != all.end(); });
  };
  return within(a, b) && within(b, a);
}

// Each plan is headed by a `pattern` line of its own, which keeps neighbouring plans apart in the
// message.
std::string inner_text(const std::vector<ir::LogicalPlan>& plans) {
  std::vector<std::string> lines;
  for (const auto& plan : plans) {
    lines.emplace_back("pattern");
    explain::format_plan(plan, 1, lines);
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// 40 Person nodes (indexed by name; a few also Mid), one City, a KNOWS chain
// with some LIKES, and only three RATED relationships: enough for index
// seeks, reversed patterns, relationship-type scans and the count shortcut.
class ExplainedPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    // This index on Person names is what lets a pattern such as (n:Person {name: 'p3'}) be planned
    // as a seek in place of a label scan. The City node has a name too, but it isn't a Person and
    // so lies outside this index.
    ASSERT_TRUE(GraphStore::create_index_in_txn(*txn, "Person", "name", false).has_value());
    std::vector<lumora_graph::NodeId> people;
    // Names run from p0 to p39 and ages from 0 to 39. Every fifth person, from p0 to p35, is also
    // Mid, which makes eight of them.
    for (int i = 0; i < 40; ++i) {
      std::vector<std::string> labels{"Person"};
      if (i % 5 == 0) labels.push_back("Mid");
      PropertyMap props{{"name", PropertyValue(fmt::format("p{}", i))}, {"age", PropertyValue(std::int64_t{i})}};
      people.push_back(*GraphStore::create_node_in_txn(*txn, labels, props));
    }
    const auto city = *GraphStore::create_node_in_txn(*txn, {"City"}, {{"name", PropertyValue("Paris")}});
    // KNOWS joins each person to the next, 39 relationships from p0 to p39. Every third person
    // likes the one at half their number, rounded down: p3 likes p1, p6 likes p3, p9 likes p4, and
    // so on to p39, who likes p19, thirteen in all. The statement that asks who likes p4 thus has
    // one match, p9.
    for (std::size_t i = 1; i < people.size(); ++i) {
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "KNOWS", people[i - 1], people[i], {}).has_value());
      if (i % 3 == 0) {
        ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "LIKES", people[i], people[i / 2], {}).has_value());
      }
    }
    // p0, p1 and p2 rate Paris with 0, 1 and 2 stars. Three such relationships against forty
    // people make it cheaper to start a match from the relationship type than from the nodes.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(GraphStore::create_edge_in_txn(*txn, "RATED", people[static_cast<std::size_t>(i)], city,
                                                 {{"stars", PropertyValue(std::int64_t{i})}}));
    }
    // The helpers below open transactions of their own on store_, so the graph has to be committed
    // before they run.
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
  }

  ast::Statement parse(const std::string& text) {
    // A text that doesn't parse is recorded as a failure, and a Begin statement is returned in its
    // place so that the caller has something to go on with.
    auto statement = parse_antlr(text);
    if (!statement) {
      ADD_FAILURE() << text << ": " << statement.error().message();
      return ast::Statement(ast::Statement::Begin{});
    }
    // Both helpers get their statement from here, so what is explained and what is run have passed
    // the same validation. The write path in executed() hands the statement on with no check of
    // its own.
    EXPECT_TRUE(check::validate_statement(*statement).has_value()) << text;
    return std::move(*statement);
  }

  // The plans EXPLAIN draws for `text`, and its lines.
  // With `inner`, the plans it draws for the patterns inside expressions go there.
  std::vector<planner::PartPlan> explained(const std::string& text, std::vector<std::string>* lines = nullptr,
                                           const ExecutionOptions& options = {},
                                           std::vector<ir::LogicalPlan>* inner = nullptr) {
    exec::ExecutorCore core(*store_);
    std::vector<planner::PartPlan> plans;
    // The logs are attached before the statement begins and are filled through these pointers
    // while it is explained, so the vectors must live until execute_explain() has returned. The
    // default for `inner` is null, for callers that compare the parts' plans alone.
    core.statement().log_plans_to(&plans);
    core.statement().log_inner_plans_to(inner);
    // A write statement is begun with true here as well, and no write transaction is opened for
    // it. executed() begins the same statement with false.
    core.begin_statement(true);
    auto result = core.execute_explain(parse(text), options);
    EXPECT_TRUE(result.has_value()) << text << ": " << result.error().message();
    if (result && lines != nullptr) {
      // The result has a row for each line drawn, with the text in its first cell. Leading spaces
      // are kept, since they show how deep a plan node lies.
      for (const auto& row : result->rows) lines->push_back(*row.front().stored()->get_if<std::string>());
    }
    return plans;
  }

  // The plans the executor runs for `text`; a write statement is rolled back.
  // With `inner`, every plan it makes for a pattern inside an expression goes there.
  std::vector<planner::PartPlan> executed(const std::string& text, const ExecutionOptions& options = {},
                                          std::vector<ir::LogicalPlan>* inner = nullptr) {
    const ast::Statement statement = parse(text);
    exec::ExecutorCore core(*store_);
    std::vector<planner::PartPlan> plans;
    core.statement().log_plans_to(&plans);
    core.statement().log_inner_plans_to(inner);
    exec::ExecutionGuard guard(options, std::nullopt);
    // The kind of statement decides both how it is begun and which transaction it gets, and the
    // two have to agree: true with a read transaction, false with a write one.
    if (is_read_only(statement)) {
      core.begin_statement(true);
      auto txn = store_->begin_read();
      EXPECT_TRUE(txn.has_value());
      auto result = core.execute_read_only(statement, *txn, guard);
      EXPECT_TRUE(result.has_value()) << text << ": " << result.error().message();
    } else {
      core.begin_statement(false);
      // The write is aborted after the run, because the statements of a table share one graph. If
      // the DETACH DELETE of the City node were kept, the MERGE on Paris two statements later
      // would create a new node with no RATED relationships, and the planner would see other
      // numbers.
      auto txn = store_->begin_write();
      EXPECT_TRUE(txn.has_value());
      auto result = core.execute_in_write_transaction_validated(statement, *txn, guard);
      EXPECT_TRUE(result.has_value()) << text << ": " << result.error().message();
      (void)GraphStore::abort(std::move(*txn));
    }
    return plans;
  }

  // Set by SetUp. gtest makes a new fixture for each test, so each test builds the graph afresh.
  std::optional<GraphStore> store_;
};

TEST_F(ExplainedPlans, EveryPartRunsThePlanExplainDraws) {
  // Plans are compared, not results, so a statement may match nothing. No person is named after a
  // label, so the first db.labels() statement returns no rows, and the node made by the CREATE has
  // no KNOWS relationship to follow; their plans have to agree all the same.
  const std::vector<std::string> statements = {
      "MATCH (n) RETURN n",
      "MATCH (n:Person) RETURN n.name LIMIT 3",
      "MATCH (n:Person) RETURN n.name SKIP 2 LIMIT 1 + 1",
      "MATCH (n:Person) RETURN n.name ORDER BY n.name LIMIT 3",
      "MATCH (n:Person {name: 'p3'})-[:KNOWS]->(m) RETURN m.name",
      "MATCH (n:Person) WHERE n.age >= 30 RETURN n",
      "MATCH (a)-[r:RATED]->(c) WHERE r.stars = 1 RETURN a.name",
      "MATCH (a:Person)-[:KNOWS]->(b:Mid) RETURN a, b LIMIT 2",
      "MATCH (a)-[:LIKES]->(b:Person {name: 'p4'}) RETURN a",
      "MATCH (a)-[:KNOWS]->(b), (b)-[:LIKES]->(c) RETURN a, c",
      "MATCH (a:Mid) OPTIONAL MATCH (a)-[:LIKES]->(b) RETURN a, b",
      "MATCH p = (a:Mid)-[:KNOWS*1..2]->(b) RETURN p LIMIT 4",
      "MATCH p = (a:Mid)-[:KNOWS]->() WHERE length(p) = 1 RETURN p LIMIT 4",
      "OPTIONAL MATCH q = (a:City)<-[:RATED]-(b) WHERE b.age > 0 RETURN q",
      "MATCH (a {name: 'p1'}), (b {name: 'p9'}) MATCH p = shortestPath((a)-[:KNOWS*]->(b)) RETURN p",
      // The count shortcut, alone and with a top-k from the final ORDER BY.
      "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) WITH c, count(*) AS n RETURN c, n",
      "MATCH (a)-[:KNOWS]->(b:Mid)-[:LIKES]->(c) WITH a, count(*) AS n, collect(b.name) AS names RETURN a, n, names",
      "MATCH (a:Person)-[:KNOWS]->(b) WITH b, count(*) AS n RETURN b, n ORDER BY n DESC LIMIT 2",
      "MATCH (a:Person)-[:KNOWS]->(b:Mid) RETURN count(*) AS n",
      // Counts from the stored totals, and groups folded as rows are matched.
      "MATCH (n:Person) RETURN count(*) AS n",
      "MATCH (a)<-[r:KNOWS]-(b) RETURN count(r), count(*)",
      "MATCH (n:Person) RETURN n.age, count(*) AS n",
      // Not the first clause: no shortcut.
      "UNWIND [1] AS x MATCH (a:Person)-[:KNOWS]->(b) WITH a, count(*) AS n RETURN a, n",
      "UNWIND ['p1', 'p2'] AS name MATCH (n:Person {name: name}) RETURN n LIMIT 1",
      "MATCH (a:Mid) WITH a MATCH (a)-[:KNOWS]->(b) RETURN b",
      "MATCH (n:City) RETURN n UNION MATCH (n:Mid) RETURN n LIMIT 1",
      "CALL db.labels() YIELD label MATCH (n:Person {name: label}) RETURN n",
      "CALL db.labels() YIELD label WITH label AS l MATCH (n:City) RETURN n, l",
      "MATCH (n:Mid) SET n.seen = true RETURN n.name LIMIT 2",
      "MATCH (n:City) DETACH DELETE n RETURN count(*) AS gone",
      "CREATE (x:Person {name: 'new'}) WITH x MATCH (x)-[:KNOWS]->(m) RETURN m",
      "MERGE (c:City {name: 'Paris'}) WITH c MATCH (c)<-[:RATED]-(p) RETURN p.name",
      // A WITH ... LIMIT bounds the part before it, and a LIMIT later on the parts before that.
      "MATCH (n:Person) WITH n SKIP 1 LIMIT 2 RETURN n.name",
      "MATCH (n:Person)-[:KNOWS]->(m) WITH m WHERE m.age > 3 WITH m LIMIT 2 RETURN m.name",
      "MATCH (a:Mid) MATCH (a)-[:KNOWS]->(b) RETURN b.name LIMIT 2",
      // Keys from the rows before: each node of the clause is sought by the clause's WHERE.
      "UNWIND [['p1', 'p2']] AS r MATCH (a:Person), (b:Person) WHERE a.name = r[0] AND r[1] = b.name RETURN a, b",
  };
  for (const auto& text : statements) {
    // EXPLAIN goes first and the run second, each with a core of its own, so neither can pick up
    // plans from the other.
    const auto shown = explained(text);
    const auto ran = executed(text);
    // Two empty logs would compare equal, so the run must have logged at least one part for the
    // comparison below to mean anything.
    EXPECT_FALSE(ran.empty()) << text;
    // The parts are compared one by one in order, so a part that is left out or comes at another
    // place fails too. drawn() serves the message alone.
    EXPECT_EQ(shown, ran) << text << "\nEXPLAIN:\n" << drawn(shown) << "\nran:\n" << drawn(ran);
  }
}

// The row budget and the count shortcut are part of what EXPLAIN shows, and
// a RETURN after a write is not dropped.
TEST_F(ExplainedPlans, ShowsBudgetShortcutAndEveryClause) {
  // `lines` holds the whole answer, first line to last. Clause lines start at the margin, and each
  // level of a plan is set two spaces further in, with the source of the rows beneath the step
  // that uses them.
  struct Case {
    std::string statement;
    std::vector<std::string> lines;
  };
  // The row budget is SKIP plus LIMIT: SKIP 2 LIMIT 1 + 1 gives 4, and SKIP 2 LIMIT 3 on a WITH
  // gives 5 for the MATCH before it. In the DegreeCount case the pattern is drawn from its City
  // end, so its arrows are reversed, and count(b) shows as count(*) because b is bound in each
  // match. Nodes without a name show as __anon0 or, in a path, __path_elem2.
  const std::vector<Case> cases = {
      {"MATCH (n:Person) RETURN n.name SKIP 2 LIMIT 1 + 1",
       {"MATCH (row budget 4)", "  RawPropReturn", "    NodeByLabelScan(n:Person)", "RETURN n.name"}},
      {"MATCH (n:Person) WITH n SKIP 2 LIMIT 3 RETURN n.name",
       {"MATCH (row budget 5)", "  NodeByLabelScan(n:Person)", "WITH n", "RETURN n.name", "  RawPropReturn"}},
      {"MATCH (n:Person)-[:KNOWS]->(m) WITH m LIMIT 3 RETURN m.name",
       {"MATCH (row budget 3)", "  ExpandHeld(n)-[:KNOWS]->(m)", "    NodeByLabelScan(n:Person)", "WITH m",
        "RETURN m.name", "  RawPropReturn"}},
      {"MATCH (a:Person)-[:KNOWS]->(b) WITH b, count(*) AS n RETURN b, n ORDER BY n DESC LIMIT 2",
       {"MATCH", "  ExpandCount(a)-[:KNOWS]->(b): b, count(*) AS n ORDER BY count(*) DESC TOP 2",
        "    NodeByLabelScan(a:Person)", "WITH b, n", "RETURN b, n"}},
      {"MATCH ()-[:KNOWS]->() RETURN count(*) AS n", {"MATCH", "  StoredCount()-[:KNOWS]->(): count(*) AS n", "RETURN n"}},
      {"MATCH (a:Person)-[:KNOWS]->()-[:KNOWS]->(c) RETURN count(DISTINCT c) AS n",
       {"MATCH", "  DistinctEndCount", "    ExpandCount(a)-[:KNOWS]->(__anon0)-[:KNOWS]->(c): count(DISTINCT c) AS n",
        "      NodeByLabelScan(a:Person)", "RETURN n"}},
      {"MATCH (a)-[:KNOWS]->(b:Mid)-[:LIKES]->(:City) RETURN count(*) AS n, count(b) AS m",
       {"MATCH", "  DegreeCount", "    ExpandCount(__anon0)<-[:LIKES]-(b:Mid)<-[:KNOWS]-(a): count(*) AS n, count(*) AS m",
        "      NodeByLabelScan(__anon0:City)", "RETURN n, m"}},
      {"MATCH (n:City) DETACH DELETE n RETURN count(*) AS gone",
       {"MATCH", "  NodeByLabelScan(n:City)", "DETACH DELETE Var(\"n\")", "RETURN gone"}},
      {"MATCH p = (a:City)<-[:RATED]-() WHERE length(p) = 1 RETURN p",
       {"MATCH p = p", "  PathFilter Call { name: \"length\", args: [Var(\"p\")], distinct: false } = Lit(Int(1))",
        "    ExpandHeld(a)<-[:RATED]-(__path_elem2)", "      NodeByLabelScan(a:City)", "RETURN p"}},
      // The variants of a projection no part's plan holds, under its clause line.
      {"MATCH (n:Person) WITH n.age AS a, count(*) AS c RETURN a, c",
       {"MATCH", "  NodeByLabelScan(n:Person)", "WITH a, c", "  StoredBytesGroup", "RETURN a, c"}},
      {"MATCH (n:Person) WITH n LIMIT 2 RETURN n.name",
       {"MATCH (row budget 2)", "  NodeByLabelScan(n:Person)", "WITH n", "RETURN n.name", "  RawPropReturn"}},
      {"MATCH (n:Mid) SET n.seen = true RETURN n.age AS a, count(*) AS c",
       {"MATCH", "  NodeByLabelScan(n:Mid)", "SET n.seen = Lit(Bool(true))", "RETURN a, c", "  StoredBytesGroup"}},
      // Answered by the count shortcut: neither the WITH nor the RETURN groups.
      {"MATCH (a:Person)-[:KNOWS]->(b) WITH b.age AS g, count(*) AS n RETURN g, n",
       {"MATCH", "  ExpandCount(a)-[:KNOWS]->(b): b.age AS g, count(*) AS n", "    NodeByLabelScan(a:Person)", "WITH g, n",
        "RETURN g, n"}},
      // A label test in an expression, anywhere in the statement.
      {"MATCH (n:Person) RETURN n:Mid AS m LIMIT 1",
       {"LabelMembersTest", "MATCH (row budget 1)", "  NodeByLabelScan(n:Person)", "RETURN m"}},
      // The patterns inside expressions, under the clause that runs them, planned from the names
      // bound there: b and a in the MATCH's WHERE, the list's n and the match's m in the RETURN.
      {"MATCH (a:Mid)-[:KNOWS]->(b) WHERE (b)-[:LIKES]->(a) RETURN a.name",
       {"MATCH", "  RawPropReturn",
        "    Filter Pattern { start: NodePattern { var: Some(\"b\"), labels: [], props: [], has_explicit_props: false }, "
        "hops: [(RelPattern { var: None, rel_types: [\"LIKES\"], props: [], direction: Right, hop_range: None, "
        "capture_path_segment: false, rel_list_var: None }, NodePattern { var: Some(\"a\"), labels: [], props: [], "
        "has_explicit_props: false })] }",
        "      ExpandHeld(a)-[:KNOWS]->(b)", "        NodeByLabelScan(a:Mid)", "  PatternPredicate (b)-[:LIKES]->(a)",
        "    IdentityFilter __anon0 = a", "      ExpandHeld(b)-[:LIKES]->(__anon0)", "        Seed(b)", "RETURN a.name"}},
      {"MATCH (n:Mid) WITH n, [x IN [1] | size([(n)-[:KNOWS]->(m) WHERE m:Mid | [(m)-->(o) | o]])] AS s RETURN s",
       {"LabelMembersTest", "MATCH", "  NodeByLabelScan(n:Mid)", "WITH n, s", "  PatternComprehension (n)-[:KNOWS]->(m)",
        "    LabelMembersFilter m:Mid", "      ExpandHeld(n)-[:KNOWS]->(m)", "        Seed(n)",
        "    PatternComprehension (m)-[]->(o)", "      ExpandHeld(m)-[]->(o)", "        Seed(m)", "RETURN s"}},
      {"MATCH (n:Mid) WITH n WHERE (n)<-[:LIKES]-() RETURN n.name ORDER BY size([(n)-->() | 1])",
       {"MATCH", "  NodeByLabelScan(n:Mid)", "WITH n", "  PatternPredicate (n)<-[:LIKES]-()",
        "    FirstMatchExpand", "      ExpandHeld(n)<-[:LIKES]-(__anon0)", "        Seed(n)", "RETURN n.name", "  PatternComprehension (n)-[]->()",
        "    ExpandHeld(n)-[]->(__anon0)", "      Seed(n)"}},
      // In a write statement: planned as in its write transaction.
      {"UNWIND [1] AS x CREATE (c:City {near: size([(d:City)-->() | d])}) RETURN [(c)<--(e) | e] AS l",
       {"UNWIND ... AS x", "CREATE (1 pattern)", "  PatternComprehension (d:City)-[]->()", "    Expand(d)-[]->(__anon0)",
        "      NodeByLabelScan(d:City)", "RETURN l", "  PatternComprehension (c)<-[]-(e)", "    Expand(c)<-[]-(e)",
        "      Seed(c)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // The plans returned are not used here. The lines are compared as one list, so a missing,
    // extra or reordered line fails the case.
    explained(c.statement, &lines);
    EXPECT_EQ(lines, c.lines) << c.statement;
  }
}

// Each fast variant is named by EXPLAIN; with general_plans_only none is
// planned, and the executor runs the general plans EXPLAIN then draws.
TEST_F(ExplainedPlans, GeneralPlansNameNoFastVariant) {
  struct Case {
    std::string statement;
    std::string variant;  // named by the default plan
  };
  // A statement may be answered by several variants at once; `variant` is the one the case is
  // there for, and the default plan has to name it somewhere.
  const std::vector<Case> cases = {
      {"MATCH ()-[:KNOWS]->() RETURN count(*) AS n", "StoredCount"},
      {"MATCH (a:Person)-[:KNOWS]->(b) WITH b, count(*) AS n RETURN b, n", "ExpandCount"},
      {"MATCH (a)-->(b) RETURN count(*) AS n", "StoredPathCount"},
      {"MATCH (a)-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN count(*) AS n", "DegreeCount"},
      {"MATCH (a)-[:KNOWS]->(b)-[:KNOWS]->(c) WITH c, count(*) AS n RETURN c, n", "EndTally"},
      {"MATCH (a:Person)-[:KNOWS]->()-[:KNOWS]->(c) RETURN count(DISTINCT c) AS n", "DistinctEndCount"},
      {"MATCH (a:Mid)-[:KNOWS]->(b) RETURN b", "ExpandHeld"},
      {"MATCH (a:Mid)-[r:KNOWS]->(b)<-[s:KNOWS]-(c) WHERE c.age > 1 RETURN c", "IdentityFilter"},
      {"MATCH (a:Mid)-[:KNOWS]->(b) WHERE b:Mid RETURN b", "LabelMembersFilter"},
      {"UNWIND ['p1', 'p2'] AS name MATCH (n:Person {name: name}) RETURN n", "ChunkedIndexSeek"},
      {"MATCH (n:Person) RETURN count(*) AS c, sum(n.age) AS s", "FoldedLabelScanGroup"},
      {"MATCH (n:Person) RETURN n.name AS name ORDER BY n.age DESC, name LIMIT 3", "FoldedLabelScanTopK"},
      {"MATCH (n:Person) RETURN n.age AS age, count(*) AS c", "StoredBytesGroup"},
      {"MATCH (n:Person) RETURN n.name", "RawPropReturn"},
      {"MATCH (n:Person) WITH n.age AS age, count(*) AS c RETURN age, c", "StoredBytesGroup"},
      {"MATCH (n:Person) RETURN n.age AS age, count(*) AS c ORDER BY c", "StoredBytesGroup"},
      {"MATCH (a:Person)-[:KNOWS]->(b) RETURN a.age AS x, b.name AS y, count(*) AS c ORDER BY c, y", "StoredBytesGroup"},
      {"UNWIND [1] AS x MATCH (n:Person) RETURN n.name", "RawPropReturn"},
      {"MATCH (n:Person) WHERE n:Mid OR n.age = 3 RETURN n", "LabelMembersTest"},
      // Only inside the patterns of expressions.
      {"MATCH (a:Mid) WHERE (a)-[:KNOWS]->() RETURN a", "ExpandHeld"},
      {"MATCH (a:Mid) RETURN [(a)-[r:KNOWS]->()-[s:KNOWS]->(c) | c] AS l", "IdentityFilter"},
      {"MATCH (a:Mid) WHERE EXISTS { (a)-[:KNOWS]->(b) WHERE b:Mid } RETURN a", "LabelMembersFilter"},
      {"MATCH (a:Mid) WHERE EXISTS { (b:Person {name: a.name})-[:KNOWS]->() } RETURN a", "ChunkedIndexSeek"},
  };
  // Collects the fast variants named in EXPLAIN's lines. A variant appears once for each line that
  // starts with it, so the list may hold repeats; the tests below look for one name in it or for
  // an empty list.
  const auto names = [](const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string_view name : planner::fast_variant_names()) {
      for (const std::string& line : lines) {
        // The indentation is skipped so that a name counts at any depth. A line must hold
        // something besides spaces, because substr() throws when the position found is npos.
        const std::string_view shown = std::string_view(line).substr(line.find_first_not_of(' '));
        // The name has to be a whole word, not the start of a longer one: it ends the line
        // (RawPropReturn), or is followed by a bracket (StoredCount()) or a space
        // (LabelMembersFilter m:Mid). The size test comes first, so the character after the name
        // is read only if there is one.
        if (shown.starts_with(name) && (shown.size() == name.size() || shown[name.size()] == '(' ||
                                        shown[name.size()] == ' ')) {
          found.emplace_back(name);
        }
      }
    }
    return found;
  };
  // The same options go to EXPLAIN and to the run. Setting them for just one side would compare
  // general plans with fast ones.
  ExecutionOptions general;
  general.general_plans_only = true;
  for (const auto& c : cases) {
    std::vector<std::string> fast;
    explained(c.statement, &fast);
    const std::vector<std::string> named = names(fast);
    // The wanted variant may stand among others. The count(DISTINCT c) statement, for one, draws
    // ExpandCount beneath DistinctEndCount, and both names are found.
    EXPECT_NE(std::ranges::find(named, c.variant), named.end()) << c.statement << ": " << c.variant;
    std::vector<std::string> lines;
    std::vector<ir::LogicalPlan> drawn_inner;
    std::vector<ir::LogicalPlan> ran_inner;
    // One call gathers three things: the parts' plans as its result, the lines drawn, and the
    // plans of patterns inside expressions.
    const auto shown = explained(c.statement, &lines, general, &drawn_inner);
    // An empty list of names means that no line, at any depth, starts with a fast variant, the
    // lines for patterns inside expressions included.
    EXPECT_EQ(names(lines), std::vector<std::string>{}) << c.statement;
    // Naming no variant is not enough by itself: the run, under the same options, has to use the
    // very plans that were drawn.
    EXPECT_EQ(shown, executed(c.statement, general, &ran_inner)) << c.statement;
    // Inner plans are compared as sets, since the run logs each plan it makes and may make one
    // more than once. Most statements here have no pattern in an expression, and for those both
    // lists should be empty.
    EXPECT_TRUE(alike(drawn_inner, ran_inner)) << c.statement;
  }
}

// The patterns inside expressions run the plans EXPLAIN draws for them, with
// the fast variants and without: every plan EXPLAIN draws is one the run
// makes, and the run makes no other.
TEST_F(ExplainedPlans, ExpressionPatternsRunThePlansExplainDraws) {
  // The patterns stand in WHERE, EXISTS, list comprehensions, ORDER BY and SET, some of them
  // nested, and use names bound at different places. In the EXISTS case with a.age < 12, c is two
  // steps along the chain from a and must be Mid, so a is p3 or p8, which lead to p5 and p10.
  const std::vector<std::string> statements = {
      "MATCH (a:Mid)-[:KNOWS]->(b) WHERE (b)-[:LIKES]->(a) RETURN a.name",
      "MATCH (a:Person) WHERE a.age < 12 AND EXISTS { (a)-[:KNOWS]->(b)-[:KNOWS]->(c) WHERE c:Mid } RETURN a",
      "MATCH (a:Person)-[:KNOWS]->(b) WHERE (a)-[:LIKES]->() OR (b)-[:LIKES]->(a) RETURN a, b",
      "MATCH (n:Mid) WITH n, [x IN [1] | size([(n)-[:KNOWS]->(m) WHERE m:Person | [(m)-->(o) | o]])] AS s RETURN s",
      "MATCH (n:Mid) RETURN [x IN [n] | size([(x)-[:KNOWS]->() | 1])] AS s",
      "MATCH (n:Mid) WITH n WHERE (n)-[:KNOWS]->() RETURN n.name ORDER BY size([(n)-->() | 1])",
      "MATCH p = (a:Mid)-[:KNOWS]->(b) WHERE (b)-[:KNOWS]->() RETURN [q = (b)-->() | length(q)] AS l",
      "MATCH (a:Mid) OPTIONAL MATCH (a)-[:LIKES]->(b) WHERE (b)-[:KNOWS]->() RETURN a, b",
      "UNWIND ['p1', 'p5'] AS name MATCH (n:Person {name: name}) RETURN [(n)-->(m) WHERE m.name = name | m] AS l",
      "MATCH (a:Mid) WHERE EXISTS { (b:Person {name: a.name})-[:KNOWS]->() } RETURN a",
      "MATCH (n:City) SET n.rated = size([(n)<-[:RATED]-(p) | p]) RETURN n.rated AS r",
      "MATCH (n:Mid) WHERE (n)-[:KNOWS]->(:Mid) DETACH DELETE n RETURN count(*) AS c",
  };
  ExecutionOptions general;
  general.general_plans_only = true;
  for (const auto& text : statements) {
    // Each statement is tried with the default options and with general plans only. The logs are
    // declared inside the loop, so plans from one setting can't make up for plans missing in the
    // other.
    for (const ExecutionOptions& options : {ExecutionOptions{}, general}) {
      std::vector<ir::LogicalPlan> drawn_inner;
      std::vector<ir::LogicalPlan> ran_inner;
      // Neither the lines nor the parts' plans are used in this test, so null is passed for the
      // lines and both results are dropped.
      explained(text, nullptr, options, &drawn_inner);
      executed(text, options, &ran_inner);
      // alike() accepts two empty lists, so a run that planned no inner pattern has to be caught
      // here.
      EXPECT_FALSE(ran_inner.empty()) << text;
      // The message gives the setting along with the plans of both sides, since a mismatch may
      // show under one setting and not the other.
      EXPECT_TRUE(alike(drawn_inner, ran_inner)) << text << " (general " << options.general_plans_only
                                                  << ")\nEXPLAIN:\n" << inner_text(drawn_inner) << "\nran:\n"
                                                  << inner_text(ran_inner);
    }
  }
}

}  // namespace
}  // namespace lumora_query
