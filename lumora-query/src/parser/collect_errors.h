#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "antlr4-runtime.h"
#include "lumora_query/syntax_error.h"

namespace lumora_query {

// Most syntax errors a statement's parse collects. Users see the first; a
// statement can hold an error every other token, and each costs a message and
// the recovery after it, so the parse stops at the next error the parser
// detects once this many are collected.
inline constexpr std::size_t kMaxSyntaxErrors = 8;

// Error listener that records syntax errors, in the order reported, in a list
// shared by the lexer's and the parser's listener of one statement. Replaces
// the runtime's console listener: nothing is written to stderr.
// Once the list holds `limit` errors, a further error is dropped; the
// parser's listener (`stops_parse`) also ends the parse there by throwing
// antlr4::ParseCancellationException, from the rule that detected it.
// REQUIRES: the list outlives the listener's use.
class CollectErrors final : public antlr4::BaseErrorListener {
 public:
  explicit CollectErrors(std::vector<SyntaxError>& errors,
                         std::size_t limit = std::numeric_limits<std::size_t>::max(), bool stops_parse = false)
      : errors_(errors), limit_(limit), stops_parse_(stops_parse) {}

  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offending_symbol, std::size_t line,
                   std::size_t column, const std::string& message, std::exception_ptr error) override;

  // The outermost rule context of the parse this listener stopped; null
  // while it has not stopped one.
  antlr4::ParserRuleContext* stopped_root() const { return stopped_root_; }

 private:
  std::vector<SyntaxError>& errors_;
  std::size_t limit_;
  bool stops_parse_;
  antlr4::ParserRuleContext* stopped_root_ = nullptr;
};

}  // namespace lumora_query
