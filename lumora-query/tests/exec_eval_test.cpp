// Expression evaluation over hand-built working rows on an in-memory store:
// each case is an expression, the row it runs over, and the value's debug
// form or the exact error text.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "exec/run/executor_core.h"
#include "exec/project/projected_eval.h"
#include "lumora_query/parse_antlr.h"
#include "support/memory_store.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using lumora_graph::PropertyList;
using lumora_graph::PropertyMap;

// The expression of `RETURN <text>`.
ast::ReturnExpr parse_expr(const std::string& text) {
  // The parser takes whole statements, so the text is wrapped in a RETURN. A lone RETURN comes
  // back as a Match statement whose tail is the Return, hence the two std::get calls, which throw
  // if the shape is anything else. The first item's expression is copied out before the parsed
  // statement goes out of scope; a text with a comma at top level would make several items, and
  // the rest would be dropped.
  auto statement = parse_antlr("RETURN " + text);
  // A syntax error in a table entry throws, which ends the running test at that entry instead of
  // being compared with the expected text.
  if (!statement) throw std::runtime_error(statement.error().message());
  const auto& ret = std::get<ast::Tail::Return>(std::get<ast::Statement::Match>(statement->node).tail->node);
  return ret.items.front().expr;
}

// One text serves nodes and relationships, and it names neither the variable nor the id. It is
// defined ahead of kCases because namespace-scope objects of one source file are initialised from
// top to bottom and the table copies it.
const std::string kGone =
    "unbound variable: refers to a node/relationship that no longer exists — it was deleted earlier in this "
    "statement";
