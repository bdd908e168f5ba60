#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "antlr4-runtime.h"
#include "lumora_query/syntax_error.h"

namespace lumora_query {

// Decodes statement text from UTF-8 into code points, strictly: overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are refused with a
// syntax error at the position of the offending byte. A leading byte-order
// mark is kept: it is a letter of the text like any other code point.
std::expected<std::u32string, SyntaxError> decode_statement_text(std::string_view text);

// Character stream over already decoded statement text. The runtime's own
// loading would strip a leading byte-order mark and throw on invalid UTF-8.
class StatementCharStream final : public antlr4::ANTLRInputStream {
 public:
  explicit StatementCharStream(std::u32string code_points);

  // The whole text; valid as long as the stream.
  std::u32string_view code_points() const { return _data; }
};

}  // namespace lumora_query
