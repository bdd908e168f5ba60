// Literal parsing and the conversion of expressions into predicate forms.

#include <gtest/gtest.h>

#include "ast/expression_forms.h"
#include "ast/parse_helpers.h"
#include "support/ast.h"

namespace lumora_query::ast {
namespace {

using lumora_query::testing::return_expr_text;
using lumora_query::testing::where_text;

// Each row pairs source text with the exact string the helper must return. Success and failure
// share one column, so a row that starts or stops failing shows up as a plain text mismatch. Both
// members are views, so rows must point at storage that outlives the table, as string literals do.
struct Case {
  std::string_view input;
  std::string_view expected;  // debug text, or the error message
};

// A minus sign directly before a number belongs to the literal, which is why -9223372036854775808
// fits while the same digits in parentheses do not. Overflow has two messages: values up to
// 18446744073709551615 still fit 64 unsigned bits and are "out of range", and anything larger is
// "invalid".
TEST(Literals, NumbersThroughTheParser) {
  // Radix prefixes must be lower case but hex digits may be either case, and 0o17 is 1 * 8 + 7 =
  // 15. Underscores are refused, and the message depends on the form: 1_0e5 is reported as an
  // integer, 1_0.5 as a float. A float that is too large is an error, while 1e-400 quietly becomes
  // 0.0.
  const Case cases[] = {
      {"123", "Lit(Int(123))"},
      {"0x1F", "Lit(Int(31))"},
      {"0xff", "Lit(Int(255))"},
      {"0xFF", "Lit(Int(255))"},
      {"0o17", "Lit(Int(15))"},
      {"-0x10", "Lit(Int(-16))"},
      {"0X1F", "syntax error: invalid integer literal"},
      {"0O17", "syntax error: invalid integer literal"},
      {"1_000", "syntax error: invalid integer literal"},
      {"0x1_F", "syntax error: invalid integer literal"},
      {"1_0e5", "syntax error: invalid integer literal"},
      {"9223372036854775807", "Lit(Int(9223372036854775807))"},
      {"9223372036854775808", "syntax error: integer literal out of range"},
      {"-9223372036854775808", "Lit(Int(-9223372036854775808))"},
      {"-(9223372036854775808)", "syntax error: integer literal out of range"},
      {"18446744073709551615", "syntax error: integer literal out of range"},
      {"0xFFFFFFFFFFFFFFFF", "syntax error: integer literal out of range"},
      {"18446744073709551616", "syntax error: invalid integer literal"},
      {"0x10000000000000000", "syntax error: invalid integer literal"},
      {"1.5", "Lit(Float(1.5))"},
      {".5", "Lit(Float(0.5))"},
      {"1e3", "Lit(Float(1000.0))"},
      {"1E3", "Lit(Float(1000.0))"},
      {"1.5e-3", "Lit(Float(0.0015))"},
      {"0e5", "Lit(Float(0.0))"},
      {"-2.5", "Lit(Float(-2.5))"},
      {"1.5f", "syntax error: invalid float literal '1.5f'"},
      {"5d", "syntax error: invalid float literal '5d'"},
      {"2F", "syntax error: invalid float literal '2F'"},
      {"1e3d", "syntax error: invalid float literal '1e3d'"},
      {"1_0.5", "syntax error: invalid float literal '1_0.5'"},
      {"1e400", "syntax error: float literal '1e400' is too large to represent"},
      {"-1e400", "syntax error: float literal '-1e400' is too large to represent"},
      {"1e-400", "Lit(Float(0.0))"},
      {"1_0 + 2_0", "syntax error: invalid integer literal"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(return_expr_text(c.input), c.expected) << c.input;
}

TEST(Literals, StringsNamesAndParameters) {
  const Case cases[] = {
      {R"('a\tb')", R"(Lit(String("a\tb")))"},
      {R"('it\'s')", R"(Lit(String("it's")))"},
      {R"("it's")", R"(Lit(String("it's")))"},
      {R"('\u00e9')", "Lit(String(\"\xC3\xA9\"))"},
      {R"('\uD800')", R"(syntax error: \uD800 isn't a valid Unicode code point)"},
      {R"('\uu0041')", R"(syntax error: \uu004 isn't 4 valid hex digits)"},
      {R"('\B')", R"(syntax error: unrecognized string escape '\B')"},
      {R"('\U0041')", R"(syntax error: unrecognized string escape '\U')"},
      {R"('\0')", R"(syntax error: unrecognized string escape '\0')"},
      {"''", R"(Lit(String("")))"},
      {"\"\"", R"(Lit(String("")))"},
      {"'caf\xC3\xA9'", "Lit(String(\"caf\xC3\xA9\"))"},
      {"true", "Lit(Bool(true))"},
      {"TRUE", "Lit(Bool(true))"},
      {"True", "Lit(Bool(true))"},
      {"false", "Lit(Bool(false))"},
      {"NuLL", "Lit(Null)"},
      {"[]", "ListLit([])"},
      {"[1, 'a', [2]]", R"(ListLit([Lit(Int(1)), Lit(String("a")), ListLit([Lit(Int(2))])]))"},
      {"{a: 1, a: 2}", R"(MapLit([("a", Lit(Int(1))), ("a", Lit(Int(2)))]))"},
      {"{match: 1, `a b`: 2}", R"(MapLit([("match", Lit(Int(1))), ("a b", Lit(Int(2)))]))"},
      {"$name", R"(Lit(Param("name")))"},
      {"$`a b`", R"(Lit(Param("a b")))"},
      {"$0", R"(Lit(Param("0")))"},
      {"$1.5", R"(Lit(Param("1.5")))"},
      {"`a b`", R"(Var("a b"))"},
      {"``", R"(Var(""))"},
      {"`db`.`labels`()", R"(Call { name: "db.labels", args: [], distinct: false })"},
  };
  for (const Case& c : cases) EXPECT_EQ(return_expr_text(c.input), c.expected) << c.input;
}

TEST(Literals, EscapesTheLexerRefusesFirst) {
  // The lexer refuses these already, so the helper is called directly.
  for (std::string_view body : {"\\u00", "\\u00\xC3\xA9x", "\\u"}) {
    // The bodies are passed without their quotes. The second has two digits followed by a two-byte
    // character, and must give the same message as the bodies that simply run out of text.
    auto result = unescape_string(body);
    // ASSERT stops the test here because the next line reads error(), which is meaningful only for
    // a failed result.
    ASSERT_FALSE(result.has_value()) << body;
    EXPECT_EQ(result.error().message(), "syntax error: \\u escape needs exactly 4 hex digits") << body;
  }
  // The body ends right after the backslash, so there is no character left to escape.
  auto result = unescape_string("ab\\");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "syntax error: string ends with a trailing '\\'");
  // The raw string holds eight two-character escapes, and each must shrink to a single byte.
  EXPECT_EQ(*unescape_string(R"(\"\'\\\b\f\n\r\t)"), "\"'\\\b\f\n\r\t");
}

// Conversion picks the most specific predicate form that fits and falls back to the General forms
// otherwise. These rows pin where that boundary lies, so a new special form is likely to change
// expected text here.
TEST(ExpressionForms, WhereConversion) {
  // Two bare variables compare by identity, so = gives VarEq, <> wraps it in Not, and other
  // operators are errors, even under NOT. Inside XOR the whole expression stays general, so the
  // same a < b is accepted. Operand order matters too: n.x = 5 becomes Compare, but 5 = n.x
  // becomes GeneralCompare. Several labels nest to the left, and OR converts each side by itself,
  // so HasLabel can sit beside a GeneralBare.
  const Case cases[] = {
      {"a = b", R"(VarEq("a", "b"))"},
      {"a <> b", R"(Not(VarEq("a", "b")))"},
      {"a < b",
       "syntax error: a Lt b: only = and <> are meaningful for comparing two nodes/relationships by identity (no "
       "ordering exists between them)"},
      {"a CONTAINS b",
       "syntax error: a Contains b: only = and <> are meaningful for comparing two nodes/relationships by identity "
       "(no ordering exists between them)"},
      {"NOT (a < b)",
       "syntax error: a Lt b: only = and <> are meaningful for comparing two nodes/relationships by identity (no "
       "ordering exists between them)"},
      {"(a < b) XOR true", R"(GeneralBare(Xor(Compare(Var("a"), Lt, Var("b")), Lit(Bool(true)))))"},
      {"n.x = m.y", R"(PropCompare(PropAccess { var: "n", prop: "x" }, Eq, PropAccess { var: "m", prop: "y" }))"},
      {"n.x = 5", R"(Compare(PropAccess { var: "n", prop: "x" }, Eq, Int(5)))"},
      {"n.x = $p", R"(Compare(PropAccess { var: "n", prop: "x" }, Eq, Param("p")))"},
      {"n.name STARTS WITH 'A'", R"(Compare(PropAccess { var: "n", prop: "name" }, StartsWith, String("A")))"},
      {"5 = n.x", R"(GeneralCompare(Lit(Int(5)), Eq, Prop(PropAccess { var: "n", prop: "x" })))"},
      {"n = 5", R"(GeneralCompare(Var("n"), Eq, Lit(Int(5))))"},
      {"n.x IS NULL", R"(IsNull(PropAccess { var: "n", prop: "x" }))"},
      {"n.x.y IS NULL", R"(GeneralIsNull(PropOf(Prop(PropAccess { var: "n", prop: "x" }), "y")))"},
      {"n.x IS NOT NULL", R"(Not(IsNull(PropAccess { var: "n", prop: "x" })))"},
      {"n:A:B:C", R"(And(And(HasLabel("n", "A"), HasLabel("n", "B")), HasLabel("n", "C")))"},
      {"n:A OR n.x", R"(Or(HasLabel("n", "A"), GeneralBare(Prop(PropAccess { var: "n", prop: "x" }))))"},
      {"(n)-->()", R"(Pattern(Pattern { start: NodePattern { var: Some("n"), labels: [], props: [], has_explicit_props: false }, hops: [(RelPattern { var: None, rel_types: [], props: [], direction: Right, hop_range: None, capture_path_segment: false, rel_list_var: None }, NodePattern { var: None, labels: [], props: [], has_explicit_props: false })] }))"},
  };
  for (const Case& c : cases) EXPECT_EQ(where_text(c.input), c.expected) << c.input;
}

// A WHERE after WITH converts by different rules from one after MATCH: a < b on two variables is
// an error there but an ordinary Compare here.
TEST(ExpressionForms, WithKeepsComparisonsOfVariables) {
  auto parsed = parse_antlr("MATCH (a), (b) WITH a, b WHERE a < b AND NOT b.x IS NULL RETURN a");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // The WITH is stored on the part of the last MATCH clause rather than as a clause of its own.
  // The reference points into parsed, which must stay alive while it is used.
  const auto& with = parsed->as<Statement::Match>()->clauses.back().as<QueryClause::Match>()->part.with;
  ASSERT_TRUE(with.has_value());
  // The clause is optional, hence the outer Some. IS NULL binds tighter than NOT, and NOT tighter
  // than AND, which gives And(..., Not(IsNull(...))). Unlike the MATCH form, IsNull here wraps a
  // full Prop expression.
  EXPECT_EQ(debug_text(with->where_clause),
            R"(Some(And(Compare(Var("a"), Lt, Var("b")), Not(IsNull(Prop(PropAccess { var: "b", prop: "x" }))))))");
  // An expression that is neither a comparison nor a logical operator is wrapped in Bare.
  EXPECT_EQ(debug_text(return_expr_to_with_expr(ReturnExpr::Var{"x"})), R"(Bare(Var("x")))");
}

}  // namespace
}  // namespace lumora_query::ast