// A value's debug form and an error's message share the one `expected` column, because the tests
// below turn either outcome into a string before comparing. The wrapper around a value is part of
// the check: `1 IN [1, 2]` gives Literal(Bool(true)), but `n.age + 1` gives Property(Int(6)).
struct Case {
  std::string expr;
  std::string expected;
};
// Expressions and what they give over the fixture row; the projected-row
// evaluator gives the same for every case that does not name an entity the
// statement deleted (`gone`, `dr`).
const Case kCases[] = {
    // Logic: both operands always evaluated; three-valued results.
    {"false AND 5", "type error: expected a boolean, got Literal(Int(5))"},
    {"1 AND true", "type error: expected a boolean, got Literal(Int(1))"},
    {"true OR 1 / 0 = 1", "type error: division by zero"},
    {"false AND null", "Literal(Bool(false))"},
    {"true AND null", "Null"},
    {"true OR null", "Literal(Bool(true))"},
    {"null XOR true", "Null"},
    {"true XOR false", "Literal(Bool(true))"},
    {"NOT null", "Null"},
    {"NOT n.flag", "Literal(Bool(false))"},
    // CASE: lazy, stored and computed booleans alike, two-valued equality with a test.
    {"CASE WHEN n.flag THEN 1 ELSE 0 END", "Literal(Int(1))"},
    {"CASE WHEN n.flag = true THEN 1 ELSE 0 END", "Literal(Int(1))"},
    {"CASE WHEN n.s THEN 1 ELSE 0 END", "Literal(Int(0))"},
    {"CASE null WHEN null THEN 'x' END", "Literal(String(\"x\"))"},
    {"CASE 2 WHEN 1 THEN 'a' END", "Null"},
    {"CASE WHEN false THEN 5 AND true ELSE 2 END", "Literal(Int(2))"},
    // Comprehensions: unknown drops an element; the loop variable hides the outer one.
    {"[x IN [1, null, 3] WHERE x > 1 | x * 10]", "List([Property(Int(30))])"},
    {"[x IN [2, 3] | x]", "List([Property(Int(2)), Property(Int(3))])"},
    {"[y IN null | y]", "Null"},
    {"[y IN n.age | y]", "type error: list comprehension source must be a list, got Property(Int(5))"},
    {"[y IN [1] WHERE 5 | y]", "type error: expected a boolean, got Literal(Int(5))"},
    // A range() source is walked without its list: the same elements, checks and errors.
    {"[x IN range(1, 7, 3) WHERE x > 1 | x * 10]", "List([Property(Int(40)), Property(Int(70))])"},
    {"[x IN range(3, 1) | x]", "List([])"},
    {"[x IN range(1, 5, 0) | x]", "type error: range()'s step can't be 0"},
    {"[x IN range(1, null) | x]", "type error: range()'s end must be an integer, got Null"},
    {"[x IN range(0, 20000000000) | x]",
     "query resource limit exceeded: range() would produce 20000000001 values, more than 10000000"},
    {"any(x IN range(1, 3) WHERE x = 2)", "Literal(Bool(true))"},
    {"none(x IN range(n.age, 1, -1) WHERE x > 5)", "Literal(Bool(true))"},
    {"[q IN [p] | q]", "List([Path([Node(Node { id: NodeId(1), labels: [\"Person\"], props: {\"age\": Int(5), "
                       "\"flag\": Bool(true), \"name\": String(\"Ann\"), \"s\": String(\"str\"), \"tags\": "
                       "List([Int(1), List([Int(2), Int(3)])])} }), Edge(Edge { id: EdgeId(1), label: "
                       "\"KNOWS\", src: NodeId(1), dst: NodeId(2), props: {\"since\": Int(2020)} }), "
                       "Node(Node { id: NodeId(2), labels: [\"Person\", \"Admin\"], props: {\"name\": "
                       "String(\"Bob\")} })])])"},
    // Maps, lists, arithmetic, comparison, IN.
    {"{a: 1, a: 2}", "Map({\"a\": Literal(Int(2))})"},
    {"{a: 1}.a", "Literal(Int(1))"},
    {"[1, 'a', null]", "List([Literal(Int(1)), Literal(String(\"a\")), Null])"},
    {"n.age + 1", "Property(Int(6))"},
    {"-n.age", "Property(Int(-5))"},
    {"n.age >= 5", "Literal(Bool(true))"},
    {"n.age < null", "Null"},
    {"1 IN [1, 2]", "Literal(Bool(true))"},
    {"3 IN [1, null]", "Null"},
    {"1 IN 5", "type error: IN requires a list on the right-hand side, got Literal(Int(5))"},
    // IN a list of literals: each kind against each literal, numbers exactly.
    {"n.age IN [1, 5.0]", "Literal(Bool(true))"},
    {"n.name IN ['Bob', null]", "Null"},
    {"n.name IN [null, 'Ann']", "Literal(Bool(true))"},
    {"n.flag IN [1, 'true', true]", "Literal(Bool(true))"},
    {"n.flag IN [false, 1.0]", "Literal(Bool(false))"},
    {"9007199254740993 IN [9007199254740992.0]", "Literal(Bool(false))"},
    {"n.tags IN [1, 2]", "Literal(Bool(false))"},
    {"mp IN [1]", "Literal(Bool(false))"},
    {"n IN ['Ann']", "Literal(Bool(false))"},
    {"d IN ['2024-05-01', 2024]", "Literal(Bool(false))"},
    {"z IN [1]", "Null"},
    {"z IN []", "Literal(Bool(false))"},
    {"nope IN [1]", "unbound variable: nope"},
    {"n.missing IS NULL", "Literal(Bool(true))"},
    {"n.age IS NOT NULL", "Literal(Bool(true))"},
    // Variables and properties by binding kind.
    {"nope", "unbound variable: nope"},
    {"nope.k", "unbound variable: nope"},
    {"x", "Property(Int(5))"},
    {"z", "Null"},
    {"n.name", "Property(String(\"Ann\"))"},
    {"n.missing", "Null"},
    {"n.tags", "List([Property(Int(1)), List([Property(Int(2)), Property(Int(3))])])"},
    {"r.since", "Property(Int(2020))"},
    {"r.nothing", "Null"},
    {"mp.a", "Property(Int(1))"},
    {"mp.b", "Null"},
    {"z.k", "Null"},
    {"d.year", "Property(Int(2024))"},
    {"d.nosuch", "Null"},
    {"x.k",
     "type error: 'x' can't have properties accessed on it -- property access requires a node, relationship, "
     "map, or temporal value"},
    {"l.k",
     "type error: 'l' can't have properties accessed on it -- property access requires a node, relationship, "
     "map, or temporal value, not a list"},
    {"p.k", "type error: 'p' is a path — property access requires a node, relationship, or map"},
    {"gone", kGone},
    {"gone.name", kGone},
    {"gone:Person", kGone},
    {"dr", kGone},
    {"dr.since", kGone},
    // Label tests.
    {"n:Person", "Literal(Bool(true))"},
    {"m:Person:Admin", "Literal(Bool(true))"},
    {"n:Admin", "Literal(Bool(false))"},
    {"r:KNOWS", "Literal(Bool(true))"},
    {"r:LIKES", "Literal(Bool(false))"},
    {"r:KNOWS:LIKES", "Literal(Bool(false))"},
    {"z:Person", "Null"},
    {"x:Person", "type error: 'x' isn't a node or relationship — (n:Label) needs one, got Value(Int(5))"},
    {"l:Person",
     "type error: 'l' isn't a node or relationship — (n:Label) needs one, got List([Property(Int(1)), "
     "Property(Int(2))])"},
    // type(), startNode(), endNode().
    {"type(r)", "Property(String(\"KNOWS\"))"},
    {"type(z)", "Null"},
    {"type(dr)", "Property(String(\"GONE\"))"},
    {"type(n.age)", "type error: type() expects a relationship, got Property(Int(5))"},
    {"startNode(z)", "Null"},
    {"endNode(1)", "type error: endnode() expects a relationship, got Literal(Int(1))"},
    {"endNode(r).name", "Property(String(\"Bob\"))"},
    // Built-in functions share one statement clock; indexing, slicing, quantifiers.
    {"datetime() = datetime()", "Literal(Bool(true))"},
    {"[10, 20, 30][1]", "Literal(Int(20))"},
    {"size([1, 2, 3][1..])", "Property(Int(2))"},
    {"all(x IN [true, 5])", "Literal(Bool(false))"},
    {"any(x IN n.missing WHERE x)", "Null"},
    {"any(x IN [1, 2] WHERE x > 1)", "Literal(Bool(true))"},
    // Forms that belong elsewhere.
    {"count(n)", "semantic error: aggregate function 'count' can only be used as a return item's top-level "
                 "expression"},
    {"Sum(n.age)", "semantic error: aggregate function 'Sum' can only be used as a return item's top-level "
                   "expression"},
    {"count(*)", "semantic error: count(*) can only be used as a return item's top-level expression"},
};

