/*
 * Lets a test table state each value in one short call. The plain builders wrap a PropertyValue
 * and the Lit ones a Literal, so I(1) and LitI(1) hold the same number but are different values to
 * the code under test.
 */
#pragma once

// Short builders for query values in the values tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <compare>
#include <utility>

#include <gtest/gtest.h>

#include "lumora_query/value.h"

namespace lumora_query::testing_values {

using lumora_graph::Date;
using lumora_graph::DateTime;
using lumora_graph::Duration;
using lumora_graph::LocalDateTime;
using lumora_graph::LocalTime;
using lumora_graph::Time;
using lumora_graph::ZoneNamed;
using lumora_graph::ZoneOffset;

// The parameter type settles the number as a 64-bit integer before PropertyValue is built, so I(5)
// works with a plain int.
inline Value I(std::int64_t v) { return Value(PropertyValue(v)); }
inline Value F(double v) { return Value(PropertyValue(v)); }
inline Value S(std::string v) { return Value(PropertyValue(std::move(v))); }
inline Value B(bool v) { return Value(PropertyValue(v)); }
inline Value Nul() { return Value(); }
inline Value L(std::initializer_list<Value> items) { return Value(ValueList(items)); }
inline Value M(std::initializer_list<std::pair<const std::string, Value>> entries) { return Value(ValueMap(entries)); }
// Wraps the value as it is, without lift(), for stored kinds that have no builder here, such as
// DateTime or a stored map.
inline Value Stored(PropertyValue v) { return Value(std::move(v)); }
inline Value Dur(std::int64_t months, std::int64_t days, std::int64_t seconds, std::int32_t nanos = 0) {
  return Value(PropertyValue(Duration{months, days, seconds, nanos}));
}

inline Value LitI(std::int64_t v) { return Value(Literal(Literal::Int{v})); }
inline Value LitF(double v) { return Value(Literal(Literal::Float{v})); }
inline Value LitS(std::string v) { return Value(Literal(Literal::String{std::move(v)})); }
inline Value LitB(bool v) { return Value(Literal(Literal::Bool{v})); }
inline Value LitNull() { return Value(Literal(Literal::Null{})); }

// Labels and properties start empty; tests fill in what they need.
inline Node node(std::uint64_t id) {
  Node n;
  n.id = id;
  return n;
}
// Both ends keep their default, which prints as NodeId(0), until a test sets them.
inline Edge edge(std::uint64_t id) {
  Edge e;
  e.id = id;
  return e;
}

}  // namespace lumora_query::testing_values

namespace lumora_query::testing_values {
// -1, 0 or 1, for gtest's comparisons.
inline int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }
}  // namespace lumora_query::testing_values
