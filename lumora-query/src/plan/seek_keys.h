#pragma once

// What an index seek looks for: the keys of an equality or an IN list, and the
// values the planner knows of a statement without running it. The index keeps
// Int 1 and Float 1.0 under different keys (0.0 and -0.0 share one), while `=`
// treats them as one value; a seek that read only the value's own key would
// return different rows than the same statement run without the index.

#include <optional>
#include <vector>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"

namespace lumora_query::planner {

// Every index key that `n.p = value` matches, `value`'s own key first: for a
// number, also the exactly equal number of the other type, when there is one;
// for a list, each combination of its numbers' types. Empty when `=` can
// match nothing: for null and NaN, also inside a list. None when a list has
// too many combinations to list: only a test of each candidate finds its matches.
std::optional<std::vector<lumora_graph::PropertyValue>> equal_keys(const lumora_graph::PropertyValue& value);
// equal_keys of `value`, appended to `out`: a seek per row keeps one list for
// many rows. False, with nothing appended, where equal_keys has none.
[[nodiscard]] bool append_equal_keys(lumora_graph::PropertyValue value,
                                     std::vector<lumora_graph::PropertyValue>& out);

// equal_keys of a literal's stored value; none for a parameter reference,
// when `=` matches nothing and when the keys are too many, so no seek is planned.
std::optional<std::vector<lumora_graph::PropertyValue>> seek_keys_of(const ast::Literal& literal);

// Every index key that `n.p IN list` matches: each member's equal_keys, in
// the list's order, each key once. Empty when no member can match (nulls,
// NaNs, maps); none when a member's keys are too many to list.
std::optional<std::vector<lumora_graph::PropertyValue>> in_list_keys(const lumora_graph::PropertyList& list);

// The value of an expression the planner knows without running the
// statement: a literal, a substituted parameter, a list or map of such values, or a
// temporal constructor applied to a text literal (a temporal parameter is
// substituted as one). None for anything else, and when the constructor
// refuses the text: the statement then fails as it runs.
std::optional<lumora_graph::PropertyValue> known_value(const ast::ReturnExpr& expr);

// Whether the index orders the values `bound` compares with (<, <=, >, >=)
// as the comparison does, so that a range seek finds all of them: a number
// but NaN, a text, a boolean, or a date, time or date-time value. Not null,
// a duration (which has no order), a list or a map.
bool range_orderable(const lumora_graph::PropertyValue& bound);

// Whether one value can lie above `a` and below `b` at once: both are
// numbers, or both have one type.
bool same_order(const lumora_graph::PropertyValue& a, const lumora_graph::PropertyValue& b);

}  // namespace lumora_query::planner
