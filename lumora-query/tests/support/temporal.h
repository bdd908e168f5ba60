#pragma once

// Building stored temporal forms from calendar and clock fields in tests.

#include <cstdint>

#include "values/calendar.h"

namespace lumora_query::temporal::testing {

inline constexpr std::int64_t kSecond = 1'000'000'000;

// The epoch day of a valid date.
inline std::int64_t day_of(std::int64_t y, std::uint32_t m, std::uint32_t d) { return *epoch_day_from_civil(y, m, d); }

// Nanoseconds of the day.
inline std::int64_t clock(std::int64_t h, std::int64_t m, std::int64_t s = 0, std::int64_t n = 0) {
  return ((h * 60 + m) * 60 + s) * kSecond + n;
}

// Epoch seconds of a wall-clock reading counted as UTC.
inline std::int64_t seconds_of(std::int64_t y, std::uint32_t mo, std::uint32_t d, std::int64_t h = 0,
                               std::int64_t mi = 0) {
  return day_of(y, mo, d) * 86'400 + h * 3600 + mi * 60;
}

}  // namespace lumora_query::temporal::testing
