#pragma once

// Index keys for an equality seek. The index keeps Int 1 and Float 1.0 under
// different keys (0.0 and -0.0 share one), while `=` treats them as one value;
// a seek that read only the value's own key would return different rows than
// the same statement run without the index.

#include <optional>
#include <vector>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"

namespace lumora_query::planner {

// Every index key that `n.p = value` matches, `value`'s own key first: for a
// number, also the exactly equal number of the other type, when there is one;
// for a list, each combination of its numbers' types. Empty when `=` can
// match nothing: for null and NaN, also inside a list.
std::vector<lumora_graph::PropertyValue> equal_keys(const lumora_graph::PropertyValue& value);
// equal_keys of `value`, appended to `out`: a seek per row keeps one list for many rows.
void append_equal_keys(lumora_graph::PropertyValue value, std::vector<lumora_graph::PropertyValue>& out);

// equal_keys of a literal's stored value; none for a parameter reference and
// when `=` matches nothing, so no seek is planned.
std::optional<std::vector<lumora_graph::PropertyValue>> seek_keys_of(const ast::Literal& literal);

}  // namespace lumora_query::planner
