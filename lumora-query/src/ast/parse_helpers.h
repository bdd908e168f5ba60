#pragma once

// Number and string literal parsing. The lexer accepts more forms than these
// do (`_` separators, upper-case 0X/0O prefixes, d/f suffixes, more escapes);
// such literals are refused here with a syntax error.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query::ast {

// An Int or Float literal from the text of a number, possibly with a leading
// "-": 123, 0x1F, 0o17, 1.5, .5, 1e3.
std::expected<Literal, QueryError> parse_num_lit_text(std::string_view text);

// A 64-bit integer from decimal, 0x hexadecimal or 0o octal digits, possibly
// with a leading "-"; "-9223372036854775808" is the smallest.
std::expected<std::int64_t, QueryError> parse_int_literal(std::string_view text);

// The body of a quoted literal (quotes removed) with its escapes resolved:
// \" \' \\ \b \f \n \r \t and \uXXXX.
std::expected<std::string, QueryError> unescape_string(std::string_view body);

}  // namespace lumora_query::ast
