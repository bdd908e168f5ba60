// The write clauses over hand-built working rows on an in-memory store
// (SET, REMOVE, DELETE, UNWIND), and whole CREATE statements through the
// executor: counters, the exact refusals, and what a failing write leaves.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "exec/write/write_clauses.h"
#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"
#include "statement_test_support.h"
#include "support/memory_store.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::PropertyList;
using lumora_graph::PropertyMap;

using testing_statements::parse;

const ast::Tail& tail_of(const ast::Statement& statement) {
  // The statement must hold the Match alternative and have a tail. The reference points into it,
  // so the caller has to keep the statement alive while using the result.
  return *std::get<ast::Statement::Match>(statement.node).tail;
}

// The counters as "created,deleted,rels created,rels deleted,props,labels added,labels removed".
std::string counter_text(const WriteCounters& c) {
  // The order matters to the tables below: "0,2,0,1,0,0,0" reads as two nodes and one relationship
  // deleted.
  return fmt::format("{},{},{},{},{},{},{}", c.nodes_created, c.nodes_deleted, c.relationships_created,
                     c.relationships_deleted, c.properties_set, c.labels_added, c.labels_removed);
}

// The message names no variable, so one constant serves nodes and relationships alike.
const std::string kGone =
    "unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in this "
    "statement";

// Each case: the items, then "ok" or the error, the counters, and node A afterwards.
struct ItemCase {
  std::string items;
  std::string outcome;
  // This and the node text are compared only for an "ok" outcome, so the refusal cases leave both
  // empty.
  std::string counters;
  std::string node_a;
};

// A: (:P {a: 1, b: 2}), B: (:Q {name: 'B'}), A-[:R {w: 1}]->B, C: (:P) alone.
class WriteClauses : public ::testing::Test {
 protected:
  void SetUp() override {
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    // The creation order fixes the ids. With three nodes and one relationship made here,
    // CreateOverRows can expect the next ones to be node 4 and relationship 2.
    a_ = *GraphStore::create_node_in_txn(*txn, {"P"}, {{"a", PropertyValue(1)}, {"b", PropertyValue(2)}});
    b_ = *GraphStore::create_node_in_txn(*txn, {"Q"}, {{"name", PropertyValue("B")}});
    r_ = *GraphStore::create_edge_in_txn(*txn, "R", a_, b_, {{"w", PropertyValue(1)}});
    // The stored list is there for the Unwind test, which reads it as c.tags.
    c_ = *GraphStore::create_node_in_txn(*txn, {"P"}, {{"tags", PropertyValue(PropertyList{PropertyValue(7)})}});
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());
    // The row has one variable for each kind of binding the clauses must tell apart: n, m and c
    // are nodes, r a relationship, x a stored scalar, z null, l a list, and p the path from A over
    // r to B.
    row_["n"] = Binding{Binding::Node{a_}};
    row_["m"] = Binding{Binding::Node{b_}};
    row_["c"] = Binding{Binding::Node{c_}};
    row_["r"] = Binding{Binding::Edge{r_}};
    row_["x"] = Binding{Binding::Stored{PropertyValue(5)}};
    row_["z"] = Binding::null();
    row_["l"] = Binding{Binding::List{ValueList{Value(PropertyValue(1))}}};
    row_["p"] = Binding{Binding::Path{{PathBinding{PathBinding::Node{a_}}, PathBinding{PathBinding::Edge{r_}},
                                       PathBinding{PathBinding::Node{b_}}}}};
    core_.emplace(*store_);
    // The graph above is already committed; this second transaction stays open, and the clauses
    // under test write into it without committing.
    txn_.emplace(std::move(*store_->begin_write()));
  }

  void TearDown() override {
    // The table tests call TearDown themselves and gtest calls it once more at the end; the check
    // and the reset below make that last call harmless.
    if (txn_) (void)GraphStore::abort(std::move(*txn_));
    txn_.reset();
  }

  // Runs `run` against a fresh core; "ok" or the error's message.
  template <class Run>
  std::string run(Run&& body) {
    // Starts the counters again, so they describe the latest call alone. The transaction is not
    // renewed: what an earlier call deleted in the same test stays deleted.
    core_->begin_statement(false);
    auto done = body();
    return done ? "ok" : done.error().message();
  }

  std::string set(const std::string& item_text) {
    // The MATCH is never run. It is there so that the items parse, and they are then applied
    // straight to row_.
    const auto statement = parse("MATCH (n) SET " + item_text);
    const auto& items = std::get<ast::Tail::Set>(tail_of(statement).node).items;
    return run([&]() -> Result<void> {
      for (const auto& item : items) {
        // Items are applied from left to right and the first error ends the loop, so a later item
        // sees what an earlier one wrote.
        if (auto ok = apply_set_item(core_->parts(), *txn_, row_, item, guard_); !ok) return ok;
      }
      return {};
    });
  }

  std::string remove(const std::string& item_text) {
    const auto statement = parse("MATCH (n) REMOVE " + item_text);
    const auto& items = std::get<ast::Tail::Remove>(tail_of(statement).node).items;
    return run([&]() -> Result<void> {
      for (const auto& item : items) {
        // Works like set() above, with the first refusal returned and the items after it left
        // alone.
        if (auto ok = apply_remove_item(core_->statement(), core_->reads(), *txn_, row_, item); !ok) return ok;
      }
      return {};
    });
  }

  std::string del(const std::string& items_text, const std::vector<Row>& rows, bool detach = false) {
    const auto statement = parse("MATCH (n) DELETE " + items_text);
    const auto& items = std::get<ast::Tail::Delete>(tail_of(statement).node).items;
    // The rows go in together, not one at a time, so the deletion can treat the relationships and
    // nodes of the whole set as one batch.
    return run([&] { return delete_targets(core_->parts(), *txn_, items, rows, detach, guard_); });
  }

  // The node's labels and properties as text.
  std::string node_text(NodeId id) {
    // Reading through the open transaction shows the uncommitted writes of the clause just run.
    auto node = GraphStore::get_node_in_txn(*txn_, id);
    if (!node || !*node) return "gone";
    std::string out = fmt::format("{}", fmt::join((*node)->labels, ":"));
    for (const auto& [k, v] : (*node)->props) out += fmt::format(" {}={}", k, lumora_query::debug_text(v));
    return out;
  }

  std::string edge_props(EdgeId id) {
    auto edge = GraphStore::get_edge_in_txn(*txn_, id);
    if (!edge || !*edge) return "gone";
    std::string out;
    // A space follows each property, the last one included, which is why the expected texts end
    // with one.
    for (const auto& [k, v] : (*edge)->props) out += fmt::format("{}={} ", k, lumora_query::debug_text(v));
    return out;
  }

  // Runs each case on a fresh graph.
  template <class Apply>
  void check_items(std::span<const ItemCase> cases, Apply apply);

  std::optional<GraphStore> store_;
  std::optional<tarn::WriteTransaction> txn_;
  // Must be declared before guard_, which is initialised from it.
  ExecutionOptions options_;
  ExecutionGuard guard_{options_, std::nullopt};
  std::optional<ExecutorCore> core_;
  NodeId a_ = 0, b_ = 0, c_ = 0;
  EdgeId r_ = 0;
  Row row_;
};