// Holds a store of two nodes and one relationship, and a row with a variable for each kind of
// binding the table tries. gtest makes a new object for each test and runs SetUp on it, so a test
// may change the store or the row without effect on the others.
class ExecEval : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper opens the store into store_ and hands back the transaction the graph is written
    // in. If that fails, the ASSERT leaves SetUp and gtest skips the test body, so no test runs on
    // an empty optional.
    auto txn = testing::open_memory_store(store_);
    ASSERT_TRUE(txn.has_value());
    // The properties are given in one order and printed in another: the `[q IN [p] | q]` case
    // expects age, flag, name, s, tags. `tags` nests a list in a list, so `n.tags` shows that the
    // inner elements are wrapped as well.
    PropertyMap ann{{"name", PropertyValue("Ann")},
                    {"age", PropertyValue(5)},
                    {"flag", PropertyValue(true)},
                    {"s", PropertyValue("str")},
                    {"tags", PropertyValue(PropertyList{PropertyValue(1), PropertyValue(PropertyList{
                                                                              PropertyValue(2), PropertyValue(3)})})}};
    // The order of creation matters. The table spells out NodeId(1) for Ann, NodeId(2) for Bob and
    // EdgeId(1) for the relationship, so a node created ahead of these would put the ids in the
    // expected texts out of step.
    ann_ = *GraphStore::create_node_in_txn(*txn, {"Person"}, ann);
    bob_ = *GraphStore::create_node_in_txn(*txn, {"Person", "Admin"}, {{"name", PropertyValue("Bob")}});
    knows_ = *GraphStore::create_edge_in_txn(*txn, "KNOWS", ann_, bob_, {{"since", PropertyValue(2020)}});
    // The tests read through transactions of their own, opened later, so the graph has to be
    // committed first.
    ASSERT_TRUE(GraphStore::commit(std::move(*txn)).has_value());

    // Entity variables hold ids, not loaded entities: `n` is just Ann's id, so a property such as
    // `n.name` has to be looked up through the transaction given to the evaluator.
    row_["n"] = Binding{Binding::Node{ann_}};
    row_["m"] = Binding{Binding::Node{bob_}};
    row_["r"] = Binding{Binding::Edge{knows_}};
    row_["x"] = Binding{Binding::Stored{PropertyValue(5)}};
    // A null binding is still a bound name: `z` and `z.k` both give Null, whereas the unknown name
    // `nope` is an error.
    row_["z"] = Binding::null();
    row_["l"] = Binding{Binding::List{ValueList{Value(PropertyValue(1)), Value(PropertyValue(2))}}};
    row_["mp"] = Binding{Binding::Map{ValueMap{{"a", Value(PropertyValue(1))}}}};
    // The date is a count of days from 1970-01-01. 2024-01-01 is day 19723, and the 121 days of
    // January to April (31 + 29 + 31 + 30) lead to day 19844. `d.year` reads 2024 from it.
    row_["d"] = Binding{Binding::Stored{PropertyValue(lumora_graph::Date{19844})}};  // 2024-05-01
    row_["p"] = Binding{Binding::Path{{PathBinding{PathBinding::Node{ann_}}, PathBinding{PathBinding::Edge{knows_}},
                                       PathBinding{PathBinding::Node{bob_}}}}};
    // The store has two nodes and one relationship, so neither 999 nor 777 is found in it, just as
    // an entity deleted by the statement would not be. These ids must stay clear of the ones the
    // store hands out.
    row_["gone"] = Binding{Binding::Node{999}};
    row_["dr"] = Binding{Binding::Edge{777}};
  }

  // The value's debug form, or the error's message.
  std::string eval(const std::string& text) {
    // Each call opens its own read transaction and core, so a case leaves no evaluator state
    // behind for the next; the store, the options and row_ are what the calls share.
    auto txn = store_->begin_read();
    EXPECT_TRUE(txn.has_value());
    ExecutorCore core(*store_);
    // The statement is begun before anything is evaluated, because its functions share one clock:
    // `datetime() = datetime()` is true only if both sides read the same instant.
    core.begin_statement(true);
    ExecutionGuard guard(options_, std::nullopt);
    // A deleted relationship's type stays known to the statement. Recording 777 as GONE ahead of
    // the evaluation lets `type(dr)` answer "GONE", while `dr` and `dr.since` still give the error
    // for an entity that no longer exists.
    guard.record_deleted_edge_type(777, "GONE");
    auto value = core.eval().eval_return_expr(*txn, parse_expr(text), row_, guard);
    return value ? value->debug_text() : value.error().message();
  }

  // Empty until SetUp opens the store into it. eval() and the tests dereference it without a
  // check, relying on SetUp's ASSERT.
  std::optional<GraphStore> store_;
  ExecutionOptions options_;
  lumora_graph::NodeId ann_ = 0, bob_ = 0;
  lumora_graph::EdgeId knows_ = 0;
  Row row_;
};

