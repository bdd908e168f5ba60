/*
 * Joins a syntax error's line, column and message into one string.
 */
#include "lumora_query/syntax_error.h"

#include <fmt/format.h>

namespace lumora_query {

std::string SyntaxError::text() const { return fmt::format("line {}:{} {}", line, column, message); }

}  // namespace lumora_query