template <class Apply>
void WriteClauses::check_items(std::span<const ItemCase> cases, Apply apply) {
  for (const auto& c : cases) {
    // A new graph for each case keeps one case's writes out of the next and gives node A its
    // starting properties back.
    SetUp();
    SCOPED_TRACE(c.items);
    EXPECT_EQ(apply(c.items), c.outcome);
    if (c.outcome == "ok") {
      EXPECT_EQ(counter_text(core_->statement().counters()), c.counters);
      EXPECT_EQ(node_text(a_), c.node_a);
    }
    TearDown();
  }
}

// The counters tell how many writes were asked for, not how much changed. Setting a missing
// property to null counts 1, and n:A:P counts 2 labels although P was there. Replacing all
// properties counts those removed plus those written: n = {a: 5} gives 2 + 1, and n = n gives 2 +
// 2.
TEST_F(WriteClauses, SetItems) {
  // With n = n the source must be read before the target is cleared, or the properties would be
  // lost. When the target is null the item is skipped before its value is evaluated, so z.x = 1 /
  // 0 does not fail.
  const ItemCase cases[] = {
      {"n.x = 1", "ok", "0,0,0,0,1,0,0", "P a=Int(1) b=Int(2) x=Int(1)"},
      {"n.a = null", "ok", "0,0,0,0,1,0,0", "P b=Int(2)"},
      {"n.zz = null", "ok", "0,0,0,0,1,0,0", "P a=Int(1) b=Int(2)"},
      {"n:A:P", "ok", "0,0,0,0,0,2,0", "P:A a=Int(1) b=Int(2)"},
      {"n = {a: 5}", "ok", "0,0,0,0,3,0,0", "P a=Int(5)"},
      {"n += {a: 5, b: null}", "ok", "0,0,0,0,2,0,0", "P a=Int(5)"},
      {"n = m", "ok", "0,0,0,0,3,0,0", "P name=String(\"B\")"},
      {"n = n", "ok", "0,0,0,0,4,0,0", "P a=Int(1) b=Int(2)"},
      {"n.p = [1, 2]", "ok", "0,0,0,0,1,0,0", "P a=Int(1) b=Int(2) p=List([Int(1), Int(2)])"},
      {"n += {p: [1, 2]}", "ok", "0,0,0,0,1,0,0", "P a=Int(1) b=Int(2) p=List([Int(1), Int(2)])"},
      {"n.x = n.a + 1, n.y = n.x", "ok", "0,0,0,0,2,0,0", "P a=Int(1) b=Int(2) x=Int(2) y=Int(2)"},
      {"z.x = 1 / 0, z:L, z = 1, z += 1", "ok", "0,0,0,0,0,0,0", "P a=Int(1) b=Int(2)"},
      {"r = 5", "type error: SET r = ... needs a map, node, or relationship, got Literal(Int(5))", "", ""},
      {"n += 5", "type error: SET n = ... (+=) needs a map, node, or relationship, got Literal(Int(5))", "", ""},
      {"n = null", "type error: SET n = ... needs a map, node, or relationship, got Null", "", ""},
      {"x.p = 2",
       "unbound variable: 'x' is a WITH-projected scalar, not a node/edge — SET needs a graph binding", "", ""},
      {"p = {a: 1}",
       "unbound variable: 'p' is a WITH-projected scalar, not a node/edge — SET needs a graph binding", "", ""},
      {"r:L", "unbound variable: 'r' isn't a node — SET can only add labels to a node", "", ""},
      {"l:L", "unbound variable: 'l' isn't a node — SET can only add labels to a node", "", ""},
      {"q.x = 1", "unbound variable: q", "", ""},
      {"n.p = [1, {k: 1}]",
       "type error: property 'p' can't be stored -- Lumora's node/edge properties are limited to "
       "null/bool/int/float/string/date/duration; a list/map/node/edge/path value (got List([Literal(Int(1)), "
       "Map({\"k\": Literal(Int(1))})])) isn't storable",
       "", ""},
      {"n += {p: {k: 1}}",
       "type error: property 'p' can't be stored -- Lumora's node/edge properties are limited to "
       "null/bool/int/float/string/date/duration/list; a map/node/edge/path value (got Map({\"k\": "
       "Literal(Int(1))})) isn't storable",
       "", ""},
      {"n.x = 1 / 0", "type error: division by zero", "", ""},
  };
  // The refusals depend on the kind of binding. Scalars and paths cannot take properties, nothing
  // but a node takes labels, and the map forms reject null as a source. A list is storable, but
  // not when it contains a map.
  check_items(cases, [this](const std::string& items) { return set(items); });
}

TEST_F(WriteClauses, SetOnRelationshipsAndTheNodeCache) {
  EXPECT_EQ(set("r.w = 2, r += {v: 'x'}"), "ok");
  EXPECT_EQ(edge_props(r_), "v=String(\"x\") w=Int(2) ");
  // A read fills the cache; the write must drop the entry so the next read sees it.
  const auto read = parse("RETURN n.a");
  // A reference into the parsed statement, which therefore has to stay in scope for both
  // evaluations below.
  const auto& expr = std::get<ast::Tail::Return>(tail_of(read).node).items.front().expr;
  ASSERT_EQ(core_->eval().eval_return_expr(*txn_, expr, row_, guard_)->debug_text(),
            "Property(Int(1))");
  // Loads the node through the cache as well, so a copy with the old property and label exists
  // before the writes that follow.
  ASSERT_TRUE(core_->nodes().get_node_cached(*txn_, a_).has_value());
  EXPECT_EQ(set("n.a = 9"), "ok");
  EXPECT_EQ(core_->eval().eval_return_expr(*txn_, expr, row_, guard_)->debug_text(), "Property(Int(9))");
  EXPECT_EQ(set("n:L"), "ok");
  // The new label comes after the existing one, in the order the labels were added.
  EXPECT_EQ((*core_->nodes().get_node_cached(*txn_, a_))->labels, (std::vector<std::string>{"P", "L"}));
}

TEST_F(WriteClauses, RemoveItems) {
  // Removing a property or label that is not there still counts. Without its only label the node
  // prints with a leading space, since the label text before it is empty. As with SET, a null
  // target is skipped.
  const ItemCase cases[] = {
      {"n.a", "ok", "0,0,0,0,1,0,0", "P b=Int(2)"},
      {"n.zz", "ok", "0,0,0,0,1,0,0", "P a=Int(1) b=Int(2)"},
      {"n:P:Nope", "ok", "0,0,0,0,0,0,2", " a=Int(1) b=Int(2)"},
      {"r.w", "ok", "0,0,0,0,1,0,0", "P a=Int(1) b=Int(2)"},
      {"z.a, z:P", "ok", "0,0,0,0,0,0,0", "P a=Int(1) b=Int(2)"},
      {"x.p", "unbound variable: 'x' is a WITH-projected scalar, not a node/edge — REMOVE needs a graph binding",
       "", ""},
      {"r:L", "unbound variable: 'r' isn't a node — REMOVE can only remove labels from a node", "", ""},
      {"q:L", "unbound variable: q", "", ""},
  };
  check_items(cases, [this](const std::string& items) { return remove(items); });
}

