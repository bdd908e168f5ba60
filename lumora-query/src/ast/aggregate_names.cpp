#include "ast/aggregate_names.h"

#include <algorithm>
#include <array>
#include <string>

namespace lumora_query::ast {
namespace {

// Only A-Z are folded: a name holding any other letter never matches.
std::string ascii_lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool is_aggregate_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "count", "sum", "avg", "min", "max", "collect", "percentilecont", "percentiledisc"};
  const std::string folded = ascii_lower(name);
  return std::ranges::find(kNames, folded) != kNames.end();
}

bool is_percentile_name(std::string_view name) {
  const std::string folded = ascii_lower(name);
  return folded == "percentilecont" || folded == "percentiledisc";
}

}  // namespace lumora_query::ast
