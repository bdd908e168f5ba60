#pragma once

// The arithmetic operators of expressions on values: + - * / % ^ and unary
// minus, list and text concatenation with +, and temporal operands (handed to
// the temporal arithmetic). Numeric and text results are Property values.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "lumora_query/value.h"
#include "values/work_meter.h"

namespace lumora_query::arith {

// lhs op rhs. A null operand gives Null before any type check. A list
// concatenation counts the elements it copies on `meter`, when given, a
// chunk at a time, and stops when it says so (the list made so far let go
// through it).
std::expected<Value, QueryError> apply_arith(ArithOp op, const Value& lhs, const Value& rhs,
                                             WorkMeter* meter = nullptr);

// Unary minus on a number; Null stays Null.
std::expected<Value, QueryError> apply_neg(const Value& value);

// A function argument that must be an integer (stored or literal). `name` is
// the function's name for the message.
std::expected<std::int64_t, QueryError> require_int_arg(const Value* arg, std::string_view name);

// A number as a double (integers rounded to the nearest double); none otherwise.
std::optional<double> value_as_f64(const Value& value);

}  // namespace lumora_query::arith
