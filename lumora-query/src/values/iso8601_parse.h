#pragma once

// Readers of the ISO-8601 text forms of temporal values. Each gives the stored form or nothing;
// the caller words the failure. The readers marked "trimmed" first remove Unicode white space
// at both ends; the others read exactly the text given.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "values/temporal.h"

namespace lumora_query::temporal {

// Calendar (2020-06-01, 20200601, 2020-06, 2020), week (2020-W53-7, 2020W537) and ordinal
// (2020-366, 2020366) dates; trimmed.
std::optional<std::int64_t> parse_date(std::string_view text);

// hh:mm[:ss[.fff]] or hh[mm[ss[.fff]]] as nanoseconds of the day.
std::optional<std::int64_t> parse_time_of_day(std::string_view text);

struct SecondsFraction {
  std::int64_t seconds;  // 0 to 59
  std::int64_t nanos;    // 0 to 999,999,999; digits beyond the ninth are dropped
  bool operator==(const SecondsFraction&) const = default;
};
std::optional<SecondsFraction> parse_seconds_fraction(std::string_view text);

// Z, ±hh, ±hhmm, ±hhmmss, ±hh:mm[:ss] as seconds east of UTC.
std::optional<std::int32_t> parse_offset_seconds(std::string_view text);

// A time of day with an optional offset (UTC when none); trimmed.
std::optional<Time> parse_time(std::string_view text);

// A date, optionally followed by "T" and a time of day; no offset or zone; trimmed.
std::optional<LocalDateTime> parse_local_date_time(std::string_view text);

// date "T" time with an offset, a bracketed zone name, or both (the offset must then be one the
// zone has at that local time); trimmed.
std::optional<DateTime> parse_date_time(std::string_view text);

// Designator form (P1Y2M3W4DT5H6M7.5S) or alternative form (P2020-01-15T10:30:00); trimmed.
std::optional<Duration> parse_duration(std::string_view text);

// The (number, unit) pairs of one half of a designator duration: each an optionally signed run
// of digits and periods followed by one unit character.
std::optional<std::vector<std::pair<double, char>>> scan_number_unit_pairs(std::string_view text);

// The text without Unicode white space at either end. REQUIRES: valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace lumora_query::temporal
