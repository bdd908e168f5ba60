#include "plan/seek_keys.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "lumora_graph/index_keys.h"
#include "lumora_query/value.h"

namespace lumora_query::planner {

using lumora_graph::PropertyValue;

std::vector<PropertyValue> equal_keys(const PropertyValue& value) {
  std::vector<PropertyValue> keys;
  append_equal_keys(value, keys);
  return keys;
}

void append_equal_keys(PropertyValue value, std::vector<PropertyValue>& out) {
  if (value.is<lumora_graph::Null>()) return;
  if (const auto* f = value.get_if<double>(); f != nullptr && std::isnan(*f)) return;
  auto twin = lumora_graph::index::numeric_twin(value);  // the equal number of the other type
  out.push_back(std::move(value));
  if (twin) out.push_back(std::move(*twin));
}

std::optional<std::vector<PropertyValue>> seek_keys_of(const ast::Literal& literal) {
  if (literal.is<ast::Literal::Param>()) return std::nullopt;
  auto keys = equal_keys(literal_to_value(literal));
  if (keys.empty()) return std::nullopt;
  return keys;
}

}  // namespace lumora_query::planner
