#pragma once

// The one way tests of every layer assert that a std::expected holds a value.
//
//   ASSERT_OK(expr);          a fatal GoogleTest assertion at the caller's line
//                             that shows the error's text
//   auto v = ok(expr);        the value, for use inside expressions and helpers;
//                             no value throws, and GoogleTest reports the
//                             caller's file and line with the error's text
//
// The error type needs message() (every layer's errors have it) or must be
// a string.

#include <expected>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#define ASSERT_OK(...)                                                      \
  do {                                                                      \
    auto&& lumora_result_ = (__VA_ARGS__);                                  \
    ASSERT_TRUE(lumora_result_.has_value())                                 \
        << ::lumora_base::detail::expected_error_text(lumora_result_.error()); \
  } while (0)

namespace lumora_base {

namespace detail {

template <class E>
std::string expected_error_text(const E& error) {
  if constexpr (requires { error.message(); }) {
    return std::string(error.message());
  } else {
    return std::string(error);
  }
}

}  // namespace detail

// The value of `result`; without one, throws an exception whose text names
// the caller's file and line and the error.
template <class T, class E>
T ok(std::expected<T, E> result, std::source_location where = std::source_location::current()) {
  if (!result) {
    throw std::runtime_error(fmt::format("{}:{}: unexpected error: {}", where.file_name(), where.line(),
                                         detail::expected_error_text(result.error())));
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace lumora_base
