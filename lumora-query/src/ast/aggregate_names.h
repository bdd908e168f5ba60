#pragma once

#include <string_view>

namespace lumora_query::ast {

// True for the eight aggregate function names, in any ASCII letter case:
// count, sum, avg, min, max, collect, percentileCont, percentileDisc.
bool is_aggregate_name(std::string_view name);

// True for percentileCont and percentileDisc, the aggregates that take a
// second argument.
bool is_percentile_name(std::string_view name);

}  // namespace lumora_query::ast
