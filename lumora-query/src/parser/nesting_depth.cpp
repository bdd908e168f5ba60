#include "parser/nesting_depth.h"

#include <fmt/format.h>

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
    default: return L::LBRACE;
  }
}

// A word CASE is a name (label, relationship type, property or map key), not
// an expression, right after `.` or right before one of `: ) ] } | ,`; a CASE
// expression is never followed by those.
bool case_is_name(std::size_t previous, std::size_t next) {
  if (previous == L::DOT) return true;
  switch (next) {
    case L::COLON: case L::RPAREN: case L::RBRACK: case L::RBRACE: case L::STICK: case L::COMMA:
      return true;
    default:
      return false;
  }
}

// A word END is a name right after `.` or right before `:`. Otherwise it
// closes a CASE only where it cannot be a variable: after a token that ends an
// expression, or after a property key or label (a word following `.` or `:`).
bool end_closes_case(std::size_t before_previous, std::size_t previous, std::size_t next) {
  if (previous == L::DOT || next == L::COLON) return false;
  return ends_expression(previous) || before_previous == L::DOT || before_previous == L::COLON;
}

struct Token {
  std::size_t type;
  std::size_t line;
  std::size_t column;
  std::string text;
};

// The statement's tokens on the default channel, end of input excluded.
std::vector<Token> default_channel_tokens(antlr4::BufferedTokenStream& stream) {
  stream.fill();
  std::vector<Token> tokens;
  for (antlr4::Token* token : stream.getTokens()) {
    const std::size_t type = token->getType();
    if (type == antlr4::Token::EOF || token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    const bool opens = type == L::LPAREN || type == L::LBRACK || type == L::LBRACE || type == L::CASE;
    tokens.push_back(Token{type, token->getLine(), token->getCharPositionInLine(),
                           opens ? token->getText() : std::string()});
  }
  return tokens;
}

}  // namespace

std::optional<SyntaxError> check_nesting_depth(std::u32string_view text, antlr4::BufferedTokenStream& stream) {
  constexpr std::size_t limit = kMaxNestingDepth;
  if (count_possible_openers(text) <= limit) return std::nullopt;

  const std::vector<Token> tokens = default_channel_tokens(stream);
  auto type_at = [&](std::size_t i) { return i < tokens.size() ? tokens[i].type : std::size_t{0}; };
  // Open constructs, innermost last. A closing bracket pops the CASE levels
  // above its own opener and the opener, and nothing when its opener is not
  // the first bracket below them, so stray closers never make the measure
  // smaller than the nesting the parser would build. END pops a CASE only when
  // one is on top.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::size_t type = tokens[i].type;
    const std::size_t previous = i > 0 ? type_at(i - 1) : 0;
    const std::size_t before_previous = i > 1 ? type_at(i - 2) : 0;
    switch (type) {
      case L::CASE:
        if (case_is_name(previous, type_at(i + 1))) break;
        [[fallthrough]];
      case L::LPAREN: case L::LBRACK: case L::LBRACE:
        open.push_back(type);
        if (open.size() > limit) {
          return SyntaxError{tokens[i].line, tokens[i].column,
                             fmt::format("nesting deeper than {} levels at '{}'", limit, tokens[i].text)};
        }
        break;
      case L::RPAREN: case L::RBRACK: case L::RBRACE: {
        std::size_t below = open.size();
        while (below > 0 && open[below - 1] == L::CASE) --below;
        if (below > 0 && open[below - 1] == opener_of(type)) open.resize(below - 1);
        break;
      }
      case L::END:
        if (!open.empty() && open.back() == L::CASE && end_closes_case(before_previous, previous, type_at(i + 1))) {
          open.pop_back();
        }
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace lumora_query
