/*
 * Recognises aggregate function names by lower-casing their ASCII letters and comparing the whole
 * name with fixed spellings.
 */
#include "ast/aggregate_names.h"

#include <algorithm>
#include <array>
#include <string>

#include "lumora_base/ascii.h"

namespace lumora_query::ast {
using lumora_base::ascii_lower;

bool is_aggregate_name(std::string_view name) {
  // Entries must be lower case, since the folded name is compared exactly: percentileCont is
  // looked up as percentilecont.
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
