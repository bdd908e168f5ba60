// Reader and evaluator of zone rule strings: std offset [dst [offset] [,start[/time],end[/time]]].
// Offsets in the text count hours west of Greenwich; they are stored here as seconds east.

#include "values/zone_rule.h"

#include <cctype>

#include "values/calendar.h"

namespace lumora_query::temporal {

namespace {

// Ties epoch days to epoch seconds: offset_at divides by it to find the local day and multiplies
// by it to place a transition.
constexpr std::int64_t kSecondsPerDay = 86'400;

// A cursor over the rule text. The readers move pos_ past what they accept and don't put it back
// when they fail, so a caller that gets a failure must give up on the whole string, as parse does.
// Only take and peek_is leave the position alone on a mismatch.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek_is(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // A zone abbreviation: three or more letters, or anything but '>' inside angle brackets.
  bool name() {
    if (take('<')) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != '>') ++pos_;
      if (pos_ == start || !take('>')) return false;
      return true;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ - start >= 3;
  }

  // Reads a run of digits as a value from 0 to max_value. The bound is checked after each digit,
  // so a long run stops early and can't overflow int: with a limit of 24, "250" fails at the 5.
  // Leading zeros are accepted; no digits at all is a failure.
  std::optional<int> number(int max_value) {
    const std::size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      if (value > max_value) return std::nullopt;
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return value;
  }

  // [+|-]hh[:mm[:ss]] in seconds, with the sign as written.
  std::optional<std::int32_t> clock(int max_hours) {
    // The sign is held apart until the end so that it covers minutes and seconds too: "-0:30"
    // gives -1800, which a signed hour of 0 would lose.
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const auto hours = number(max_hours);
    if (!hours) return std::nullopt;
    int minutes = 0, seconds = 0;
    if (take(':')) {
      const auto m = number(59);
      if (!m) return std::nullopt;
      minutes = *m;
      if (take(':')) {
        const auto s = number(59);
        if (!s) return std::nullopt;
        seconds = *s;
      }
    }
    return sign * (*hours * 3600 + minutes * 60 + seconds);
  }

  std::optional<RuleTransition> transition() {
    RuleTransition out;
    if (take('M')) {
      const auto month = number(12);
      if (!month || *month < 1 || !take('.')) return std::nullopt;
      const auto week = number(5);
      if (!week || *week < 1 || !take('.')) return std::nullopt;
      const auto weekday = number(6);
      if (!weekday) return std::nullopt;
      out.form = RuleTransition::Form::MonthWeekDay;
      out.month = *month;
      out.week = *week;
      out.weekday = *weekday;
    } else if (take('J')) {
      const auto day = number(365);
      if (!day || *day < 1) return std::nullopt;
      out.form = RuleTransition::Form::JulianNoLeap;
      out.day = *day;
    } else {
      const auto day = number(365);
      if (!day) return std::nullopt;
      out.form = RuleTransition::Form::ZeroBasedDay;
      out.day = *day;
    }
    if (take('/')) {
      const auto time = clock(167);
      if (!time) return std::nullopt;
      out.time = *time;
    }
    return out;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The local day (epoch day) on which a transition falls in a given year.
std::int64_t transition_day(const RuleTransition& t, std::int64_t year) {
  const auto january_first = static_cast<std::int64_t>(days_from_civil(year, 1, 1));
  switch (t.form) {
    case RuleTransition::Form::JulianNoLeap:
      // Day 60 is 1 March in every year: February 29 is never counted.
      return january_first + t.day - 1 + (is_leap_year(year) && t.day >= 60 ? 1 : 0);
    case RuleTransition::Form::ZeroBasedDay:
      // Day 365 exists only in a leap year; in other years the sum lands on 1 January of the next
      // year.
      return january_first + t.day;
    case RuleTransition::Form::MonthWeekDay:
      break;
  }
  const auto first = static_cast<std::int64_t>(days_from_civil(year, static_cast<std::uint32_t>(t.month), 1));
  const int first_weekday = static_cast<int>(iso_weekday(first) % 7);  // 0 = Sunday
  // The +7 keeps the remainder from going negative. For M3.5.0 in 2023, 1 March is a Wednesday
  // (3): (0 - 3 + 7) % 7 = 4 gives 5 March, and four more weeks give 2 April, which the loop below
  // pulls back to 26 March.
  std::int64_t day = first + (t.weekday - first_weekday + 7) % 7 + 7 * (t.week - 1);
  const std::int64_t length = days_in_month(year, static_cast<std::uint32_t>(t.month));
  while (day >= first + length) day -= 7;  // week 5 is the last such weekday of the month
  return day;
}

}  // namespace

// Reads left to right and fails on trailing text. "CET-1CEST,M3.5.0,M10.5.0/3" gives a standard
// offset of 3600, a daylight offset of 7200, a start time of 7200 by default and an end time of
// 10800.
std::optional<PosixZoneRule> PosixZoneRule::parse(std::string_view text) {
  RuleReader reader(text);
  PosixZoneRule rule;
  if (!reader.name()) return std::nullopt;
  const auto standard = reader.clock(24);
  if (!standard) return std::nullopt;
  rule.standard_offset_ = -*standard;
  if (reader.at_end()) return rule;
  if (!reader.name()) return std::nullopt;
  DaylightRule daylight{rule.standard_offset_ + 3600, {}, {}};
  // The comma is only looked at here, since the transition branch below has to take it itself.
  if (!reader.at_end() && !reader.peek_is(',')) {
    const auto offset = reader.clock(24);
    if (!offset) return std::nullopt;
    daylight.offset = -*offset;
  }
  // Without transitions the daylight zone follows the traditional US rules.
  if (reader.at_end()) {
    daylight.start = RuleTransition{RuleTransition::Form::MonthWeekDay, 0, 3, 2, 0, 7200};
    daylight.end = RuleTransition{RuleTransition::Form::MonthWeekDay, 0, 11, 1, 0, 7200};
  } else {
    if (!reader.take(',')) return std::nullopt;
    const auto start = reader.transition();
    if (!start || !reader.take(',')) return std::nullopt;
    const auto end = reader.transition();
    if (!end || !reader.at_end()) return std::nullopt;
    daylight.start = *start;
    daylight.end = *end;
  }
  rule.daylight_ = daylight;
  return rule;
}

std::int32_t PosixZoneRule::offset_at(std::int64_t utc_seconds) const noexcept {
  if (!daylight_) return standard_offset_;
  const DaylightRule& d = *daylight_;
  // The year comes from the standard-time local date. floor_div rounds down, so an instant just
  // before 1970 belongs to day -1 and not day 0.
  const std::int64_t year = civil_from_days(floor_div(utc_seconds + standard_offset_, kSecondsPerDay)).year;
  // The start is given in standard time, the end in daylight time.
  const std::int64_t start = transition_day(d.start, year) * kSecondsPerDay + d.start.time - standard_offset_;
  // For the CET rule the start is 7200 - 3600 and the end 10800 - 7200, so both changes fall at
  // 01:00 UTC. Using the standard offset for the end would put it an hour late.
  const std::int64_t end = transition_day(d.end, year) * kSecondsPerDay + d.end.time - d.offset;
  // Both periods include their first second and exclude their last bound. When the start falls
  // later in the year than the end, as in southern zones, daylight time spans New Year, so the
  // test is for being outside the standard period from end to start.
  const bool in_daylight = start < end ? (utc_seconds >= start && utc_seconds < end)
                                       : !(utc_seconds >= end && utc_seconds < start);
  return in_daylight ? d.offset : standard_offset_;
}

}  // namespace lumora_query::temporal