// Every write to an entity deleted earlier in the statement is the
// deleted-entity error, not a counted no-op.
TEST_F(WriteClauses, WritesToDeletedEntitiesFail) {
  // Detaching n takes r with it, so the items on r must fail below although no DELETE named it.
  ASSERT_EQ(del("n", {row_}, true), "ok");
  // The list includes the empty map, which would write nothing: the deleted target alone is enough
  // for the error.
  for (const std::string item : {"n.a = 1", "n = {a: 1}", "n += {a: 1}", "n:L", "r.w = 2", "r = {}"}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(set(item), kGone);
  }
  EXPECT_EQ(remove("n.a"), kGone);
  EXPECT_EQ(remove("n:P"), kGone);
  EXPECT_EQ(remove("r.w"), kGone);
  // These are the counters of the last refused call, since the helper starts them afresh each
  // time.
  EXPECT_EQ(counter_text(core_->statement().counters()), "0,0,0,0,0,0,0");
}

TEST_F(WriteClauses, DeleteCountsWhatTheStoreRemoved) {
  Row row_c;
  // Here n is node C, which has no relationships, so a detach over both rows removes two nodes but
  // just one relationship.
  row_c["n"] = Binding{Binding::Node{c_}};
  struct Case {
    std::string items;
    std::vector<Row> rows;
    bool detach;
    std::string outcome;
    std::string counters;
  };
  // Relationships go before nodes whatever the item order, so "n, m, r" works without detach.
  // Repeated rows count once. A path stands for everything on it: p gives two nodes and one
  // relationship. Items may be expressions, such as [r][0], and null is skipped.
  const Case cases[] = {
      {"r, n, m", {row_}, false, "ok", "0,2,0,1,0,0,0"},
      {"n, m, r", {row_, row_}, false, "ok", "0,2,0,1,0,0,0"},
      {"p", {row_}, false, "ok", "0,2,0,1,0,0,0"},
      {"n", {row_, row_c, row_}, true, "ok", "0,2,0,1,0,0,0"},
      {"z", {row_}, false, "ok", "0,0,0,0,0,0,0"},
      {"[r][0], n, m", {row_}, false, "ok", "0,2,0,1,0,0,0"},
      {"head([p]), null", {row_}, false, "ok", "0,2,0,1,0,0,0"},
      {"n", {row_}, false, fmt::format("graph error: node NodeId({}) has incident edges; use detach delete", a_), ""},
      // Nodes go in first-seen order: the first node named is the one refused.
      {"m, n", {row_}, false, fmt::format("graph error: node NodeId({}) has incident edges; use detach delete", b_),
       ""},
      {"x", {row_}, false, "type error: DELETE needs a node, relationship, or path, not a scalar/list/map", ""},
      {"l", {row_}, false, "type error: DELETE needs a node, relationship, or path, not a scalar/list/map", ""},
      {"5", {row_}, false, "type error: DELETE needs a node, relationship, or path, got Literal(Int(5))", ""},
      {"q", {row_}, false, "unbound variable: q", ""},
  };
  for (const auto& c : cases) {
    // The expected messages and rows were built from the ids of the first SetUp. They stay right
    // because the same creation order in a new store gives the same ids.
    SetUp();
    SCOPED_TRACE(c.items);
    EXPECT_EQ(del(c.items, c.rows, c.detach), c.outcome);
    if (c.outcome == "ok") {
      EXPECT_EQ(counter_text(core_->statement().counters()), c.counters);
    }
    TearDown();
  }
}

TEST_F(WriteClauses, DeletedRelationshipsKeepTheirTypes) {
  // Evaluates without run(), so no new statement begins between the DELETE and this read; the type
  // has to come from what the running statement remembers.
  const auto type_of_r = [&] {
    const auto statement = parse("RETURN type(r)");
    const auto& expr = std::get<ast::Tail::Return>(tail_of(statement).node).items.front().expr;
    auto value = core_->eval().eval_return_expr(*txn_, expr, row_, guard_);
    return value ? value->debug_text() : value.error().message();
  };
  ASSERT_EQ(del("n", {row_}, true), "ok");  // r goes with n, named by no item
  EXPECT_EQ(type_of_r(), "Property(String(\"R\"))");
  EXPECT_EQ(node_text(a_), "gone");
  EXPECT_EQ(edge_props(r_), "gone");
  // Deleting what is already gone is neither an error nor counted again.
  EXPECT_EQ(del("n, r, m", {row_}, true), "ok");
  // A new statement has begun, so the first deletion is not in these counters. Of the three items
  // only m still existed, hence one node.
  EXPECT_EQ(counter_text(core_->statement().counters()), "0,1,0,0,0,0,0");
}

// CREATE over working rows: bound endpoints are reused, refusals are exact.
TEST_F(WriteClauses, CreateOverRows) {
  Row row_c = row_;
  row_c["n"] = Binding{Binding::Node{c_}};
  const auto create = [&](const std::string& text, std::vector<Row> rows) -> std::string {
    const auto statement = parse(text);
    const auto& patterns = std::get<ast::Statement::Create>(statement.node).patterns;
    // This lambda begins the statement itself because it needs the resulting rows, which run()
    // would reduce to "ok".
    core_->begin_statement(false);
    auto out = materialize_create(core_->statement(), core_->eval(), *txn_, patterns, rows, guard_);
    if (!out) return out.error().message();
    std::vector<std::string> bound;
    for (const Row& row : *out) {
      // Names that a row does not bind are left out of the text, so the same lambda serves
      // patterns that do not use all three.
      for (const char* name : {"n", "e", "y"}) {
        if (row.contains(name)) bound.push_back(fmt::format("{}={}", name, debug_text(row.at(name))));
      }
    }
    return fmt::format("{} | {}", counter_text(core_->statement().counters()), fmt::join(bound, " "));
  };
  // Both rows already bind n, so the pattern creates just y and the relationship for each: two
  // nodes, 4 and 5, and two relationships, 2 and 3.
  EXPECT_EQ(create("CREATE (n)-[e:R]->(y:Y)", {row_, row_c}),
            fmt::format("2,0,2,0,0,0,0 | n=Node(NodeId({})) e=Edge(EdgeId(2)) y=Node(NodeId(4)) "
                        "n=Node(NodeId({})) e=Edge(EdgeId(3)) y=Node(NodeId(5))",
                        a_, c_));
  // The pattern runs once per input row, so with no rows it creates nothing, even though it refers
  // to no earlier variable.
  EXPECT_EQ(create("CREATE (y:Y)", {}), "0,0,0,0,0,0,0 | ");
  EXPECT_EQ(create("CREATE (a)-[:R]-(b)", {row_}),
            "semantic error: CREATE requires a directed relationship (-> or <-), not an undirected pattern");
  EXPECT_EQ(create("CREATE (a)-[:R*2]->(b)", {row_}),
            "semantic error: CREATE doesn't support variable-length relationship patterns (e.g. [:TYPE*1..3])");
  // An endpoint already bound to something other than a node is refused. Null is among them: z
  // does not count as a free name for which a node could be created.
  for (const char* var : {"x", "z", "r", "p", "l"}) {
    EXPECT_EQ(create(fmt::format("CREATE ({})-[:R]->(y)", var), {row_}),
              fmt::format("type error: '{}' is not a node — can't use it as a CREATE pattern endpoint", var));
  }
}

