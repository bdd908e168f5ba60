#pragma once

// PlanStatistics read from the graph store in one transaction.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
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
  // Catalog ids of label and relationship type names (one name table) and of
  // property keys; none for a name the catalog does not have.
  std::map<std::string, std::optional<std::uint32_t>, std::less<>> label_ids, prop_ids;
  // Per index (label id, property id) and value type tag: whether the index
  // holds a key of that type. `=` on a number seeks both numeric types, and
  // an index mostly holds one of them.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, bool> index_regions;
};

}  // namespace lumora_query

namespace lumora_query::planner {

// A memo and the commit the planning's read transaction sees.
struct SharedCounts {
  PlanningMemo::Counts* counts;
  std::uint64_t snapshot;
};

// Answers kept per map at most: a statement may name labels that do not exist.
inline constexpr std::size_t kMostKeptAnswers = 1024;

// Runs `use` on the memo's contents when they are this snapshot's, under its
// lock; with `replace`, contents of an earlier commit are dropped first.
template <class Use>
void with_memo(const SharedCounts& shared, bool replace, Use use) {
  PlanningMemo::Counts& memo = *shared.counts;
  const std::lock_guard lock(memo.mutex);
  if (replace && (!memo.snapshot || *memo.snapshot < shared.snapshot)) {
    memo.snapshot = shared.snapshot;
    memo.nodes.reset();
    memo.edges.reset();
    memo.labels.clear();
    memo.types.clear();
    memo.indexes.clear();
    memo.label_ids.clear();
    memo.prop_ids.clear();
    memo.index_regions.clear();
  }
  if (memo.snapshot == shared.snapshot) use(memo);
}

// The answer for `key` that the memo keeps (in the map `kept`) for the
// snapshot of `shared`; else `read()`'s, kept there when it succeeds. Without
// `shared` (a write transaction, or no memo), only `read()`.
template <class Map, class Key, class Read>
auto kept_or_read(const std::optional<SharedCounts>& shared, Map PlanningMemo::Counts::*kept, const Key& key,
                  Read read) -> decltype(read()) {
  if (!shared) return read();
  std::optional<typename Map::mapped_type> answer;
  with_memo(*shared, false, [&](PlanningMemo::Counts& memo) {
    if (const auto it = (memo.*kept).find(key); it != (memo.*kept).end()) answer = it->second;
  });
  if (answer) return *answer;
  auto read_answer = read();
  if (!read_answer) return read_answer;
  with_memo(*shared, true, [&](PlanningMemo::Counts& memo) {
    auto& answers = memo.*kept;
    if (answers.size() >= kMostKeptAnswers) answers.clear();
    answers.emplace(typename Map::key_type(key), *read_answer);
  });
  return read_answer;
}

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
  Planned<std::uint64_t> index_range_count(std::string_view label, std::string_view prop,
                                           const std::optional<ir::SeekBound>& lower,
                                           const std::optional<ir::SeekBound>& upper, std::uint64_t cap) override;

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
  lumora_graph::Txn txn_;
  std::optional<SharedCounts> shared_;
  std::optional<std::uint64_t> nodes_, edges_;
  std::map<std::string, std::uint64_t, std::less<>> labels_, types_;
  std::map<IndexKey, bool> indexed_;
  std::vector<IndexCount> index_counts_;
};

}  // namespace lumora_query::planner