TEST_F(ExecEval, ExpressionTable) {
  // EXPECT lets the loop go on after a mismatch, so one run reports all the cases that differ,
  // each with its expression.
  for (const Case& c : kCases) {
    EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
  }
}

// The projected-row evaluator applies the same rules with the same texts to
// the row's values (entities loaded once, as projection leaves them).
TEST_F(ExecEval, ProjectedRowsFollowTheSameRules) {
  auto txn = store_->begin_read();
  ASSERT_TRUE(txn.has_value());
  ExecutorCore core(*store_);
  core.begin_statement(true);
  ProjectedRow projected;
  // Projection hands on values in place of ids, so each binding is turned into a value through the
  // read transaction. `gone` and `dr` stand for entities that are not in the store and are left
  // out; to this row they are unknown names, as the last case of `own` expects.
  for (const auto& [name, binding] : row_) {
    if (name == "gone" || name == "dr") continue;
    auto value = core.nodes().binding_to_value(*txn, binding);
    ASSERT_TRUE(value.has_value()) << name;
    projected.emplace(name, std::move(*value));
  }
  for (const Case& c : kCases) {
    // The test is on substrings, so a new case whose text merely contains `dr` or `gone`, in a
    // string or a longer name, is left out here too.
    if (c.expr.find("gone") != std::string::npos || c.expr.find("dr") != std::string::npos) continue;
    // No guard is passed to this evaluator, yet the case on the size limit of range() must give
    // the very text that eval() gives with one.
    auto value = eval_projected_expr(core.statement(), core.nodes(), *txn, parse_expr(c.expr), projected);
    EXPECT_EQ(value ? value->debug_text() : value.error().message(), c.expected) << c.expr;
  }
  struct Own {
    std::string expr, expected;
  };
  // Cases tried on the projected evaluator alone. The pattern forms and the aggregate are refused
  // with a semantic error that says where they may stand, and `gone` reads as unbound because the
  // row above was built without it.
  const Own own[] = {
      {"[(n)-->(m) | m]",
       "semantic error: a pattern comprehension can only be used in RETURN/WITH position, or as an ORDER BY key "
       "that repeats one of their items verbatim"},
      {"(n)-->(m)", "semantic error: a pattern predicate (`(n)-->()` etc) can only be used inside WHERE"},
      {"collect(x)", "semantic error: aggregate function 'collect' can only be used as a return item's top-level "
                     "expression"},
      {"gone", "unbound variable: gone"},
  };
  for (const Own& c : own) {
    auto value = eval_projected_expr(core.statement(), core.nodes(), *txn, parse_expr(c.expr), projected);
    EXPECT_EQ(value ? value->debug_text() : value.error().message(), c.expected) << c.expr;
  }
}

