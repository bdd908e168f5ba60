// The statement tree's value semantics: debug text, deep copy, equality.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumora_query/ast.h"
#include "support/ast.h"

namespace lumora_query::ast {
namespace {

using R = ReturnExpr;

// The value is wrapped twice, first as a Literal alternative and then as a Lit node, and the
// return type turns that into a ReturnExpr. This is why the debug text reads Lit(Int(5)).
ReturnExpr lit_int(std::int64_t v) { return R::Lit{Literal::Int{v}}; }
ReturnExpr lit_float(double v) { return R::Lit{Literal::Float{v}}; }

TEST(AstDebugText, GoldenForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    // This owns its text because debug_text runs while the table is being built. All rows are
    // therefore rendered before the first comparison.
    std::string text;
    std::string_view expected;
  } cases[] = {
      {debug_text(Literal{Literal::Null{}}), "Null"},
      {debug_text(SortDir::Asc), "Asc"},
      {debug_text(R{R::CountStar{}}), "CountStar"},
      {debug_text(R{R::Var{"m"}}), R"(Var("m"))"},
      {debug_text(lit_int(5)), "Lit(Int(5))"},
      {debug_text(lit_int(-5)), "Lit(Int(-5))"},
      {debug_text(lit_float(1.0)), "Lit(Float(1.0))"},
      {debug_text(lit_float(0.5)), "Lit(Float(0.5))"},
      {debug_text(lit_float(1e16)), "Lit(Float(1e16))"},
      {debug_text(lit_float(1.5e-5)), "Lit(Float(1.5e-5))"},
      {debug_text(lit_float(nan)), "Lit(Float(NaN))"},
      {debug_text(lit_float(-inf)), "Lit(Float(-inf))"},
      {debug_text(R{R::Lit{Literal::String{"a\"b\\\t\n\x01"}}}), R"(Lit(String("a\"b\\\t\n\u{1}")))"},
      {debug_text(R{R::Lit{Literal::Bool{true}}}), "Lit(Bool(true))"},
      {debug_text(R{R::Lit{Literal::Param{"p"}}}), R"(Lit(Param("p")))"},
      {debug_text(R{R::Call{"count", {R::Var{"n"}}, false}}), R"(Call { name: "count", args: [Var("n")], distinct: false })"},
      {debug_text(R{R::Prop{{"n", "x"}}}), R"(Prop(PropAccess { var: "n", prop: "x" }))"},
      {debug_text(R{R::Slice{R::Var{"a"}, std::nullopt, lit_int(2)}}), R"(Slice(Var("a"), None, Some(Lit(Int(2)))))"},
      {debug_text(R{R::MapLit{{{"a", lit_int(1)}}}}), R"(MapLit([("a", Lit(Int(1)))]))"},
      {debug_text(R{R::Case{std::nullopt, {{R::Var{"a"}, lit_int(1)}}, std::nullopt}}),
       R"(Case { test: None, whens: [(Var("a"), Lit(Int(1)))], else_: None })"},
      {debug_text(R{R::Quantifier{QuantifierKind::Single, "x", R::Var{"l"}, std::nullopt}}),
       R"(Quantifier { kind: Single, var: "x", source: Var("l"), where_clause: None })"},
      {debug_text(Expr{Expr::Compare{{"n", "x"}, CompareOp::StartsWith, Literal::String{"A"}}}),
       R"(Compare(PropAccess { var: "n", prop: "x" }, StartsWith, String("A")))"},
      {debug_text(Expr{Expr::EdgeNotInSet{"r", "s"}}), R"(EdgeNotInSet { edge_var: "r", edge_set_var: "s" })"},
      {debug_text(WithExpr{WithExpr::Bare{R::Var{"x"}}}), R"(Bare(Var("x")))"},
      {debug_text(RelPattern{std::nullopt, {"T"}, {}, RelDirection::Left, HopRange{1, std::nullopt}, false, std::nullopt}),
       R"(RelPattern { var: None, rel_types: ["T"], props: [], direction: Left, hop_range: Some((1, None)), capture_path_segment: false, rel_list_var: None })"},
      {debug_text(Statement{Statement::CreateIndex{"Person", "name", true}}),
       R"(CreateIndex { label: "Person", prop: "name", unique: true })"},
      {debug_text(Statement{Statement::Explain{Statement::Commit{}}}), "Explain(Commit)"},
      {debug_text(CallYield{CallYield::Star{}}), "Star"},
      {debug_text(Tail{Tail::ReturnStar{true}}), "ReturnStar { distinct: true }"},
      {debug_text(SetItem{SetItem::MapAssign{"n", R::Var{"m"}, true}}), R"(MapAssign { var: "n", value: Var("m"), merge: true })"},
      {debug_text(QueryClause{QueryClause::Delete{{R::Var{"n"}}, true}}), R"(Delete { items: [Var("n")], detach: true })"},
  };
  // No label is streamed, since a mismatch already prints both strings and they identify the row.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(AstValues, EqualityIsStructuralAndIeeeForFloats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN differs from itself, so a tree that contains one does not equal its own copy. Code that
  // compares trees to detect a change has to allow for that.
  EXPECT_NE(lit_float(nan), lit_float(nan));
  // The two zeros compare equal although their sign bits differ, so equality is not a bitwise
  // test.
  EXPECT_EQ(lit_float(0.0), lit_float(-0.0));
  // Different literal kinds are unequal whatever their numeric value; no conversion takes place
  // between Int and Float.
  EXPECT_NE(lit_int(1), lit_float(1.0));
  // The two trees are built separately, so they can only be equal if the operands are compared by
  // content and not by address.
  EXPECT_EQ(R(R::Arith{R::Var{"a"}, ArithOp::Add, lit_int(1)}), R(R::Arith{R::Var{"a"}, ArithOp::Add, lit_int(1)}));
  // Only the operator differs here, which shows that it takes part in the comparison as well as
  // the operands.
  EXPECT_NE(R(R::Arith{R::Var{"a"}, ArithOp::Add, lit_int(1)}), R(R::Arith{R::Var{"a"}, ArithOp::Sub, lit_int(1)}));
  EXPECT_NE(R(R::Var{"a"}), R(R::Var{"A"}));
}