TEST_F(WriteClauses, Unwind) {
  const auto unwind = [&](const std::string& source) -> std::string {
    const auto statement = parse("UNWIND " + source + " AS e RETURN e");
    // A leading UNWIND parses to the Match alternative, with itself as the first clause; the
    // reference stays valid while statement is in scope.
    const auto& clause = std::get<ast::QueryClause::Unwind>(
                             std::get<ast::Statement::Match>(statement.node).clauses.front().node)
                             .clause;
    // Two equal input rows go in, so each expected sequence appears twice, one whole list after
    // the other.
    auto rows = unwind_rows(core_->eval(), *txn_, clause, {row_, row_}, guard_);
    if (!rows) return rows.error().message();
    std::vector<std::string> out;
    for (const Row& row : *rows) out.push_back(debug_text(row.at("e")));
    return fmt::format("{}", fmt::join(out, " "));
  };
  // A null element still makes a row. A null in place of the list, two lines down, makes none,
  // just like an empty list.
  EXPECT_EQ(unwind("[1, null]"), "Value(Int(1)) Value(Null) Value(Int(1)) Value(Null)");
  EXPECT_EQ(unwind("[]"), "");
  EXPECT_EQ(unwind("null"), "");
  // The slice excludes its end, leaving n alone, and the element arrives as a node binding, which
  // later clauses can write to.
  EXPECT_EQ(unwind("[n, r][0..1]"), fmt::format("Node(NodeId({0})) Node(NodeId({0}))", a_));
  EXPECT_EQ(unwind("c.tags"), "Value(Int(7)) Value(Int(7))");
  // Only the outer list is opened; the inner one is bound as a list.
  EXPECT_EQ(unwind("[[1]]"), "List([Literal(Int(1))]) List([Literal(Int(1))])");
  EXPECT_EQ(unwind("5"), "type error: UNWIND needs a list, got Literal(Int(5))");
  EXPECT_EQ(unwind("n"), fmt::format("type error: UNWIND needs a list, got Node(Node {{ id: NodeId({}), labels: "
                                     "[\"P\"], props: {{\"a\": Int(1), \"b\": Int(2)}} }})",
                                     a_));
  // range() is walked without its list: the same values and refusals.
  EXPECT_EQ(unwind("range(7, 1, -3)"), "Value(Int(7)) Value(Int(4)) Value(Int(1)) Value(Int(7)) Value(Int(4)) Value(Int(1))");
  EXPECT_EQ(unwind("range(1, 0)"), "");
  EXPECT_EQ(unwind("range(1, 2, 0)"), "type error: range()'s step can't be 0");
  EXPECT_EQ(unwind("range(1, 'x')"), "type error: range()'s end must be an integer, got Literal(String(\"x\"))");
  // Both ends count, so 0 to 10000000 is one value more than the maximum.
  EXPECT_EQ(unwind("range(0, 10000000)"),
            "query resource limit exceeded: range() would produce 10000001 values, more than 10000000");
}

// ---- Whole CREATE statements ----

class WriteStatements : public ::testing::Test {
 protected:
  // The table tests call this again for a case that needs an empty store, where ids start from 1
  // again.
  void SetUp() override {
    auto store = GraphStore::open_memory();
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
  }

  // The counters, or the error's message; the statement must return nothing.
  std::string exec(const std::string& text) {
    auto result = run(text);
    if (!result) return result.error().message();
    // Meant for statements without RETURN; a column or row here fails the test even when the
    // counters agree.
    EXPECT_TRUE(result->columns.empty());
    EXPECT_TRUE(result->rows.empty());
    return counter_text(result->counters);
  }

  std::expected<QueryResult, QueryError> run(const std::string& text) {
    // A new Executor for each call means nothing but the store is shared between statements. The
    // test that needs one lasting executor builds its own.
    Executor executor(*store_);
    return executor.execute_with_options(parse(text), ExecutionOptions{});
  }

  // "rows | counters": rows joined by "; ", cells by ", "; or the error's message.
  std::string rows(const std::string& text) {
    auto result = run(text);
    if (!result) return result.error().message();
    std::vector<std::string> lines;
    for (const auto& row : result->rows) {
      std::vector<std::string> cells;
      for (const Value& v : row) {
        // Nodes print by id alone. Literals and stored values go through the same text form, so
        // the tables need not know which of the two a query returned.
        if (const auto* n = v.get_if<lumora_graph::Node>()) {
          cells.push_back(fmt::format("node{}", n->id));
        } else if (const auto* l = v.get_if<Literal>()) {
          cells.push_back(lumora_query::debug_text(literal_to_value(*l)));
        } else {
          cells.push_back(v.stored() ? lumora_query::debug_text(*v.stored()) : v.debug_text());
        }
      }
      lines.push_back(fmt::format("{}", fmt::join(cells, ", ")));
    }
    return fmt::format("{} | {}", fmt::join(lines, "; "), counter_text(result->counters));
  }

  // Both index tables as stored: each label id, and each property-index key's
  // bytes, with its node ids.
  std::string index_tables() {
    auto txn = store_->begin_read();
    std::vector<std::string> out;
    // Each table has its own key type, and the key becomes text through the function passed in, so
    // one loop reads both.
    const auto dump = [&]<class K>(std::string_view table, auto&& key_text) {
      auto index = txn->open_multimap_table<K, std::uint64_t>(table);
      // A table that does not exist adds nothing to the text, so a store that never wrote an index
      // still compares equal to another such store.
      if (!index) return;  // never created
      auto keys = index->range(tarn::KeyRange<K>::all()).value();
      while (auto entry = keys.next().value()) {
        std::vector<std::uint64_t> nodes;
        while (auto node = entry->second.next().value()) nodes.push_back(node->value());
        out.push_back(fmt::format("{}={}", key_text(entry->first.value()), fmt::join(nodes, ",")));
      }
    };
    // The key type appears in no parameter and cannot be deduced, which is why the call operator
    // is named with its template argument.
    dump.template operator()<std::uint32_t>("node_label_index", [](std::uint32_t id) { return std::to_string(id); });
    dump.template operator()<lumora_storage::Bytes>("property_index", [](std::span<const std::byte> key) {
      std::string hex;
      for (std::byte b : key) hex += fmt::format("{:02x}", static_cast<unsigned>(b));
      return hex;
    });
    return fmt::format("{}", fmt::join(out, " "));
  }

