#pragma once

// PlanStatistics read from the graph store in one transaction.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumora_graph/graph_store.h"
#include "lumora_query/executor.h"
#include "plan/statistics.h"

namespace lumora_query {

// The counts and index existence read at one commit (`snapshot`, the read
// transaction's id). A reader of a later commit replaces them; one of an
// earlier commit neither reads nor replaces them, so an index planned from
// here is always one the reader's own snapshot has.
struct PlanningMemo::Counts {
  std::mutex mutex;
  std::optional<std::uint64_t> snapshot;
  std::optional<std::uint64_t> nodes, edges;
  std::map<std::string, std::uint64_t, std::less<>> labels, types;
  std::map<std::pair<std::string, std::string>, bool> indexes;  // (label, property): whether indexed
};

}  // namespace lumora_query

namespace lumora_query::planner {

// A memo and the commit the planning's read transaction sees.
struct SharedCounts {
  PlanningMemo::Counts* counts;
  std::uint64_t snapshot;
};

// Each answer is read once: planning asks for the same counts from several
// places (the cost model, then the index-seek rewrite), and every read opens
// tables. With `shared`, counts also come from (and go to) the memo kept
// between statements. REQUIRES: the transaction behind `txn` outlives this
// object, nothing writes in it while the object is in use, and `shared` is
// only given for a read transaction, with that transaction's id.
class GraphStatistics final : public PlanStatistics {
 public:
  explicit GraphStatistics(lumora_graph::Txn txn, std::optional<SharedCounts> shared = std::nullopt) noexcept
      : txn_(txn), shared_(shared) {}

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

  using KeptCount = std::optional<std::uint64_t> PlanningMemo::Counts::*;
  using IndexKey = std::pair<std::string, std::string>;
  template <class Read>
  Planned<std::uint64_t> once(std::optional<std::uint64_t>& slot, KeptCount kept, Read read);
  // The answer for `key` in `known` (a map like the memo's `kept`), read the first time it is asked for.
  template <class Map, class Key, class Read>
  Planned<typename Map::mapped_type> once_per(Map& known, Map PlanningMemo::Counts::*kept, const Key& key, Read read);
  // Runs `use` on the memo's counts when they are this snapshot's, under its
  // lock; with `replace`, counts of an earlier commit are dropped first.
  template <class Use>
  void with_memo(bool replace, Use use);

  lumora_graph::Txn txn_;
  std::optional<SharedCounts> shared_;
  std::optional<std::uint64_t> nodes_, edges_;
  std::map<std::string, std::uint64_t, std::less<>> labels_, types_;
  std::map<IndexKey, bool> indexed_;
  std::vector<IndexCount> index_counts_;
};

}  // namespace lumora_query::planner
