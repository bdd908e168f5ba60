#pragma once

#include <cstddef>
#include <string>

namespace lumora_query {

// One syntax error of a statement: where it was found and the message.
// line counts from 1 (line feeds only); column counts code points from 0.
struct SyntaxError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;

  // "line {line}:{column} {message}", the form users see.
  std::string text() const;

  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

}  // namespace lumora_query
