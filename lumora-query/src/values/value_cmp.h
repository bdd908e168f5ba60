#pragma once

// Every comparison the query engine makes between values: the comparison
// operators with three-valued logic, IN, conditions, the two-valued equality
// of a simple CASE, the order of ORDER BY and of min / max, and the
// predicates evaluated on stored properties during a scan.
//
// Integers compare exactly with integers and with floats (never through a
// rounded double), in every operation here.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "lumora_query/value.h"

namespace lumora_query {
struct ScalarView;
}

namespace lumora_query::value_cmp {

// A three-valued answer: none is null (unknown).
using Bool3 = std::optional<bool>;

// lhs op rhs for the comparison operators of expressions. Never fails.
Bool3 compare_values(const Value& lhs, CompareOp op, const Value& rhs);

// Three-valued equality, the meaning of `=`.
Bool3 value_equal_ternary(const Value& lhs, const Value& rhs);

// Two-valued structural equality (simple CASE). Null equals null; nodes and
// relationships by id; lists, paths and maps element by element.
bool value_eq(const Value& lhs, const Value& rhs);

// value = literal, as value_equal_ternary with the literal as a value,
// without making that value.
Bool3 equal_to_literal(const Value& value, const Literal& literal);

// value IN list.
std::expected<Bool3, QueryError> list_membership_ternary(const Value& value, const Value& list);

// A value used as a condition: a boolean, or Null for unknown.
std::expected<Bool3, QueryError> value_to_bool3(const Value& value);

// The order behind <, <=, >, >= for non-numeric operands; none when the two
// are not comparable.
std::optional<std::weak_ordering> value_partial_cmp(const Value& lhs, const Value& rhs);

// The order of two comparable values (min and max); none otherwise.
std::optional<std::weak_ordering> comparable_ordering(const Value& lhs, const Value& rhs);

// The ascending order of ORDER BY, defined for every pair. A strict weak
// order: maps, nodes, relationships, lists, paths, texts, booleans, numbers,
// dates, local times, times, local date-times, date-times, durations, stored
// lists, stored maps, then nulls. Values of one kind without an order of
// their own (two nodes, two maps, two paths) are equivalent.
std::weak_ordering compare_non_null(const Value& lhs, const Value& rhs);

// compare_non_null of two values that both have a scalar view, from the
// views: a sort takes each view once instead of once per comparison.
std::weak_ordering compare_non_null_views(const ScalarView& lhs, const ScalarView& rhs);

// Lists element by element, nulls after everything else.
std::weak_ordering list_cmp_asc(const Value& lhs, const Value& rhs);

// The cross-kind rank: map 0, node 1, relationship 2, list 3, path 4, text 5,
// boolean 6, number 7, date 8 ... date-time 12, null 13; none for durations,
// stored lists and maps and parameter literals.
std::optional<int> type_rank(const Value& value);

// Two stored values, for predicates evaluated on properties during a scan.
Bool3 compare_property_pair(const PropertyValue& lhs, CompareOp op, const PropertyValue& rhs);

// The same for properties either of which may be missing or null (unknown then).
Bool3 compare_property_pair_opt(const PropertyValue* lhs, CompareOp op, const PropertyValue* rhs);

// Two scalar views (stored values or literals), as compare_property_pair.
Bool3 compare_scalars(const ScalarView& lhs, CompareOp op, const ScalarView& rhs);

// A stored property against a statement literal.
Bool3 compare(const PropertyValue* stored, CompareOp op, const Literal& literal);

// The same against the literal's view, taken once for many rows
// (view_of_literal). REQUIRES: the literal outlives `constant`.
Bool3 compare(const PropertyValue* stored, CompareOp op, const ScalarView& constant);

// The six equality and ordering operators on two texts, byte-wise; false for
// the three text operators.
bool cmp_ord(CompareOp op, std::string_view lhs, std::string_view rhs);

// Two integers as every comparison here takes them: false for the three
// text operators. Inline: a filter may compare a pair on every row.
inline bool compare_ints(std::int64_t lhs, CompareOp op, std::int64_t rhs) noexcept {
  switch (op) {
    case CompareOp::Eq: return lhs == rhs;
    case CompareOp::Ne: return lhs != rhs;
    case CompareOp::Lt: return lhs < rhs;
    case CompareOp::Le: return lhs <= rhs;
    case CompareOp::Gt: return lhs > rhs;
    case CompareOp::Ge: return lhs >= rhs;
    default: return false;
  }
}

// Two texts as every comparison here takes them: byte-wise, the three text
// operators included.
bool compare_texts(std::string_view lhs, CompareOp op, std::string_view rhs);

}  // namespace lumora_query::value_cmp