  // Every node as "labels{props}" and every relationship as "src-TYPE->dst", by id.
  std::string graph() {
    auto txn = store_->begin_read();
    std::vector<std::string> out;
    // The limit of 1000 has to stay above the largest graph compared here, the 701 nodes of the
    // test with many nodes.
    const auto ids = GraphStore::all_node_ids_limited_in_txn(*txn, std::nullopt, 1000);
    for (NodeId id : *ids) {
      auto node = **GraphStore::get_node_in_txn(*txn, id);
      std::string props;
      for (const auto& [k, v] : node.props) props += fmt::format("{}{}={}", props.empty() ? "" : ",", k, lumora_query::debug_text(v));
      out.push_back(fmt::format("{}:{}{{{}}}", id, fmt::join(node.labels, ":"), props));
      // Following outgoing relationships alone lists each one once, at its source. It prints right
      // after that node, so "3:{} 3-S->2" is node 3 and its relationship to 2.
      const auto out_edges = GraphStore::neighbors_in_txn(*txn, id, lumora_graph::OUTGOING, std::nullopt);
      for (const auto& adj : *out_edges) {
        auto edge = **GraphStore::get_edge_in_txn(*txn, adj.edge);
        out.push_back(fmt::format("{}-{}->{}", edge.src, edge.label, edge.dst));
      }
    }
    return fmt::format("{}", fmt::join(out, " "));
  }

  std::optional<GraphStore> store_;
};

TEST_F(WriteStatements, CountersAndShapes) {
  struct Case {
    std::string statement;
    std::string counters;
    std::string graph;
  };
  // Properties and labels given in CREATE are part of the creation and leave their own counters at
  // zero. Ids follow the text from left to right whatever way the arrow points. A null property is
  // not stored, a repeated label is kept once, and of a repeated key the last value wins.
  // Properties print by key, so d comes before v; 19724 is the number of days from 1970-01-01 to
  // 2024-01-02.
  const Case cases[] = {
      {"CREATE (a:P {name: 'A', age: null})-[:R {w: 1}]->(b:P)", "2,0,1,0,0,0,0",
       "1:P{name=String(\"A\")} 1-R->2 2:P{}"},
      {"CREATE (a:X)<-[:R]-(b:Y)", "2,0,1,0,0,0,0", "1:X{} 2:Y{} 2-R->1"},
      {"CREATE (a:X), (a)-[:R]->(b)", "2,0,1,0,0,0,0", "1:X{} 1-R->2 2:{}"},
      {"CREATE (a)-[:R]->(a)", "1,0,1,0,0,0,0", "1:{} 1-R->1"},
      {"CREATE (a)-[:R]->(b)<-[:S]-(c)", "3,0,2,0,0,0,0", "1:{} 1-R->2 2:{} 3:{} 3-S->2"},
      {"CREATE (n:A:B:A {a: 1, a: 2})", "1,0,0,0,0,0,0", "1:A:B{a=Int(2)}"},
      {"CREATE (n {v: [1, 2], d: date('2024-01-02')})", "1,0,0,0,0,0,0",
       "1:{d=Date(19724),v=List([Int(1), Int(2)])}"},
  };
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(exec(c.statement), c.counters);
    EXPECT_EQ(graph(), c.graph);
  }
}

// A failing CREATE statement leaves nothing behind, whichever step fails.
TEST_F(WriteStatements, RefusalsLeaveTheStoreUnchanged) {
  // A format pattern with one place for the offending value. It is an ordinary string, so
  // fmt::runtime is needed wherever it is filled in.
  const std::string storable =
      "type error: property 'v' can't be stored -- Lumora's node/edge properties are limited to "
      "null/bool/int/float/string/date/duration; a list/map/node/edge/path value (got {}) isn't storable, matching "
      "PropertyValue's real, deliberately fixed set of variants (see its doc comment)";
  ASSERT_EQ(exec("CREATE INDEX ON :U(k) UNIQUE"), "0,0,0,0,0,0,0");
  // The failing part comes after valid ones in several cases: the first node of the first case is
  // fine, and the unique key repeats in the third node of the last.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE (a:Z), (b:Z {v: {k: 1}})", fmt::format(fmt::runtime(storable), "Map({\"k\": Literal(Int(1))})")},
      {"CREATE (a:Z {v: [1, {k: 1}]})",
       fmt::format(fmt::runtime(storable), "List([Literal(Int(1)), Map({\"k\": Literal(Int(1))})])")},
      {"CREATE (a:Z)-[:R {v: {k: 1}}]->(b:Z)",
       fmt::format(fmt::runtime(storable), "Map({\"k\": Literal(Int(1))})")},
      {"CREATE (a:Z {v: 1 / 0})", "type error: division by zero"},
      {"CREATE (:U {k: 1}), (:U {k: 2}), (:U {k: 1})",
       "graph error: unique constraint violation: label \"U\" property \"k\" already has a node with this value"},
  };
  // The store is not renewed between the cases, so anything one of them left behind would also
  // show up in the next.
  for (const auto& [statement, error] : cases) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(exec(statement), error);
    EXPECT_EQ(graph(), "");
  }
}

