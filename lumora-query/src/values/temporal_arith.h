#pragma once

// Arithmetic on temporal values (a temporal value plus or minus a duration,
// duration sums and differences, a duration scaled by a number) and the four
// functions that measure the distance between two temporal values:
// duration.between, duration.inMonths, duration.inDays, duration.inSeconds.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lumora_query/value.h"
#include "values/numeric.h"

namespace lumora_query {

using lumora_graph::DateTimeZone;
using lumora_graph::Duration;

// The result of a temporal combination, an error, or none when the operands
// are not a temporal combination (the numeric rules apply then).
std::expected<std::optional<Value>, QueryError> apply_temporal_arith(ArithOp op, const Value& lhs, const Value& rhs);

// a + b; none on overflow.
std::optional<Duration> add_duration(const Duration& a, const Duration& b);
// a - b; none on overflow (or when a field of b cannot be negated).
std::optional<Duration> sub_duration(const Duration& a, const Duration& b);
// d * x, fractions of months and days carried down. A Type error when a field
// of the result does not fit (a non-finite factor included).
std::expected<Duration, QueryError> scale_duration(const Duration& d, double x);

// A temporal value decomposed into its local date, local time of day and zone.
struct BetweenOperand {
  std::optional<std::int64_t> day;
  std::optional<std::int64_t> time_of_day;  // nanoseconds
  std::optional<DateTimeZone> zone;
};

// The decomposition of a Date, LocalTime, Time, LocalDateTime or DateTime;
// a Type error naming `name` for any other value.
std::expected<BetweenOperand, QueryError> between_operand(std::string_view name, const Value& value);

struct BetweenComponents {
  std::int64_t months = 0;
  numeric::i128 remainder = 0;  // nanoseconds after the whole months
  numeric::i128 total = 0;      // nanoseconds from start to end
};

// The distance from `start` to `end`.
std::expected<BetweenComponents, QueryError> between_components(std::string_view name, const BetweenOperand& start,
                                                                 const BetweenOperand& end);

using BetweenCompute = std::expected<Duration, QueryError> (*)(std::string_view name, const BetweenComponents&);
std::expected<Duration, QueryError> duration_between(std::string_view name, const BetweenComponents& c);
std::expected<Duration, QueryError> duration_in_months(std::string_view name, const BetweenComponents& c);
std::expected<Duration, QueryError> duration_in_days(std::string_view name, const BetweenComponents& c);
std::expected<Duration, QueryError> duration_in_seconds(std::string_view name, const BetweenComponents& c);

// The common frame of the four duration functions: two arguments, Null for a
// null argument, the operands decomposed, then `compute`.
std::expected<Value, QueryError> duration_between_builtin(std::string_view name, std::span<const Value> args,
                                                          BetweenCompute compute);

}  // namespace lumora_query
