#pragma once

#include <cstddef>
#include <vector>

#include "antlr4-runtime.h"

namespace lumora_query {

// Base of every generated rule context of CypherParser. Its token accessors
// (which the generated accessors such as DISTINCT() and NOT() call) find
// terminal children of a token type but skip error nodes, the tokens that
// error recovery skipped or made up; the runtime's own versions count them.
class CypherParserContext : public antlr4::ParserRuleContext {
 public:
  using antlr4::ParserRuleContext::ParserRuleContext;

  // The i-th direct terminal child (from 0) of type `type`, or null.
  antlr4::tree::TerminalNode* getToken(std::size_t type, std::size_t i);

  // Every direct terminal child of type `type`, in input order.
  std::vector<antlr4::tree::TerminalNode*> getTokens(std::size_t type);
};

}  // namespace lumora_query
