/*
 * Evaluates arithmetic on query values by testing the operands in a fixed order: null, list
 * concatenation, text joining, temporal values, then numbers. Two integers stay in checked 64-bit
 * arithmetic except for ^, and other pairs of numbers are computed as doubles. Wrong operand
 * types, integer overflow and integer division by zero come back as type errors, while errors of
 * the meter and of the temporal arithmetic are passed on.
 */
#include "values/arith.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "values/numeric.h"
#include "values/scalar_view.h"
#include "values/temporal_arith.h"

namespace lumora_query::arith {
namespace {

using Tag = PropertyValue::Tag;

QueryError overflow() { return QueryError::type("integer arithmetic overflow"); }

// REQUIRES: op is not Pow, which apply_arith sends to float_arith beforehand. An empty r after the
// switch means that the result does not fit 64 bits.
std::expected<Value, QueryError> int_arith(ArithOp op, std::int64_t a, std::int64_t b) {
  std::optional<std::int64_t> r;
  switch (op) {
    case ArithOp::Add:
      r = numeric::checked_add(a, b);
      break;
    case ArithOp::Sub:
      r = numeric::checked_sub(a, b);
      break;
    case ArithOp::Mul:
      r = numeric::checked_mul(a, b);
      break;
    case ArithOp::Div:
    case ArithOp::Mod:
      if (b == 0) return std::unexpected(QueryError::type("division by zero"));
      // The machine division traps on the smallest integer by -1: only the
      // quotient overflows, the remainder is 0.
      if (b == -1) {
        if (op == ArithOp::Mod) return Value(PropertyValue(std::int64_t{0}));
        // Dividing by -1 is a checked negation: 7 gives -7, while the smallest integer leaves r
        // empty and ends as an overflow error.
        r = numeric::checked_sub(0, a);
        break;
      }
      // C++ truncates toward zero, and the remainder takes the sign of the left operand: -7 / 2 is
      // -3 and -7 % 2 is -1.
      r = op == ArithOp::Div ? a / b : a % b;
      break;
    case ArithOp::Pow:
      lumora_base::unreachable();
  }
  if (!r) return std::unexpected(overflow());
  return Value(PropertyValue(*r));
}

// Zero divisors are no error here, unlike in int_arith: with IEEE doubles 1.0 / 0.0 is infinity,
// and 0.0 / 0.0 and fmod by zero are NaN.
Value float_arith(ArithOp op, double a, double b) {
  switch (op) {
    case ArithOp::Add: return PropertyValue(a + b);
    case ArithOp::Sub: return PropertyValue(a - b);
    case ArithOp::Mul: return PropertyValue(a * b);
    case ArithOp::Div: return PropertyValue(a / b);
    case ArithOp::Mod: return PropertyValue(std::fmod(a, b));
    case ArithOp::Pow: return PropertyValue(std::pow(a, b));
  }
  lumora_base::unreachable();
}

// Appends one side of a concatenation: a list's elements, a chunk at a
// time with a step each (a list of millions of values takes longer to copy
// than a stopped statement may run on), or the value itself.
std::expected<void, QueryError> append_side(ValueList& out, const Value& side, WorkMeter& meter) {
  const auto* list = side.get_if<ValueList>();
  if (list == nullptr) {
    out.push_back(side);
    return {};
  }
  constexpr std::size_t kChunk = WorkMeter::kStepsPerPoll;
  for (std::size_t at = 0; at < list->size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, list->size() - at);
    // The steps are counted before the chunk is copied, so a refusal leaves only whole earlier
    // chunks in `out`.
    if (auto go_on = meter.step(n); !go_on) return go_on;
    const auto from = list->begin() + static_cast<std::ptrdiff_t>(at);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
  }
  return {};
}

std::expected<Value, QueryError> concat(const Value& lhs, const Value& rhs, WorkMeter& meter) {
  ValueList out;
  const auto* a = lhs.get_if<ValueList>();
  const auto* b = rhs.get_if<ValueList>();
  // A side that is not a list counts as one element, so [1, 2] + 3 reserves three places and the
  // appends need no reallocation.
  out.reserve((a ? a->size() : 1) + (b ? b->size() : 1));
  for (const Value* side : {&lhs, &rhs}) {
    if (auto appended = append_side(out, *side, meter); !appended) {
      meter.let_go(out);
      return std::unexpected(std::move(appended.error()));
    }
  }
  return Value(std::move(out));
}

}  // namespace

