#include "parser/collect_errors.h"

namespace lumora_query {

void CollectErrors::syntaxError(antlr4::Recognizer* recognizer, antlr4::Token*, std::size_t line, std::size_t column,
                                const std::string& message, std::exception_ptr) {
  if (errors_.size() < limit_) {
    errors_.push_back(SyntaxError{line, column, message});
    return;
  }
  if (!stops_parse_) return;
  // The rules unwound by the exception leave the parser without a context,
  // so the root is found now.
  auto* parser = dynamic_cast<antlr4::Parser*>(recognizer);
  antlr4::tree::ParseTree* context = parser != nullptr ? parser->getContext() : nullptr;
  while (context != nullptr && context->parent != nullptr) context = context->parent;
  stopped_root_ = dynamic_cast<antlr4::ParserRuleContext*>(context);
  throw antlr4::ParseCancellationException("too many syntax errors");
}

}  // namespace lumora_query
