#include "parser/collect_errors.h"

namespace lumora_query {

void CollectErrors::syntaxError(antlr4::Recognizer*, antlr4::Token*, std::size_t line, std::size_t column,
                                const std::string& message, std::exception_ptr) {
  errors_.push_back(SyntaxError{line, column, message});
}

}  // namespace lumora_query
