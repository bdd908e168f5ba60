#pragma once

// The conversion functions (toBoolean, toInteger, toFloat, toString) and the
// text functions (case mapping, trimming, split, replace, reverse, left,
// right, substring, size). Positions and counts are in Unicode scalar values.
// Each takes the call's evaluated arguments; a one-argument function reads
// the first and gives Null when there is none.

#include <expected>
#include <span>
#include <string_view>

#include "lumora_query/value.h"

namespace lumora_query::string_fns {

std::expected<Value, QueryError> to_boolean(std::span<const Value> args);
std::expected<Value, QueryError> to_integer(std::span<const Value> args);
std::expected<Value, QueryError> to_float(std::span<const Value> args);
std::expected<Value, QueryError> to_string_value(std::span<const Value> args);

enum class Transform : std::uint8_t { Upper, Lower, Trim, LTrim, RTrim };
std::expected<Value, QueryError> string_transform(Transform transform, std::span<const Value> args);

std::expected<Value, QueryError> split_builtin(std::span<const Value> args);
std::expected<Value, QueryError> replace_builtin(std::span<const Value> args);
std::expected<Value, QueryError> reverse_builtin(std::span<const Value> args);
// `left` picks left() or right().
std::expected<Value, QueryError> left_right_builtin(bool left, std::span<const Value> args);
std::expected<Value, QueryError> substring_builtin(std::span<const Value> args);
std::expected<Value, QueryError> size_builtin(std::span<const Value> args);

// The text of a float as toString() writes it: shortest round trip,
// positional, no fraction for whole numbers; NaN, inf, -inf.
std::string float_to_text(double value);

}  // namespace lumora_query::string_fns
