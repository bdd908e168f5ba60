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
  if (value.is<lumora_graph::Null>()) return keys;
  if (const auto* f = value.get_if<double>(); f != nullptr && std::isnan(*f)) return keys;
  auto twin = lumora_graph::index::numeric_twin(value);  // the equal number of the other type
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
