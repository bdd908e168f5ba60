#pragma once

// A borrowed, copy-free view of a stored value or of a statement literal, so
// that comparisons and arithmetic treat Property(Int 1) and Literal(Int 1)
// alike without converting either.

#include <cstdint>
#include <optional>
#include <string_view>

#include "lumora_base/internal_error.h"
#include "lumora_query/value.h"

namespace lumora_query {

struct ScalarView {
  using Tag = PropertyValue::Tag;

  Tag tag = Tag::Null;
  // The stored value behind the view; null for a literal, and for a
  // temporal value viewed in its encoded bytes. Durations, stored lists and
  // stored maps always come from a stored value.
  const PropertyValue* stored = nullptr;
  bool b = false;
  // An integer; a date's days, a local time's nanos, a time's nanos of day,
  // a local date-time's or date-time's epoch seconds: what orders them.
  std::int64_t i = 0;
  // A time's offset seconds, a local date-time's or date-time's nanos.
  std::int32_t n = 0;
  double f = 0.0;
  std::string_view s;

  bool is_null() const noexcept { return tag == Tag::Null; }
  bool is_number() const noexcept { return tag == Tag::Int || tag == Tag::Float; }
  bool is_text() const noexcept { return tag == Tag::String; }
  bool is_bool() const noexcept { return tag == Tag::Bool; }
  double as_double() const noexcept { return tag == Tag::Int ? static_cast<double>(i) : f; }

  template <class T>
  const T& get() const {
    return *stored->get_if<T>();
  }
};

// The view of a stored value. REQUIRES: `stored` outlives the view.
ScalarView view_of(const PropertyValue& stored) noexcept;

// The view of a Property or Literal value; none for any other variant. A
// parameter literal is a broken invariant (it throws, as literal_to_value).
std::optional<ScalarView> scalar_view(const Value& value);

// The view of a literal. A parameter literal is a broken invariant (it throws).
ScalarView view_of_literal(const Literal& literal);

// A null literal.
bool literal_is_null(const Literal& literal) noexcept;

// Null, a stored null or a null literal.
bool is_null_like(const Value& value) noexcept;

}  // namespace lumora_query
