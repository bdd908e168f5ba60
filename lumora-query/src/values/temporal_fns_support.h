#pragma once

// Argument readers shared by the temporal functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "lumora_query/value.h"
#include "values/scalar_view.h"

namespace lumora_query::temporal_fns {

// A stored Int or an integer literal.
inline std::optional<std::int64_t> int_value(const Value& v) {
  if (const auto s = scalar_view(v); s && s->tag == PropertyValue::Tag::Int) return s->i;
  return std::nullopt;
}

// A stored String or a string literal. REQUIRES: `v` outlives the view.
inline std::optional<std::string_view> text_value(const Value& v) {
  if (const auto s = scalar_view(v); s && s->is_text()) return s->s;
  return std::nullopt;
}

// A number (stored or literal) as a double.
inline std::optional<double> number_value(const Value& v) {
  if (const auto s = scalar_view(v); s && s->is_number()) return s->as_double();
  return std::nullopt;
}

}  // namespace lumora_query::temporal_fns