// Statements over a prepared graph: rows and the exact counters.
TEST_F(WriteStatements, CountersOfClausesAndTails) {
  struct Case {
    std::vector<std::string> setup;
    std::string statement;
    std::string expected;
  };
  // Creates nodes with i from 1 to 5. Adding two labels to each counts 10, while the filter n.i >
  // 3 leaves the nodes 4 and 5, hence two properties and two labels removed.
  const std::string five = "UNWIND range(1, 5) AS i CREATE (:N {i: i})";
  // Nodes 1, 2 and 3 in a line. Deleting r and b from y works because z has no other relationship.
  // Adding a to the items fails, since R still arrives at node 2. Afterwards type(r) of a deleted
  // relationship can be returned, but the deleted node itself cannot.
  const std::string pair = "CREATE (:X {name: 'x'})-[:R]->(:Y {name: 'y'})-[:S]->(:Y {name: 'z'})";
  // A clause sees what its earlier rows wrote. In the size() case each row counts the
  // relationships made so far, giving 0, 1, 2. In the MERGE with [1, 1, 1] the first row creates
  // the node with n = 1 and the other two raise it to 3. The RETURN runs after them, so it shows 3
  // three times.
  const Case cases[] = {
      {{"CREATE (:Q {a: 1, b: 2})"}, "MATCH (n:Q) SET n = {a: 1}", " | 0,0,0,0,3,0,0"},
      {{"CREATE (:Q {a: 1, b: 2})"}, "MATCH (n:Q) SET n += {a: 2, b: null} RETURN n.a, n.b",
       "Int(2), Null | 0,0,0,0,2,0,0"},
      {{five}, "MATCH (n:N) SET n.num = 42 RETURN n.num SKIP 2 LIMIT 2", "Int(42); Int(42) | 0,0,0,0,5,0,0"},
      {{five}, "MATCH (n:N) SET n:A:N", " | 0,0,0,0,0,10,0"},
      {{five}, "MATCH (n:N) WHERE n.i > 3 REMOVE n:N, n.i", " | 0,0,0,0,2,0,2"},
      {{five}, "MATCH (n:N) CREATE (n)-[:R]->(:M) RETURN n.i SKIP 4", "Int(5) | 5,0,5,0,0,0,0"},
      {{five}, "MATCH (n:N) DELETE n RETURN 1 AS one LIMIT 1", "Int(1) | 0,5,0,0,0,0,0"},
      {{pair}, "MATCH ()-[r]->() DELETE r RETURN type(r)", "String(\"R\"); String(\"S\") | 0,0,0,2,0,0,0"},
      {{pair}, "MATCH (n:Y) DETACH DELETE n", " | 0,2,0,2,0,0,0"},
      {{pair}, "MATCH (n:X)-[r]->() DETACH DELETE n RETURN type(r)", "String(\"R\") | 0,1,0,1,0,0,0"},
      {{pair}, "MATCH (n:X) DETACH DELETE n WITH n MATCH ()-[s]->() RETURN type(s)",
       "String(\"S\") | 0,1,0,1,0,0,0"},
      {{pair}, "MATCH (a {name: 'y'})-[r]->(b) DELETE r, b", " | 0,1,0,1,0,0,0"},
      {{pair}, "MATCH (a {name: 'y'})-[r]->(b) DELETE r, a, b",
       "graph error: node NodeId(2) has incident edges; use detach delete"},
      {{pair}, "MATCH (n:X) DETACH DELETE n RETURN n",
       "unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in this "
       "statement"},
      {{pair}, "MATCH p = ()-[:R]->()-[:S]->() DELETE p", " | 0,3,0,2,0,0,0"},
      {{}, "OPTIONAL MATCH (n:Missing) SET n.x = 1 / 0 DELETE n RETURN n", "Null | 0,0,0,0,0,0,0"},
      {{}, "UNWIND [1, 2] AS x UNWIND [10, 20] AS y RETURN x, y",
       "Int(1), Int(10); Int(1), Int(20); Int(2), Int(10); Int(2), Int(20) | 0,0,0,0,0,0,0"},
      {{}, "UNWIND [] AS x CREATE (:Never)", " | 0,0,0,0,0,0,0"},
      // Reads between the creations of one clause see the rows created before.
      {{five}, "MATCH (n:N) CREATE (m:M {i: n.i * 10}) RETURN m.i",
       "Int(10); Int(20); Int(30); Int(40); Int(50) | 5,0,0,0,0,0,0"},
      {{}, "UNWIND [1, 2] AS i CREATE (a:A {i: i}), (b:B {j: a.i * 10}) RETURN b.j",
       "Int(10); Int(20) | 4,0,0,0,0,0,0"},
      {{}, "UNWIND [1, 2, 3] AS i CREATE (:A {i: i})-[:R]->(b:B {n: size([()-[:R]->() | 1])}) RETURN b.n",
       "Int(0); Int(1); Int(2) | 6,0,3,0,0,0,0"},
      {{"CREATE (:L1), (:L2)"}, "UNWIND [1, 2] AS x CALL db.labels() YIELD label AS l RETURN x, l",
       "Int(1), String(\"L1\"); Int(1), String(\"L2\"); Int(2), String(\"L1\"); Int(2), String(\"L2\") | "
       "0,0,0,0,0,0,0"},
      {{"CREATE (:L1), (:L2)"}, "UNWIND [1, 2] AS x CALL db.labels() RETURN x", "Int(1); Int(2) | 0,0,0,0,0,0,0"},
      // MERGE: repeated rows collapse onto the first creation.
      {{}, "UNWIND [1, 1, 2] AS x MERGE (n:K {v: x}) RETURN n.v", "Int(1); Int(1); Int(2) | 2,0,0,0,0,0,0"},
      {{}, "UNWIND [1, 1] AS x MERGE (a:M)-[r:R {w: x}]->(b:M) RETURN type(r)",
       "String(\"R\"); String(\"R\") | 2,0,1,0,0,0,0"},
      {{pair}, "MATCH (a:X), (b:Y {name: 'z'}) MERGE (a)<-[:T]-(b) WITH a MATCH (s)-[:T]->(t) RETURN s.name, t.name",
       "String(\"z\"), String(\"x\") | 0,0,1,0,0,0,0"},
      {{pair}, "MATCH (a:X) MERGE (a)-[:R]->(b) RETURN b.name", "String(\"y\") | 0,0,0,0,0,0,0"},
      {{"CREATE (:D), (:D)"}, "MERGE (d:D) ON MATCH SET d.hit = true ON CREATE SET d.new = true RETURN d.hit, d.new",
       "Bool(true), Null; Bool(true), Null | 0,0,0,0,2,0,0"},
      {{}, "UNWIND [1, 1, 1] AS x MERGE (c:C) ON CREATE SET c.n = 1 ON MATCH SET c.n = c.n + 1 RETURN c.n",
       "Int(3); Int(3); Int(3) | 1,0,0,0,3,0,0"},
      // Each row's ON CREATE runs before the next row is matched.
      {{}, "UNWIND [1, 2] AS x MERGE (n:C {k: x}) ON CREATE SET n.k = x + 1 RETURN n.k",
       "Int(2); Int(2) | 1,0,0,0,1,0,0"},
      {{}, "MERGE p = (a:P)-[:R]->(:Q) RETURN length(p)", "Int(1) | 2,0,1,0,0,0,0"},
      {{}, "MERGE (n:K {v: 1}) RETURN *", "node1 | 1,0,0,0,0,0,0"},
  };
  // In the case that sets n.k = x + 1, row x = 1 creates a node with k = 1 and changes it to 2.
  // Row x = 2 then finds that node, so one node and one property are counted.
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.statement);
    // The setup runs as separate statements, so its creations do not appear in the counters
    // compared below.
    for (const auto& setup : c.setup) ASSERT_TRUE(run(setup).has_value()) << setup;
    EXPECT_EQ(rows(c.statement), c.expected);
  }
}

