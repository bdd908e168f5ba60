#pragma once

// Letter case as the query language folds it: only the ASCII letters A-Z;
// every other byte, UTF-8 included, stays as it is.

#include <string>
#include <string_view>

namespace lumora_base {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace lumora_base
