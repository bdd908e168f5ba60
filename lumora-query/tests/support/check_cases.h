#pragma once

// Table driver for the semantic checker's tests: statement text in, Ok or the
// exact Semantic message out.

#include <string_view>

#include <gtest/gtest.h>

#include "check/semantic.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query::check::testing {

struct CheckCase {
  std::string_view statement;
  std::string_view error;  // the Semantic message without prefix; empty: the check passes
};

inline void expect_check(const CheckCase& c) {
  SCOPED_TRACE(c.statement);
  auto statement = parse_antlr(c.statement);
  ASSERT_TRUE(statement.has_value()) << statement.error().message();
  auto checked = validate_statement(*statement);
  if (c.error.empty()) {
    EXPECT_TRUE(checked.has_value()) << checked.error().message();
    return;
  }
  ASSERT_FALSE(checked.has_value()) << "expected: " << c.error;
  EXPECT_EQ(checked.error().kind(), QueryErrorKind::Semantic);
  EXPECT_EQ(checked.error().payload(), c.error);
}

template <std::size_t N>
void expect_checks(const CheckCase (&cases)[N]) {
  for (const CheckCase& c : cases) expect_check(c);
}

}  // namespace lumora_query::check::testing