std::expected<Value, QueryError> apply_arith(ArithOp op, const Value& lhs, const Value& rhs, WorkMeter* meter) {
  if (is_null_like(lhs) || is_null_like(rhs)) return Value();
  // A list on either side decides the case before text, temporal or number rules: [1] + 'a'
  // appends the text. Null was handled above, so [1] + null is Null and not a longer list.
  if (op == ArithOp::Add && (lhs.is<ValueList>() || rhs.is<ValueList>())) {
    UnlimitedMeter unlimited;
    return concat(lhs, rhs, meter != nullptr ? *meter : unlimited);
  }
  const auto a = scalar_view(lhs);
  const auto b = scalar_view(rhs);
  if (op == ArithOp::Add && a && b && a->is_text() && b->is_text()) {
    std::string joined;
    joined.reserve(a->s.size() + b->s.size());
    joined.append(a->s).append(b->s);
    return Value(PropertyValue(std::move(joined)));
  }
  // There are three outcomes: an error, a value, or an empty optional, which lets the operands go
  // on to the number rules. This must run before the number check, which would refuse a temporal
  // operand.
  if (auto temporal = apply_temporal_arith(op, lhs, rhs); !temporal || temporal->has_value()) {
    if (!temporal) return std::unexpected(std::move(temporal.error()));
    return std::move(**temporal);
  }
  if (!a || !b || !a->is_number() || !b->is_number()) {
    return std::unexpected(QueryError::type(fmt::format(
        "arithmetic needs two numbers (or, for +, two strings) -- got {} and {}", lhs.debug_text(), rhs.debug_text())));
  }
  // Pow has to leave before the integer branch, which has no case for it; 2 ^ 3 on integers
  // therefore gives the float 8.0.
  if (op == ArithOp::Pow) return float_arith(op, a->as_double(), b->as_double());
  if (a->tag == Tag::Int && b->tag == Tag::Int) return int_arith(op, a->i, b->i);
  return float_arith(op, a->as_double(), b->as_double());
}

std::expected<Value, QueryError> apply_neg(const Value& value) {
  if (is_null_like(value)) return Value();
  if (const auto v = scalar_view(value)) {
    if (v->tag == Tag::Int) {
      // The smallest integer has no positive counterpart in 64 bits, and negating it would be
      // undefined behavior.
      if (v->i == std::numeric_limits<std::int64_t>::min()) return std::unexpected(overflow());
      return Value(PropertyValue(-v->i));
    }
    if (v->tag == Tag::Float) return Value(PropertyValue(-v->f));
  }
  return std::unexpected(QueryError::type(fmt::format("unary minus needs a number -- got {}", value.debug_text())));
}

// Only the Int tag passes, so the float 1.0 is refused too. A null pointer stands for an absent
// argument and is shown as None in the message; a present one is shown as Some(...).
std::expected<std::int64_t, QueryError> require_int_arg(const Value* arg, std::string_view name) {
  if (arg != nullptr) {
    if (const auto v = scalar_view(*arg); v && v->tag == Tag::Int) return v->i;
  }
  const std::string shown = arg != nullptr ? fmt::format("Some({})", arg->debug_text()) : std::string("None");
  return std::unexpected(QueryError::type(fmt::format("{}() expects an integer argument, got {}", name, shown)));
}

std::optional<double> value_as_f64(const Value& value) {
  if (const auto v = scalar_view(value); v && v->is_number()) return v->as_double();
  return std::nullopt;
}

}  // namespace lumora_query::arith
