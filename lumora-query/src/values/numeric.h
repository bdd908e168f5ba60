#pragma once

// Exact number comparison and checked integer arithmetic shared by the
// comparison and arithmetic operators.
//
// Integers are never rounded to doubles for comparison: beyond 2^53 two
// different integers would collapse into one double and an order built on
// that would not be transitive (2^53 < 2^53+1, yet both "equal" 2^53 as a
// double).

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

#include "values/calendar.h"

namespace lumora_query::numeric {

using temporal::i128;

// The order of an integer and a double, exactly; unordered for NaN.
inline std::partial_ordering compare_int_float(std::int64_t i, double d) noexcept {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  // 2^63 is exactly representable; every double at or above it exceeds every int64.
  constexpr double two_63 = 9223372036854775808.0;
  if (d >= two_63) return std::partial_ordering::less;
  if (d < -two_63) return std::partial_ordering::greater;
  const double whole = std::trunc(d);  // within [-2^63, 2^63): fits an int64 exactly
  const auto w = static_cast<std::int64_t>(whole);
  if (i != w) return i < w ? std::partial_ordering::less : std::partial_ordering::greater;
  const double frac = d - whole;  // exact for doubles
  if (frac > 0) return std::partial_ordering::less;
  if (frac < 0) return std::partial_ordering::greater;
  return std::partial_ordering::equivalent;
}

inline std::partial_ordering compare_float_int(double d, std::int64_t i) noexcept {
  return 0 <=> compare_int_float(i, d);
}

// A total order on doubles for sorting: NaN after every other number and
// equal to NaN; -0.0 equal to 0.0.
inline std::weak_ordering total_float_order(double a, double b) noexcept {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) {
    if (na && nb) return std::weak_ordering::equivalent;
    return na ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  if (a < b) return std::weak_ordering::less;
  if (a > b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// The same total order across an integer and a double.
inline std::weak_ordering total_int_float_order(std::int64_t i, double d) noexcept {
  const auto c = compare_int_float(i, d);
  if (c == std::partial_ordering::unordered) return std::weak_ordering::less;  // NaN sorts last
  if (c == std::partial_ordering::less) return std::weak_ordering::less;
  if (c == std::partial_ordering::greater) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

inline std::weak_ordering reverse(std::weak_ordering o) noexcept { return 0 <=> o; }

// A 128-bit intermediate narrowed to 64 bits, or none when it does not fit.
inline std::optional<std::int64_t> narrow(i128 v) noexcept { return temporal::fit_i64(v); }

inline std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Floored division and modulo by a positive divisor.
using temporal::floor_div;
using temporal::floor_mod;

// A double truncated toward zero as an integer of the given range, or none
// when it is not finite or does not fit.
inline std::optional<std::int64_t> trunc_to_i64(double d) noexcept {
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// As trunc_to_i64 for 128-bit results (|d| < 2^127).
inline std::optional<i128> trunc_to_i128(double d) noexcept {
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  constexpr double two_127 = 170141183460469231731687303715884105728.0;
  if (t < -two_127 || t >= two_127) return std::nullopt;
  return static_cast<i128>(t);
}

// Rounded to the nearest integer, halves away from zero; none when it does not fit.
inline std::optional<i128> round_to_i128(double d) noexcept {
  if (!std::isfinite(d)) return std::nullopt;
  return trunc_to_i128(std::round(d));
}

}  // namespace lumora_query::numeric
