#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "antlr4-runtime.h"

namespace lumora_query {

// One syntax error of a statement: where it was found and the message.
// line counts from 1 (line feeds only); column counts code points from 0.
struct SyntaxError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;

  // "line {line}:{column} {message}", the form users see.
  std::string text() const;

  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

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
