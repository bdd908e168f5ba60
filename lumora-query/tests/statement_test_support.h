#pragma once

// Parsing for the executor tests: a statement that fails to parse is a fault
// of the test, so it throws with the parser's message.

#include <expected>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lumora_query/executor.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query::testing_statements {

inline ast::Statement parse(const std::string& text) {
  auto statement = parse_antlr(text);
  if (!statement) throw std::runtime_error(text + ": " + statement.error().message());
  return std::move(*statement);
}

// The lines an EXPLAIN statement's result holds, one per row; a failed
// statement gives no lines (the caller checks has_value()).
inline std::string explain_lines(const std::expected<QueryResult, QueryError>& result) {
  std::string out;
  for (const auto& row : result ? result->rows : std::vector<std::vector<Value>>{}) {
    const auto* line = row.front().stored() ? row.front().stored()->get_if<std::string>() : nullptr;
    out += (line ? *line : std::string("?")) + "\n";
  }
  return out;
}

}  // namespace lumora_query::testing_statements
