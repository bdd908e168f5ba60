/*
 * Quotes the input from the start token to the offending one through the token stream, then
 * notifies the listeners at the offending token with the exception attached.
 */
#include "parser/statement_error_strategy.h"

#include <exception>
#include <string>

namespace lumora_query {

void StatementErrorStrategy::reportNoViableAlternative(antlr4::Parser* recognizer,
                                                       const antlr4::NoViableAltException& e) {
  antlr4::TokenStream* tokens = recognizer->getTokenStream();
  std::string input;
  // End of input has no source text to quote.
  if (e.getStartToken()->getType() == antlr4::Token::EOF) {
    input = "<EOF>";
  } else {
    input = tokens->getText(e.getStartToken(), e.getOffendingToken());
  }
  recognizer->notifyErrorListeners(e.getOffendingToken(), "no viable alternative at input '" + input + "'",
                                   std::make_exception_ptr(e));
}

}  // namespace lumora_query