// One instant per statement, in either evaluator.
TEST_F(ExecEval, ProjectedRowsReadTheStatementClock) {
  auto txn = store_->begin_read();
  ASSERT_TRUE(txn.has_value());
  ExecutorCore core(*store_);
  core.begin_statement(true);
  ExecutionGuard guard(options_, std::nullopt);
  // The expression reads no variable, so an empty row will do. toString() turns the instant into
  // text, and the three results can then be compared digit by digit.
  auto first = eval_projected_expr(core.statement(), core.nodes(), *txn, parse_expr("toString(localdatetime())"), ProjectedRow{});
  ASSERT_TRUE(first.has_value());
  // Without the pause, two separate clock readings could fall in the same instant and pass for
  // one. Two milliseconds are enough to tell them apart where the text shows at least
  // milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto second = eval_projected_expr(core.statement(), core.nodes(), *txn, parse_expr("toString(localdatetime())"), ProjectedRow{});
  // The third reading goes through the other evaluator but the same core, under the same
  // begin_statement(), so it has to see the instant the first one saw.
  auto third = core.eval().eval_return_expr(*txn, parse_expr("toString(localdatetime())"), Row{}, guard);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(first->debug_text(), second->debug_text());
  EXPECT_EQ(first->debug_text(), third->debug_text());
}

TEST_F(ExecEval, ComprehensionLeavesTheOuterRowUnchanged) {
  // `x` is 5 in the row and also the name of the loop variable. The comprehension must take 2 and
  // 3 from its list, and the second call, given the same row_, must find 5 again; a loop that
  // bound its variable in the caller's row would leave 3 there.
  EXPECT_EQ(eval("[x IN [2, 3] | x]"), "List([Property(Int(2)), Property(Int(3))])");
  EXPECT_EQ(eval("x"), "Property(Int(5))");
}

TEST_F(ExecEval, BindingDebugForms) {
  // A binding's debug form shows entity ids alone, since debug_text() is given no transaction to
  // read labels or properties with. Stored scalars and null share the Value(...) wrapper, which
  // BindingsCopyAndMoveAcrossKinds uses to tell the kinds apart.
  EXPECT_EQ(debug_text(row_["n"]), "Node(NodeId(1))");
  EXPECT_EQ(debug_text(row_["r"]), "Edge(EdgeId(1))");
  EXPECT_EQ(debug_text(row_["x"]), "Value(Int(5))");
  EXPECT_EQ(debug_text(row_["z"]), "Value(Null)");
  EXPECT_EQ(debug_text(row_["p"]), "Path([Node(NodeId(1)), Edge(EdgeId(1)), Node(NodeId(2))])");
}

TEST_F(ExecEval, ItemBindingCopiesVariablesAndRestoresComputedEntities) {
  auto txn = store_->begin_read();
  ASSERT_TRUE(txn.has_value());
  ExecutorCore core(*store_);
  core.begin_statement(true);
  ExecutionGuard guard(options_, std::nullopt);
  // A bare variable is copied without reading the store, a deleted one too.
  auto gone = core.eval().item_binding(*txn, parse_expr("gone"), row_, guard);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(debug_text(*gone), "Node(NodeId(999))");
  // The CASE makes this a computed expression, not a bare variable. The result still has to come
  // back as a binding of ids: its debug form equals that of row_["p"], with no labels or
  // properties in it.
  auto path = core.eval().item_binding(*txn, parse_expr("CASE WHEN true THEN p END"), row_, guard);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(debug_text(*path), debug_text(row_["p"]));
  // A computed map is bound with values as its entries: n.age has been read by then, so the entry
  // is Property(Int(5)).
  auto map = core.eval().item_binding(*txn, parse_expr("{a: n.age}"), row_, guard);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(debug_text(*map), "Map({\"a\": Property(Int(5))})");
  // Copying a variable still needs it to be bound. The unknown name is an error here as it is in
  // evaluation, not a null binding.
  auto missing = core.eval().item_binding(*txn, parse_expr("nope"), row_, guard);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "unbound variable: nope");
}

