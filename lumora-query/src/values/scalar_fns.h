#pragma once

// The scalar function dispatcher and the operations the executor calls
// directly on values: indexing, slicing and the list quantifiers.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lumora_query/value.h"
#include "values/temporal.h"
#include "values/work_meter.h"

namespace lumora_query::scalar_fns {

// The most values range() builds for one call.
inline constexpr std::int64_t kMaxRangeValues = 10'000'000;

// The integers range() produces: start, start + step, ..., count of them.
struct IntRange {
  std::int64_t start = 0;
  std::int64_t step = 1;
  std::int64_t count = 0;
  // The k-th value. REQUIRES: 0 <= k < count.
  std::int64_t at(std::int64_t k) const noexcept;
};

// range()'s arguments checked as range() checks them, without building the
// list: UNWIND hands the values out one by one.
std::expected<IntRange, QueryError> range_of(std::span<const Value> args);

// Runs the built-in function `name` (any ASCII letter case) on evaluated
// arguments. Clock functions read `clock`, never the wall clock. Unknown
// names, aggregates included, are the Semantic error "unknown function: {}".
// Functions that build large values count their elements on `meter`, when
// given, and stop when it says so.
std::expected<Value, QueryError> call_builtin(std::string_view name, std::span<const Value> args,
                                              const temporal::ClockSnapshot& clock, WorkMeter* meter = nullptr);

// container[index].
std::expected<Value, QueryError> apply_index(const Value& container, const Value& index);

// list[from..to]; a null pointer is a bound the query omitted.
std::expected<Value, QueryError> apply_slice(const Value& list, const Value* from, const Value* to);

// all / any / none / single over the predicate's answers (none is null).
std::optional<bool> eval_quantifier(ast::QuantifierKind kind, std::span<const std::optional<bool>> results);

}  // namespace lumora_query::scalar_fns
