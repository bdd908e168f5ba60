/*
 * Checks arithmetic on integers, floats, strings, lists and null, along with the readers that take
 * a number out of a value. The tables feed operand pairs to apply_arith, and outcome turns either
 * a result or an error into one string, so a row passes on an exact text match. Results that need
 * a closer look, NaN and negative zero, are read back through value_as_f64 instead.
 */
#include "values/arith.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "value_test_support.h"
#include "values/value_cmp.h"

namespace lumora_query {
namespace {

using namespace testing_values;

// The integer limits sit one step from overflow on either side, so the tables can reach it with an
// operand of 1 or -1.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The result's debug text, or "error: <payload>".
std::string outcome(const std::expected<Value, QueryError>& r) {
  if (!r) return "error: " + r.error().payload();
  return r->debug_text();
}

struct ArithCase {
  ArithOp op;
  Value lhs, rhs;
  Value expected;  // compared by debug text
};

struct ArithErrorCase {
  ArithOp op;
  Value lhs, rhs;
  std::string message;
};

TEST(ApplyArith, ResultTable) {
  // Integer division cuts toward zero and the remainder keeps the sign of the left side: -7 / 2 is
  // -3 and -7 % 2 is -1. Pow gives a float even for two integers. Adding lists joins one level
  // only, so a nested list stays an element. Null wins over the zero check, as null / 0 is null.
  const std::vector<ArithCase> cases = {
      {ArithOp::Add, I(1), I(2), I(3)},
      {ArithOp::Add, I(1), F(2.0), F(3.0)},
      {ArithOp::Add, LitI(1), I(2), I(3)},
      {ArithOp::Div, I(7), I(2), I(3)},
      {ArithOp::Div, I(-7), I(2), I(-3)},
      {ArithOp::Div, F(7.0), I(2), F(3.5)},
      {ArithOp::Mod, I(7), I(-2), I(1)},
      {ArithOp::Mod, I(-7), I(2), I(-1)},
      {ArithOp::Mod, I(kMin), I(-1), I(0)},
      {ArithOp::Mod, I(kMin), LitI(-1), I(0)},
      {ArithOp::Pow, I(2), I(3), F(8.0)},
      {ArithOp::Div, F(1.0), I(0), F(kInf)},
      {ArithOp::Mod, F(-7.5), I(2), F(-1.5)},
      {ArithOp::Add, S("a"), LitS("b"), S("ab")},
      {ArithOp::Add, L({I(1), I(2)}), L({I(3)}), L({I(1), I(2), I(3)})},
      {ArithOp::Add, L({I(1)}), I(2), L({I(1), I(2)})},
      {ArithOp::Add, I(0), L({I(1)}), L({I(0), I(1)})},
      {ArithOp::Add, L({I(1)}), L({L({I(2)})}), L({I(1), L({I(2)})})},
      {ArithOp::Add, L({I(1)}), Nul(), Nul()},
      {ArithOp::Add, Nul(), S("a"), Nul()},
      {ArithOp::Div, Nul(), I(0), Nul()},
      {ArithOp::Sub, I(kMin), I(-1), I(kMin + 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(arith::apply_arith(c.op, c.lhs, c.rhs)), c.expected.debug_text())
        << c.lhs.debug_text() << " op " << static_cast<int>(c.op) << " " << c.rhs.debug_text();
  }
  // NaN is tested with isnan because it equals nothing, itself included. The assertion comes first
  // so that an error result is never dereferenced.
  const auto nan = arith::apply_arith(ArithOp::Mod, I(1), F(0.0));
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*arith::value_as_f64(*nan)));
}

TEST(ApplyArith, ErrorTable) {
  const std::string needs_numbers = "arithmetic needs two numbers (or, for +, two strings) -- got ";
  // Negating kMin needs 2^63, one more than kMax, so kMin / -1 and kMin * -1 must report overflow,
  // whereas kMin % -1 is 0 in the result table. The type errors quote both operands in written
  // order.
  const std::vector<ArithErrorCase> cases = {
      {ArithOp::Div, I(1), I(0), "division by zero"},
      {ArithOp::Mod, I(1), LitI(0), "division by zero"},
      {ArithOp::Add, I(kMax), I(1), "integer arithmetic overflow"},
      {ArithOp::Sub, I(kMin), I(1), "integer arithmetic overflow"},
      {ArithOp::Mul, I(kMin), I(-1), "integer arithmetic overflow"},
      {ArithOp::Div, I(kMin), I(-1), "integer arithmetic overflow"},
      {ArithOp::Add, S("a"), I(1), needs_numbers + S("a").debug_text() + " and " + I(1).debug_text()},
      {ArithOp::Sub, L({I(1)}), L({I(1)}), needs_numbers + L({I(1)}).debug_text() + " and " + L({I(1)}).debug_text()},
      {ArithOp::Mul, B(true), I(1), needs_numbers + B(true).debug_text() + " and " + I(1).debug_text()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(arith::apply_arith(c.op, c.lhs, c.rhs)), "error: " + c.message)
        << c.lhs.debug_text() << " op " << static_cast<int>(c.op) << " " << c.rhs.debug_text();
  }
}

TEST(ApplyNeg, NumbersNullAndErrors) {
  EXPECT_EQ(outcome(arith::apply_neg(I(5))), I(-5).debug_text());
  EXPECT_EQ(outcome(arith::apply_neg(Nul())), Nul().debug_text());
  EXPECT_EQ(outcome(arith::apply_neg(I(kMin))), "error: integer arithmetic overflow");
  const auto neg_zero = arith::apply_neg(F(0.0));
  ASSERT_TRUE(neg_zero.has_value());
  // -0.0 == 0.0 holds, so an equality check would miss a lost sign; 0.0 - 0.0, for one, gives
  // positive zero.
  EXPECT_TRUE(std::signbit(*arith::value_as_f64(*neg_zero)));
  EXPECT_EQ(outcome(arith::apply_neg(LitS("x"))), "error: unary minus needs a number -- got " + LitS("x").debug_text());
}

TEST(ArgumentReaders, RequireIntAndAsF64) {
  // The reader takes a pointer so that a missing argument (null, shown as None) can be told from
  // one of the wrong type (shown as Some(...)). Neither reader turns text into a number.
  const Value five = LitI(5);
  EXPECT_EQ(*arith::require_int_arg(&five, "range"), 5);
  const Value text = S("x");
  const auto bad = arith::require_int_arg(&text, "range");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().payload(), "range() expects an integer argument, got Some(" + text.debug_text() + ")");
  EXPECT_EQ(arith::require_int_arg(nullptr, "range").error().payload(), "range() expects an integer argument, got None");
  EXPECT_EQ(arith::value_as_f64(I(3)), 3.0);
  EXPECT_EQ(arith::value_as_f64(Nul()), std::nullopt);
  EXPECT_EQ(arith::value_as_f64(S("1")), std::nullopt);
}

}  // namespace
}  // namespace lumora_query
