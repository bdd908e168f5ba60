#include "parser/nesting_depth.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <vector>

#include "parser/generated/CypherLexer.h"

namespace lumora_query {
namespace {

using L = CypherLexer;

// Upper bound on the depth without lexing: every opening token is one of
// ( [ { or the word CASE, in some letter case.
std::size_t count_possible_openers(std::u32string_view text) {
  auto lower = [](char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; };
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'(' || c == U'[' || c == U'{') {
      ++count;
    } else if (lower(c) == U'c' && i + 3 < text.size() && lower(text[i + 1]) == U'a' && lower(text[i + 2]) == U's' &&
               lower(text[i + 3]) == U'e') {
      ++count;
    }
  }
  return count;
}

bool ends_expression(std::size_t type) {
  switch (type) {
    case L::ID: case L::ESC_LITERAL: case L::CHAR_LITERAL: case L::STRING_LITERAL: case L::DIGIT:
    case L::TRUE: case L::FALSE: case L::NULL_W: case L::RPAREN: case L::RBRACK: case L::RBRACE:
    case L::END: case L::FILTER: case L::EXTRACT: case L::COUNT: case L::ANY: case L::NONE: case L::SINGLE:
      return true;
    default:
      return false;
  }
}

std::size_t opener_of(std::size_t closer) {
  switch (closer) {
    case L::RPAREN: return L::LPAREN;
    case L::RBRACK: return L::LBRACK;
    case L::RBRACE: return L::LBRACE;
    default: return L::CASE;
  }
}

}  // namespace

std::optional<SyntaxError> check_nesting_depth(StatementCharStream& input) {
  constexpr std::size_t limit = kMaxNestingDepth;
  if (count_possible_openers(input.code_points()) <= limit) return std::nullopt;

  CypherLexer lexer(&input);
  lexer.removeErrorListeners();
  // Open constructs, innermost last. A closing token pops only its own kind of
  // opener, so stray closers never make the measure smaller than the nesting
  // the parser would build. END closes a CASE only where it cannot be a
  // variable: after a token that ends an expression, or after a property key
  // or label (a word following DOT or COLON).
  std::vector<std::size_t> open;
  std::size_t previous = 0;
  std::size_t before_previous = 0;
  std::optional<SyntaxError> error;
  for (;;) {
    std::unique_ptr<antlr4::Token> token = lexer.nextToken();
    const std::size_t type = token->getType();
    if (type == antlr4::Token::EOF) break;
    if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    switch (type) {
      case L::LPAREN: case L::LBRACK: case L::LBRACE: case L::CASE:
        open.push_back(type);
        if (open.size() > limit) {
          error = SyntaxError{token->getLine(), token->getCharPositionInLine(),
                              fmt::format("nesting deeper than {} levels at '{}'", limit, token->getText())};
        }
        break;
      case L::RPAREN: case L::RBRACK: case L::RBRACE:
        if (!open.empty() && open.back() == opener_of(type)) open.pop_back();
        break;
      case L::END:
        if (!open.empty() && open.back() == L::CASE &&
            (ends_expression(previous) || before_previous == L::DOT || before_previous == L::COLON)) {
          open.pop_back();
        }
        break;
      default:
        break;
    }
    if (error) break;
    before_previous = previous;
    previous = type;
  }
  input.seek(0);
  return error;
}

}  // namespace lumora_query