// A binding holds scalars in place and other values in a block of its own:
// every copy and move between any two kinds leaves both sides reading right.
TEST(WorkingRow, BindingsCopyAndMoveAcrossKinds) {
  // Each entry pairs a binding with its debug form, and that text is then the check after each
  // copy or move. Eleven entries give 121 ordered pairs below, those of a binding with its own
  // kind included.
  const std::vector<std::pair<Binding, std::string>> cases = {
      {Binding::null(), "Value(Null)"},
      {Binding{Binding::Node{7}}, "Node(NodeId(7))"},
      {Binding{Binding::Edge{8}}, "Edge(EdgeId(8))"},
      {Binding{Binding::Stored{PropertyValue(true)}}, "Value(Bool(true))"},
      {Binding{Binding::Stored{PropertyValue(-3)}}, "Value(Int(-3))"},
      {Binding{Binding::Stored{PropertyValue(2.5)}}, "Value(Float(2.5))"},
      {Binding{Binding::Stored{PropertyValue("a text too long to be kept in place")}},
       "Value(String(\"a text too long to be kept in place\"))"},
      {Binding{Binding::Stored{PropertyValue(lumora_graph::PropertyList{PropertyValue(1)})}}, "Value(List([Int(1)]))"},
      {Binding{Binding::List{ValueList{Value(PropertyValue(1))}}}, "List([Property(Int(1))])"},
      {Binding{Binding::Map{ValueMap{{"k", Value(PropertyValue(2))}}}}, "Map({\"k\": Property(Int(2))})"},
      {Binding{Binding::Path{{PathBinding{PathBinding::Node{1}}}}}, "Path([Node(NodeId(1))])"},
  };
  for (const auto& [from, from_text] : cases) {
    ASSERT_EQ(debug_text(from), from_text);
    PropertyValue scratch;
    // stored_if() must give a value for exactly the kinds that print as Value(...), null among
    // them, and a null pointer for the others. A Stored list therefore counts, while a
    // Binding::List does not. `scratch` is declared ahead of the pointer and outlives it.
    const PropertyValue* stored = from.stored_if(scratch);
    EXPECT_EQ(stored != nullptr, from_text.starts_with("Value(")) << from_text;
    if (stored != nullptr) {
      EXPECT_EQ(debug_text(Binding{Binding::Stored{*stored}}), from_text);
    }
    EXPECT_EQ(from.is_null(), from_text == "Value(Null)");
    for (const auto& [to, to_text] : cases) {
      // `copied` starts out as `to`, so the assignment has to let go of what it held before: a
      // block replaced by a scalar, a scalar by a block, or one block by another.
      Binding copied = to;
      copied = from;
      EXPECT_EQ(debug_text(copied), from_text);
      Binding moved = to;
      // The move is made from a copy, because the table entries are const and are read again by
      // later pairs.
      Binding source = from;
      moved = std::move(source);
      EXPECT_EQ(debug_text(moved), from_text);
      source = copied;  // a moved-from binding takes a value again
      EXPECT_EQ(debug_text(source), from_text);
      Binding constructed(std::move(moved));
      EXPECT_EQ(debug_text(constructed), from_text);
      // Assigning a binding to itself must keep its value. An operator that released its old block
      // before taking the new one would lose it here.
      copied = static_cast<const Binding&>(copied);
      EXPECT_EQ(debug_text(copied), from_text) << "after " << to_text;
    }
    // Copies may share one block: each reads right until the last is gone,
    // whichever order they go in (the sanitizer build sees a block freed early).
    std::vector<Binding> copies(4, from);
    // With four copies replaced in the order 2, 0, 3, the sharers shrink from four to copy 1
    // alone, which must still read right after the third replacement. `replaced` tells which text
    // each slot should show after each step.
    std::vector<bool> replaced(copies.size(), false);
    for (const std::size_t gone : {2, 0, 3}) {
      copies[gone] = Binding{Binding::Node{1}};
      replaced[gone] = true;
      for (std::size_t k = 0; k < copies.size(); ++k) {
        EXPECT_EQ(debug_text(copies[k]), replaced[k] ? "Node(NodeId(1))" : from_text);
      }
    }
  }
}

