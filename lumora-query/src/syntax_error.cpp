/*
 * Formats a syntax error for users and appends each error ANTLR reports to the shared list,
 * ignoring the recognizer, token and exception.
 */
#include "syntax_error.h"

#include <fmt/format.h>

namespace lumora_query {

std::string SyntaxError::text() const { return fmt::format("line {}:{} {}", line, column, message); }

void CollectErrors::syntaxError(antlr4::Recognizer*, antlr4::Token*, std::size_t line, std::size_t column,
                                const std::string& message, std::exception_ptr) {
  errors_.push_back(SyntaxError{line, column, message});
}

}  // namespace lumora_query
