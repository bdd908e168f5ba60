#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "antlr4-runtime.h"
#include "lumora_query/syntax_error.h"

namespace lumora_query {

// Error listener that records every syntax error, in the order reported, in a
// list shared by the lexer's and the parser's listener of one statement.
// Replaces the runtime's console listener: nothing is written to stderr.
// REQUIRES: the list outlives the listener's use.
class CollectErrors final : public antlr4::BaseErrorListener {
 public:
  explicit CollectErrors(std::vector<SyntaxError>& errors) : errors_(errors) {}

  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offending_symbol, std::size_t line,
                   std::size_t column, const std::string& message, std::exception_ptr error) override;

 private:
  std::vector<SyntaxError>& errors_;
};

}  // namespace lumora_query
