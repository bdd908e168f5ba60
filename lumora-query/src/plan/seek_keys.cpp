#include "plan/seek_keys.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "lumora_query/value.h"

namespace lumora_query::planner {
namespace {

using lumora_graph::PropertyValue;

constexpr double kTwoTo63 = 9223372036854775808.0;

// The float that equals `value` exactly, when there is one.
std::optional<double> exact_float(std::int64_t value) {
  const auto as_float = static_cast<double>(value);
  if (as_float >= kTwoTo63) return std::nullopt;  // only INT64_MAX rounds up to 2^63
  if (static_cast<std::int64_t>(as_float) != value) return std::nullopt;
  return as_float;
}

// The integer that equals `value` exactly, when there is one.
std::optional<std::int64_t> exact_int(double value) {
  if (!(value >= -kTwoTo63 && value < kTwoTo63) || std::trunc(value) != value) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::vector<PropertyValue> equal_keys(const PropertyValue& value) {
  std::vector<PropertyValue> keys;
  if (value.is<lumora_graph::Null>()) return keys;
  std::optional<PropertyValue> twin;  // the equal number of the other type
  if (const auto* i = value.get_if<std::int64_t>()) {
    if (auto f = exact_float(*i)) twin = PropertyValue(*f);
  } else if (const auto* f = value.get_if<double>()) {
    if (std::isnan(*f)) return keys;
    if (auto i = exact_int(*f)) twin = PropertyValue(*i);
  }
  keys.reserve(2);
  keys.push_back(value);
  if (twin) keys.push_back(std::move(*twin));
  return keys;
}

std::optional<std::vector<PropertyValue>> seek_keys_of(const ast::Literal& literal) {
  if (literal.is<ast::Literal::Param>()) return std::nullopt;
  auto keys = equal_keys(literal_to_value(literal));
  if (keys.empty()) return std::nullopt;
  return keys;
}

}  // namespace lumora_query::planner
