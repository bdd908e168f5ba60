#pragma once

#include <string>

#include "parser/generated/CypherLexer.h"

namespace lumora_query {

// The query lexer as statements use it: "token recognition error at: '{}'"
// quotes the unmatched text exactly as written, line breaks and tabs included
// (the runtime would escape them).
class StatementLexer final : public CypherLexer {
 public:
  using CypherLexer::CypherLexer;

  std::string getErrorDisplay(const std::string& text) override { return text; }
};

}  // namespace lumora_query
