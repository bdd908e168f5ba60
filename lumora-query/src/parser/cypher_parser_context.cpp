#include "parser/cypher_parser_context.h"

namespace lumora_query {
namespace {

antlr4::tree::TerminalNode* as_token(antlr4::tree::ParseTree* child, std::size_t type) {
  auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(child);
  if (terminal == nullptr || dynamic_cast<antlr4::tree::ErrorNode*>(child) != nullptr) return nullptr;
  return terminal->getSymbol()->getType() == type ? terminal : nullptr;
}

}  // namespace

antlr4::tree::TerminalNode* CypherParserContext::getToken(std::size_t type, std::size_t i) {
  for (auto* child : children) {
    if (auto* token = as_token(child, type)) {
      if (i == 0) return token;
      --i;
    }
  }
  return nullptr;
}

std::vector<antlr4::tree::TerminalNode*> CypherParserContext::getTokens(std::size_t type) {
  std::vector<antlr4::tree::TerminalNode*> out;
  for (auto* child : children) {
    if (auto* token = as_token(child, type)) out.push_back(token);
  }
  return out;
}

}  // namespace lumora_query
