#pragma once

#include <cstddef>
#include <optional>

#include "lumora_query/syntax_error.h"
#include "parser/statement_input.h"

namespace lumora_query {

// Deepest nesting of brackets, braces, parentheses and CASE expressions that a
// statement may have. The parser recurses about fifteen rules per level, so
// this bounds its stack use (and that of whatever walks the tree later). On an
// 8 MiB stack an unoptimised build overflows past about 3,100 levels, an
// AddressSanitizer build past about 800.
inline constexpr std::size_t kMaxNestingDepth = 128;

// Refuses text nested deeper than kMaxNestingDepth levels, before it is
// parsed, with an error at the opening token that goes one level too deep.
// Reads `input` from the start and leaves it rewound.
std::optional<SyntaxError> check_nesting_depth(StatementCharStream& input);

}  // namespace lumora_query
