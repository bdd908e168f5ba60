#pragma once

// PlanStatistics read from the graph store in one transaction.

#include "lumora_graph/graph_store.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// REQUIRES: the transaction behind `txn` outlives this object.
class GraphStatistics final : public PlanStatistics {
 public:
  explicit GraphStatistics(lumora_graph::Txn txn) noexcept : txn_(txn) {}

  Planned<std::uint64_t> node_count() override;
  Planned<std::uint64_t> edge_count() override;
  Planned<std::uint64_t> label_count(std::string_view label) override;
  Planned<std::uint64_t> rel_type_count(std::string_view type) override;
  Planned<bool> has_index(std::string_view label, std::string_view prop) override;
  Planned<std::uint64_t> index_match_count(std::string_view label, std::string_view prop,
                                           std::span<const lumora_graph::PropertyValue> keys) override;

 private:
  lumora_graph::Txn txn_;
};

}  // namespace lumora_query::planner
