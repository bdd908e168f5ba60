/*
 * Each builder parses its text and passes the optional result to from_text, which converts it to
 * the stored form inside a Value. The text_of overloads go the other way, so tests can compare
 * values and errors as plain strings.
 */
#pragma once

// Temporal values from their ISO-8601 text, and results back as text, for
// the temporal tests.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lumora_query/value.h"
#include "values/iso8601_format.h"
#include "values/iso8601_parse.h"
#include "values/temporal_bridge.h"

namespace lumora_query::testing_values {

template <class T>
Value from_text(const std::optional<T>& parsed, std::string_view text) {
  // Bad input text fails the test but still returns a Value, because builders are called inside
  // table initialisers, where a fatal assertion could not be used.
  if (!parsed) {
    ADD_FAILURE() << "test input does not parse: " << text;
    return Value();
  }
  return Value(to_stored(*parsed));
}

// parse_date yields a bare value, so it is wrapped in Date to select the right stored type;
// localtime does likewise.
inline Value date(std::string_view t) {
  const auto d = temporal::parse_date(t);
  return from_text(d ? std::optional(temporal::Date{*d}) : std::nullopt, t);
}
inline Value localtime(std::string_view t) {
  const auto n = temporal::parse_time_of_day(t);
  return from_text(n ? std::optional(temporal::LocalTime{*n}) : std::nullopt, t);
}
inline Value time(std::string_view t) { return from_text(temporal::parse_time(t), t); }
inline Value localdatetime(std::string_view t) { return from_text(temporal::parse_local_date_time(t), t); }
inline Value datetime(std::string_view t) { return from_text(temporal::parse_date_time(t), t); }
inline Value duration(std::string_view t) { return from_text(temporal::parse_duration(t), t); }

// The ISO-8601 text of a temporal result, "null", or "error: <payload>".
inline std::string text_of(const Value& v) {
  if (v.is_null()) return "null";
  if (const auto* s = v.stored()) {
    if (const auto t = to_temporal_value(*s)) return temporal::format_temporal(*t);
  }
  // Maps, numbers and other non-temporal values end up here.
  return v.debug_text();
}
inline std::string text_of(const std::expected<Value, QueryError>& r) {
  if (!r) return "error: " + r.error().payload();
  return text_of(*r);
}

}  // namespace lumora_query::testing_values