// What a row should read as: its (name, value) pairs in binding order.
using Model = std::vector<std::pair<std::string, std::int64_t>>;

// Values of every kind a binding holds in place or in a block of its own.
Binding binding_of(std::int64_t v) {
  // The number goes into whatever is built, so a stale value shows up in the debug text. For
  // example 12 gives an integer, 13 a long string ending in 13, 14 a list, 15 a node, 16 a path
  // and 17 the double 8.5. In C++ the remainder of -1 is -1, which falls to the default and gives
  // -0.5.
  switch (v % 6) {
    case 0: return Binding{Binding::Stored{PropertyValue(v)}};
    case 1: return Binding{Binding::Stored{PropertyValue("a text longer than any in-place string " + std::to_string(v))}};
    case 2: return Binding{Binding::List{ValueList{Value(PropertyValue(v)), Value(PropertyValue("x"))}}};
    case 3: return Binding{Binding::Node{static_cast<NodeId>(v)}};
    case 4: return Binding{Binding::Path{{PathBinding{PathBinding::Node{1}}, PathBinding{PathBinding::Edge{static_cast<EdgeId>(v)}}}}};
    default: return Binding{Binding::Stored{PropertyValue(static_cast<double>(v) / 2)}};
  }
}

Model::iterator model_find(Model& m, const std::string& name) {
  // A plain linear search that returns end() for a name the model does not hold, which
  // model_assign() takes as the sign to append.
  return std::find_if(m.begin(), m.end(), [&](const auto& e) { return e.first == name; });
}

// The model of Row::insert_or_assign: a bound name keeps its place.
void model_assign(Model& m, const std::string& name, std::int64_t value) {
  // The place is kept because check() compares order as well as values. Binding b again in (a, b,
  // c) leaves it second; a new name goes to the end.
  if (auto it = model_find(m, name); it != m.end()) {
    it->second = value;
  } else {
    m.emplace_back(name, value);
  }
}

