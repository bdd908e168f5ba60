#pragma once

// Parsing for the executor tests: a statement that fails to parse is a fault
// of the test, so it throws with the parser's message.

#include <stdexcept>
#include <string>
#include <utility>

#include "lumora_query/parse_antlr.h"

namespace lumora_query::testing_statements {

inline ast::Statement parse(const std::string& text) {
  auto statement = parse_antlr(text);
  if (!statement) throw std::runtime_error(text + ": " + statement.error().message());
  return std::move(*statement);
}

}  // namespace lumora_query::testing_statements