TEST(AstValues, CopiesAreDeepIncludingSubqueries) {
  // EXISTS places a whole statement inside a predicate, which gives the copy a nested tree to
  // duplicate.
  auto parsed = parse_antlr("MATCH (n) WHERE EXISTS { MATCH (n)-->(m) RETURN m } RETURN n.x + 1 AS y");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  const Statement original = *parsed;
  Statement copy = original;
  // Equality is checked before the change, so the later inequality can only come from the change
  // itself.
  EXPECT_EQ(copy, original);
  // Change the copy deep inside the subquery: the original must not move.
  auto& where = *copy.as<Statement::Match>()->clauses[0].as<QueryClause::Match>()->part.where_clause;
  // The nested statement is reached through a handle. If copying duplicated only that handle, copy
  // and original would share this statement.
  auto& inner = *where.as<Expr::ExistsSubquery>()->statement;
  // The start node of the inner pattern is renamed from n to "changed", and nothing else in the
  // copy is touched.
  inner.as<Statement::Match>()->clauses[0].as<QueryClause::Match>()->part.pattern.start.var = "changed";
  // With a shared subquery both sides would have changed together, and this check would fail.
  EXPECT_NE(copy, original);
  // The original is compared with the parsed value it came from, which has not been modified
  // since.
  EXPECT_EQ(debug_text(original), debug_text(*parsed));
  // Assigning a subtree of a value into that value itself.
  ReturnExpr e = R::Neg{ReturnExpr{R::Neg{R::Var{"x"}}}};
  // The source lives inside the destination: e is Neg(Neg(Var("x"))) and receives its own operand.
  // Assignment must secure the operand before it releases the old tree, or it would read destroyed
  // nodes.
  e = *e.as<R::Neg>()->operand;
  EXPECT_EQ(debug_text(e), R"(Neg(Var("x")))");
}

}  // namespace
}  // namespace lumora_query::ast
