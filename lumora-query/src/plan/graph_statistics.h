#pragma once

// PlanStatistics read from the graph store in one transaction.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumora_graph/graph_store.h"
#include "plan/statistics.h"

namespace lumora_query::planner {

// Each answer is read once: planning asks for the same counts from several
// places (the cost model, then the index-seek rewrite), and every read opens
// tables. REQUIRES: the transaction behind `txn` outlives this object, and
// nothing writes in it while the object is in use.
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
  struct IndexCount {
    std::string label, prop;
    std::vector<lumora_graph::PropertyValue> keys;
    std::uint64_t count = 0;
  };

  lumora_graph::Txn txn_;
  std::optional<std::uint64_t> nodes_, edges_;
  std::map<std::string, std::uint64_t, std::less<>> labels_, types_;
  std::map<std::pair<std::string, std::string>, bool, std::less<>> indexed_;
  std::vector<IndexCount> index_counts_;
};

}  // namespace lumora_query::planner
