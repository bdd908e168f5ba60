#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "antlr4-runtime.h"
#include "lumora_query/syntax_error.h"

namespace lumora_query {

// Deepest nesting of brackets, braces, parentheses and CASE expressions that a
// statement may have. The parser recurses about fifteen rules per level, so
// this bounds its stack use (and that of whatever walks the tree later). On an
// 8 MiB stack an unoptimised build overflows past about 3,100 levels, an
// AddressSanitizer build past about 800.
inline constexpr std::size_t kMaxNestingDepth = 128;

// Refuses text nested deeper than kMaxNestingDepth levels, before it is
// parsed, with an error at the opening token that goes one level too deep.
// `tokens` reads `text`, unread so far; when the text has more possible
// openers than the limit, every token is read into its buffer (the parser
// then parses from there).
std::optional<SyntaxError> check_nesting_depth(std::u32string_view text, antlr4::BufferedTokenStream& tokens);

}  // namespace lumora_query
