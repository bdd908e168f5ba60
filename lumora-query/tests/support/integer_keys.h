#pragma once

// The integer-keyed properties of the generated test graphs, for grouping by
// a property: keys far apart (merged through a hash) and keys close together
// at either end of the range (merged by value), some of them missing.

#include <cstdint>
#include <limits>

#include "lumora_graph/property_value.h"

namespace lumora_query::testing {

// Gives the `i`th node `far` (none on every sixth), `top` and `low` (none on every fourth).
inline void add_integer_keys(lumora_graph::PropertyMap& props, int i) {
  using lumora_graph::PropertyValue;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const std::int64_t wide = i;
  const std::int64_t far[] = {kLeast, kMost, (wide % 3) << 40, -(wide % 4), wide * 1000003};
  if (i % 6 != 5) props.emplace("far", PropertyValue(far[i % 6]));
  props.emplace("top", PropertyValue(kMost - i % 3));
  if (i % 4 != 3) props.emplace("low", PropertyValue(kLeast + i % 5));
}

}  // namespace lumora_query::testing
