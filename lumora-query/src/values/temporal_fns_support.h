#pragma once

// Argument readers shared by the temporal functions.

#include <cstdint>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lumora_query/value.h"
#include "values/scalar_view.h"
#include "values/temporal.h"
#include "values/temporal_fns.h"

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

// The clock fields of a time of day (nanoseconds, not negative).
inline ClockFields fields_of_time_of_day(std::int64_t t) {
  ClockFields f;
  f.hour = t / (3600 * temporal::kNanosPerSecond);
  f.minute = (t / (60 * temporal::kNanosPerSecond)) % 60;
  f.second = (t / temporal::kNanosPerSecond) % 60;
  f.nanosecond = t % temporal::kNanosPerSecond;
  return f;
}

// REQUIRES: clock_in_range(f).
inline std::int64_t time_of_day_of(const ClockFields& f) {
  return f.hour * 3600 * temporal::kNanosPerSecond + f.minute * 60 * temporal::kNanosPerSecond +
         f.second * temporal::kNanosPerSecond + f.nanosecond;
}

inline bool clock_in_range(const ClockFields& f) {
  return f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59 &&
         f.nanosecond >= 0 && f.nanosecond < temporal::kNanosPerSecond;
}

// The first key of the map that is not in `allowed`, or none.
inline const std::string* unknown_key(const ValueMap& map, std::span<const std::string_view> allowed) {
  for (const auto& entry : map) {
    if (std::find(allowed.begin(), allowed.end(), entry.first) == allowed.end()) return &entry.first;
  }
  return nullptr;
}

inline std::string named_time_zone_message(const std::string& name) {
  return fmt::format(
      "'timezone': '{}' looks like a named timezone (e.g. 'Europe/Stockholm') -- TIME has no calendar date to "
      "resolve a named zone's DST-dependent offset against, only a fixed UTC offset like '+01:00' is supported",
      name);
}

}  // namespace lumora_query::temporal_fns