// A MERGE seek on a number finds the equal number of the other type, with
// or without an index, from a literal or from a row value.
TEST_F(WriteStatements, MergeFindsEqualNumbersOfEitherType) {
  for (const bool indexed : {false, true}) {
    SetUp();
    SCOPED_TRACE(indexed);
    if (indexed) {
      ASSERT_EQ(exec("CREATE INDEX ON :K(v)"), "0,0,0,0,0,0,0");
    }
    ASSERT_EQ(exec("CREATE (:K {v: 1.0}), (:K {v: 2})"), "2,0,0,0,0,0,0");
    // The value returned is the stored one, not the one searched for: Float(1.0) shows that the
    // existing node was found.
    EXPECT_EQ(rows("MERGE (n:K {v: 1}) RETURN n.v"), "Float(1.0) | 0,0,0,0,0,0,0");
    // The float 2.0 finds the stored integer 2 and 3 finds nothing, so exactly one node is
    // created.
    EXPECT_EQ(rows("UNWIND [1, 2.0, 3] AS x MERGE (n:K {v: x}) RETURN n.v"),
              "Float(1.0); Int(2); Int(3) | 1,0,0,0,0,0,0");
  }
}

// The runtime refusals reached through values whose kind the checker cannot know.
TEST_F(WriteStatements, RuntimeRefusals) {
  // Taking element 0 of [1, n] yields 1, but its kind is known only when the statement runs, so
  // the refusal comes from the clause itself. The last case has a plain scalar instead and gets
  // the semantic error.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE (n:Z) WITH [1, n][0] AS x SET x.p = 2",
       "unbound variable: 'x' is a WITH-projected scalar, not a node/edge — SET needs a graph binding"},
      {"CREATE (n:Z) WITH [1, n][0] AS x REMOVE x.p",
       "unbound variable: 'x' is a WITH-projected scalar, not a node/edge — REMOVE needs a graph binding"},
      {"CREATE (n:Z) WITH [1, n][0] AS x SET x:L", "unbound variable: 'x' isn't a node — SET can only add labels to a node"},
      {"CREATE (n:Z) WITH [1, n][0] AS x REMOVE x:L", "unbound variable: 'x' isn't a node — REMOVE can only remove labels from a node"},
      {"CREATE (n:Z) WITH [1, n][0] AS x DELETE x",
       "type error: DELETE needs a node, relationship, or path, not a scalar/list/map"},
      {"CREATE (n:Z) WITH [1, n][0] AS x CREATE (x)-[:R]->(y)",
       "type error: 'x' is not a node — can't use it as a CREATE pattern endpoint"},
      {"UNWIND [5] AS x UNWIND x AS y RETURN y", "type error: UNWIND needs a list, got Property(Int(5))"},
      {"UNWIND [5] AS v CREATE (n:Z) SET n = v", "type error: SET n = ... needs a map, node, or relationship, got "
                                                 "Property(Int(5))"},
      {"UNWIND [5] AS v CREATE (n:Z) SET n += v", "type error: SET n = ... (+=) needs a map, node, or relationship, "
                                                  "got Property(Int(5))"},
      {"UNWIND [null] AS v MERGE (n:K {v: v})",
       "semantic error: MERGE pattern property is null — a MERGE's own {...} properties can never be null "
       "(searching for null never matches anything, but storing null is the same as not storing the property at "
       "all)"},
      {"UNWIND [null] AS v MERGE (a:K)-[:R {w: v}]->(b:K)",
       "semantic error: MERGE pattern property is null — a MERGE's own {...} properties can never be null "
       "(searching for null never matches anything, but storing null is the same as not storing the property at "
       "all)"},
      {"CREATE (n:Z) WITH n UNWIND [{k: 1}] AS v SET n.p = v",
       "type error: property 'p' can't be stored -- Lumora's node/edge properties are limited to "
       "null/bool/int/float/string/date/duration; a list/map/node/edge/path value (got Map({\"k\": "
       "Literal(Int(1))})) isn't storable"},
      {"WITH 1 AS x SET x.p = 2", "semantic error: SET property target 'x' is a scalar, not a node or relationship"},
  };
  for (const auto& [statement, error] : cases) {
    SetUp();
    SCOPED_TRACE(statement);
    EXPECT_EQ(rows(statement), error);
    // Several cases create a node before the refusal, so an empty graph shows that those creations
    // were undone too.
    EXPECT_EQ(graph(), "");
  }
}

// A statement that fails halfway leaves the store exactly as it was.
TEST_F(WriteStatements, FailedStatementsChangeNothing) {
  ASSERT_TRUE(run("CREATE INDEX ON :U(k) UNIQUE").has_value());
  // Gives node 1 the label U with k = 0 and a relationship to node 2. Nodes 2 and 3 are the N
  // nodes, with i = 1 and i = 2.
  ASSERT_TRUE(run("CREATE (:U {k: 0})-[:R]->(:N {i: 1}), (:N {i: 2})").has_value());
  const std::string before = graph();
  // The failures come after some work is done. SET n.k = 5, n:U breaks the index with the second N
  // node. In the division case node 2 gets i = 2 and divides by -1, while node 3 gets i = 3 and
  // divides by 0.
  const std::pair<std::string, std::string> cases[] = {
      {"UNWIND [1, 2, 1] AS v CREATE (:U {k: v})",
       "graph error: unique constraint violation: label \"U\" property \"k\" already has a node with this value"},
      {"MATCH (n:N) SET n.k = 5, n:U",
       "graph error: unique constraint violation: label \"U\" property \"k\" already has a node with this value"},
      {"MATCH (n) SET n.x = 1 DELETE n", "graph error: node NodeId(1) has incident edges; use detach delete"},
      {"MATCH (n:N) SET n.i = n.i + 1, n.j = 1, n.k = 1 / (n.i - 3)", "type error: division by zero"},
      {"UNWIND [1, 2, null] AS v MERGE (:V {v: v})",
       "semantic error: MERGE pattern property is null — a MERGE's own {...} properties can never be null "
       "(searching for null never matches anything, but storing null is the same as not storing the property at "
       "all)"},
  };
  for (const auto& [statement, error] : cases) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(rows(statement), error);
    // The same store serves the whole table, so the text taken before the loop must still match
    // after the last case.
    EXPECT_EQ(graph(), before);
  }
}

// One executor running statement after statement: the keys a failed
// statement created are gone with it, and their ids, issued again to other
// names, are read and written under those names.
TEST_F(WriteStatements, AnExecutorForgetsTheKeysOfAFailedStatement) {
  ASSERT_TRUE(run("CREATE (:N {i: 1})").has_value());
  // The executor lives across the statements below, unlike in run(), because the test is about
  // what it remembers between them.
  Executor executor(*store_);
  const auto execute = [&](const std::string& text) {
    return executor.execute_with_options(parse(text), ExecutionOptions{});
  };
  // Two new property names are written before the division by zero fails the statement, so both
  // have to be forgotten along with the writes.
  ASSERT_FALSE(execute("MATCH (n:N) SET n.gone1 = 1 SET n.gone2 = 2 SET n.i = n.i / 0").has_value());
  // These names are new to the store as well, so they may be given the ids that the failed
  // statement had used.
  ASSERT_TRUE(execute("MATCH (n:N) SET n.x = 10 SET n.y = 20").has_value());
  // Brings back gone1 beside x and y. A remembered id for gone1 could now point at one of their
  // values; the final text shows 3, 10 + 1 and no y.
  ASSERT_TRUE(execute("MATCH (n:N) SET n.gone1 = 3 SET n.x = n.x + 1 REMOVE n.y").has_value());
  EXPECT_EQ(graph(), "1:N{gone1=Int(3),i=Int(1),x=Int(11)}");
}