// Rows share their name lists; whatever order rows are copied, bound, erased
// and cleared in, each must read as a plain list of its own (name, value)
// pairs. Names bound at one place of a shared list go past the lists it keeps.
TEST(WorkingRow, SharedNamesReadAsEachRowsOwnList) {
  // Twenty names in all once the loop below has run. The first four are the ones that most steps
  // choose from, so their position in this list matters.
  std::vector<std::string> names = {"a", "b", "c", "__anon0", "bb", "a_name_longer_than_sixteen"};
  for (int i = 0; i < 14; ++i) names.push_back("v" + std::to_string(i));
  constexpr std::size_t kRows = 10;
  std::vector<Row> rows(kRows);
  std::vector<Model> models(kRows);
  // A fixed seed, with remainders in place of a standard distribution, gives the same steps on any
  // platform: the standard fixes what mt19937 yields, but not how its distributions use it. A
  // failing step can thus be reached again.
  std::mt19937 random(43);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Compares one row with its model by size, then by order and value, then by lookup. The size
  // comes first because the loop indexes the model by position. An ASSERT in a lambda leaves just
  // the lambda, so later steps still run after a failed check.
  auto check = [&](std::size_t r, int step) {
    const Row& row = rows[r];
    const Model& model = models[r];
    ASSERT_EQ(row.size(), model.size()) << "row " << r << " step " << step;
    std::size_t i = 0;
    for (const auto& [name, binding] : row) {
      ASSERT_EQ(name, model[i].first) << "row " << r << " step " << step;
      ASSERT_EQ(debug_text(binding), debug_text(binding_of(model[i].second)));
      ++i;
    }
    // Lookup is checked apart from iteration, and for absent names too: a row that shares its name
    // list must not find a name that another row added to it.
    for (const auto& name : names) {
      const auto it = row.find(name);
      const bool held = std::any_of(model.begin(), model.end(), [&](const auto& e) { return e.first == name; });
      ASSERT_EQ(it != row.end(), held) << name << " row " << r << " step " << step;
    }
  };
  for (int step = 0; step < 20000; ++step) {
    const std::size_t r = pick(kRows);
    const std::size_t from = pick(kRows);
    // Most rows grow from a few seeds, as a statement's do; a long tail of
    // names goes past the kept lists.
    const std::string& name = names[random() % 4 == 0 ? pick(names.size()) : pick(4)];
    // The step number is the value, so no two steps introduce the same one and a value that leaked
    // in from another row can be told apart.
    const auto value = static_cast<std::int64_t>(step);
    switch (pick(9)) {
      // `r` and `from` are picked separately, so about one time in ten this is a self-assignment.
      case 0:
        rows[r] = rows[from];
        models[r] = models[from];
        break;
      case 1: {
        Row copy(rows[from]);
        rows[r] = std::move(copy);
        models[r] = models[from];
        break;
      }
      case 2:
      case 3:
        rows[r].insert_or_assign(name, binding_of(value));
        model_assign(models[r], name, value);
        break;
      // Unlike insert_or_assign, try_emplace leaves a bound name with its old value, so the model
      // appends only when the name is absent.
      case 4:
        rows[r].try_emplace(name, binding_of(value));
        if (model_find(models[r], name) == models[r].end()) models[r].emplace_back(name, value);
        break;
      case 5:
        rows[r].erase(name);
        if (auto it = model_find(models[r], name); it != models[r].end()) models[r].erase(it);
        break;
      // Erasing through an iterator needs a successful find first. As long as the checks have
      // passed, the model holds the name whenever the row does.
      case 6:
        if (auto it = rows[r].find(name); it != rows[r].end()) {
          rows[r].erase(it);
          models[r].erase(model_find(models[r], name));
        }
        break;
      case 7:
        // A ninth of the steps come here and an eighth of those clear the row, about one step in
        // 72, which leaves rows time to grow in between.
        if (random() % 8 == 0) {
          rows[r].clear();
          models[r].clear();
        }
        break;
      default:
        // Names read from one row while another row of the same list binds them.
        if (r != from) {
          // Names and bindings are read by reference from one row while the other grows, so growth
          // must not disturb iteration over a row that shares the list. The test above keeps a row
          // from being changed while it is itself iterated.
          for (const auto& [n, b] : rows[from]) rows[r].insert_or_assign(n, b);
          for (const auto& [n, v] : models[from]) model_assign(models[r], n, v);
        }
    }
    check(r, step);
    // The changed row is checked at each step. This pass over all ten rows, at steps 0, 997, 1994
    // and so on up to 19940, finds a change that spread to a row the step did not touch.
    if (step % 997 == 0) {
      for (std::size_t k = 0; k < kRows; ++k) check(k, step);
    }
  }
}

// Names of one length that differ in one letter, at each place and for
// lengths around the widths names are compared in, are different variables.
TEST(WorkingRow, NamesDifferingInOneLetterAreApart) {
  // For length 3 the row gets xxx, yxx, xyx and xxy, four names in all.
  for (const std::size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 25}) {
    const std::string base(length, 'x');
    Row row;
    // The base gets -0.5, by binding_of()'s default case. The changed names get values built from
    // 0 upwards, none of which reads as -0.5, so the base can't be mistaken for one of them.
    row.insert_or_assign(base, binding_of(-1));
    const auto changed = [&](std::size_t at) {
      std::string name = base;
      name[at] = 'y';
      return name;
    };
    for (std::size_t at = 0; at < length; ++at) row.insert_or_assign(changed(at), binding_of(std::int64_t(at)));
    // If two names were taken for one, the later binding would replace the earlier and the size
    // would fall below length + 1.
    ASSERT_EQ(row.size(), length + 1) << length;
    EXPECT_EQ(debug_text(row.at(base)), debug_text(binding_of(-1))) << length;
    for (std::size_t at = 0; at < length; ++at) {
      EXPECT_EQ(debug_text(row.at(changed(at))), debug_text(binding_of(std::int64_t(at)))) << length << " " << at;
    }
    // Neither name was bound: the first has the whole base as its prefix, and the second has the
    // base's length but differs from it in each letter.
    EXPECT_FALSE(row.contains(base + "x")) << length;
    EXPECT_FALSE(row.contains(std::string(length, 'z'))) << length;
  }
}

}  // namespace
}  // namespace lumora_query::exec
