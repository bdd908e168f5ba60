#pragma once

// What the planner's cost rules read of the graph: counts, index existence and
// index match counts, all as seen by the statement's own transaction. The
// planner sees the graph only through this interface, so its decisions (and the
// exact reads they make) can be tested against a fake.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lumora_graph/property_value.h"
#include "lumora_query/query_error.h"
#include "plan/logical_plan.h"

namespace lumora_query::planner {

template <class T>
using Planned = std::expected<T, QueryError>;

// Every failure is a QueryError of the Graph kind carrying the store's error.
class PlanStatistics {
 public:
  virtual ~PlanStatistics() = default;

  virtual Planned<std::uint64_t> node_count() = 0;
  virtual Planned<std::uint64_t> edge_count() = 0;
  // 0 for a label or type that does not exist.
  virtual Planned<std::uint64_t> label_count(std::string_view label) = 0;
  virtual Planned<std::uint64_t> rel_type_count(std::string_view type) = 0;
  // Whether a property index (unique or not) exists on (label, prop).
  virtual Planned<bool> has_index(std::string_view label, std::string_view prop) = 0;
  // The number of index entries whose key is one of `keys` (the keys that `=`
  // treats as one value), summed with saturation.
  virtual Planned<std::uint64_t> index_match_count(std::string_view label, std::string_view prop,
                                                   std::span<const lumora_graph::PropertyValue> keys) = 0;
  // The number of index entries a range seek between the bounds reads (an
  // open side has none), counted up to `cap`: min(count, cap). Counting stops
  // at the cap, so weighing a wide range costs no more than the cap.
  virtual Planned<std::uint64_t> index_range_count(std::string_view label, std::string_view prop,
                                                   const std::optional<ir::SeekBound>& lower,
                                                   const std::optional<ir::SeekBound>& upper, std::uint64_t cap) = 0;
};

}  // namespace lumora_query::planner
