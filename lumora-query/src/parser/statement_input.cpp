/*
 * Prepares statement text for the lexer: bytes are validated before they are decoded, and the
 * stream then takes over the code points without decoding again.
 */
#include "parser/statement_input.h"

#include <utility>

#include <fmt/format.h>

#include "lumora_base/utf8.h"

namespace lumora_query {

std::expected<std::u32string, SyntaxError> decode_statement_text(std::string_view text) {
  if (auto bad = lumora_base::find_invalid_utf8(lumora_base::as_byte_span(text))) {
    // The position of the offending byte, counted over the valid text before it.
    std::size_t line = 1;
    std::size_t column = 0;
    for (const char32_t cp : lumora_base::decode_utf8(text.substr(0, *bad))) {
      if (cp == U'\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return std::unexpected(SyntaxError{line, column, fmt::format("invalid UTF-8 at byte offset {}", *bad)});
  }
  return lumora_base::decode_utf8(text);
}

StatementCharStream::StatementCharStream(std::u32string code_points) {
  _data = std::move(code_points);
  p = 0;
}

}  // namespace lumora_query