// A statement creating many nodes leaves the same nodes and index entries
// as one statement per node: labels sharing nodes, several indexes, ids in
// no order with numbers of both kinds, repeated names, missing and null
// properties, and label sets large enough to leave their inline form.
TEST_F(WriteStatements, ManyNodesInOneStatementIndexAsOnePerStatement) {
  // The stored node shares the name n3 with some of the new ones, while its id 100000 lies above
  // all of theirs and cannot break the unique index.
  const std::string setup[] = {"CREATE INDEX ON :P(id) UNIQUE", "CREATE INDEX ON :P(name)",
                               "CREATE INDEX ON :Q(name)", "CREATE (:P {id: 100000, name: 'n3'})"};
  std::vector<std::string> rows;
  for (int i = 0; i < 700; ++i) {
    // 7919 and 700 have no common factor, so the products run through 0 to 699 once each, out of
    // order: 0, 219, 438, 657, 176. A repeat would break the unique index.
    const int id = (i * 7919) % 700;
    // A fifth of the ids become floats, such as 395.5 for i = 5. The half keeps them different
    // from every integer id.
    const std::string id_text = i % 5 == 0 ? fmt::format("{}.5", id) : std::to_string(id);
    // There are at most 97 different names for 700 rows, so many nodes share an index key; one row
    // in eleven has null instead.
    const std::string name = i % 11 == 0 ? "null" : fmt::format("'n{}'", (i * 31) % 97);
    // One row in thirteen has no id key at all, so r.id is null there and the node goes without
    // that property.
    rows.push_back(i % 13 == 0 ? fmt::format("{{name: {}}}", name) : fmt::format("{{id: {}, name: {}}}", id_text, name));
  }
  const std::string create = "CREATE (:P:Q {id: r.id, name: r.name})";

  for (const std::string& statement : setup) ASSERT_TRUE(run(statement).has_value()) << statement;
  ASSERT_EQ(exec(fmt::format("UNWIND [{}] AS r {}", fmt::join(rows, ", "), create)), "700,0,0,0,0,0,0");
  // Both texts are taken now because SetUp below replaces the store.
  const std::string one_statement_graph = graph();
  const std::string one_statement_indexes = index_tables();

  SetUp();
  for (const std::string& statement : setup) ASSERT_TRUE(run(statement).has_value()) << statement;
  // The same rows in the same order, one statement each. The order matters, since the compared
  // texts contain the node ids.
  for (const std::string& row : rows) ASSERT_EQ(exec(fmt::format("WITH {} AS r {}", row, create)), "1,0,0,0,0,0,0");
  EXPECT_EQ(graph(), one_statement_graph);
  EXPECT_EQ(index_tables(), one_statement_indexes);
}

// A CREATE statement reports the failure of the first row that failed, as
// if each row's index entries went in with it, and leaves nothing behind.
TEST_F(WriteStatements, CreateReportsItsFirstFailure) {
  // The two messages differ in the property name alone, which is how a case tells which index was
  // broken.
  const std::string k_taken =
      "graph error: unique constraint violation: label \"U\" property \"k\" already has a node with this value";
  const std::string e_taken =
      "graph error: unique constraint violation: label \"U\" property \"e\" already has a node with this value";
  // Two unique indexes and a plain one, with k = 0 and e = 'z' stored on one node and k = 9.0 on
  // another, so cases can collide with stored values as well as with each other.
  for (const char* statement : {"CREATE INDEX ON :U(k) UNIQUE", "CREATE INDEX ON :U(e) UNIQUE",
                                "CREATE INDEX ON :U(n)", "CREATE (:U {k: 0, e: 'z', n: 1}), (:U {k: 9.0})"}) {
    ASSERT_TRUE(run(statement).has_value()) << statement;
  }
  const std::string before_graph = graph();
  const std::string before_indexes = index_tables();
  // In [1, 'a'], [2, 'a'], [1, 'b'] the second row repeats e before the third repeats k, so e is
  // reported; swapping the last two rows makes it k. Stored values count in the same way: 0 and 9
  // collide on k, and 'z' on e. With [7, 7] the index error comes out although the later SET would
  // divide by zero.
  const std::pair<std::string, std::string> cases[] = {
      // A repeat in row 3 comes before the division by zero of row 4.
      {"UNWIND [1, 2, 1, 0] AS v CREATE (:U {k: v, q: 1 / v})", k_taken},
      {"UNWIND [1, 2, 3, 0] AS v CREATE (:U {k: v, q: 1 / v})", "type error: division by zero"},
      // Numbers that `=` finds equal, either kind first.
      {"UNWIND [1, 1.0] AS v CREATE (:U {k: v})", k_taken},
      {"UNWIND [2.0, 3, 2] AS v CREATE (:U {k: v})", k_taken},
      {"UNWIND [0.0] AS v CREATE (:U {k: v})", k_taken},
      {"UNWIND [4, 9] AS v CREATE (:U {k: v})", k_taken},
      // Two indexes: the row that breaks one first decides which.
      {"UNWIND [[1, 'a'], [2, 'a'], [1, 'b']] AS r CREATE (:U {k: r[0], e: r[1]})", e_taken},
      {"UNWIND [[1, 'a'], [1, 'b'], [2, 'a']] AS r CREATE (:U {k: r[0], e: r[1]})", k_taken},
      // Against the node stored before, beside a repeat within the statement.
      {"UNWIND [[5, 'x'], [6, 'x'], [0, 'y']] AS r CREATE (:U {k: r[0], e: r[1]})", e_taken},
      {"UNWIND [[5, 'x'], [0, 'y'], [6, 'x']] AS r CREATE (:U {k: r[0], e: r[1]})", k_taken},
      {"UNWIND [[5, 'x'], [6, 'z'], [5, 'y']] AS r CREATE (:U {k: r[0], e: r[1]})", e_taken},
      // A later clause's failure comes after every creation.
      {"UNWIND [7, 7] AS v CREATE (u:U {k: v}) WITH u SET u.q = 1 / 0", k_taken},
      {"UNWIND [7, 8] AS v CREATE (u:U {k: v, n: v}) WITH u SET u.q = 1 / 0", "type error: division by zero"},
  };
  for (const auto& [statement, error] : cases) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(rows(statement), error);
    EXPECT_EQ(graph(), before_graph);
    // Compares the index tables too, because an entry left behind for an undone node would not
    // show in the graph text.
    EXPECT_EQ(index_tables(), before_indexes);
  }
}

}  // namespace
}  // namespace lumora_query::exec
