/*
 * Answers the planner's questions about graph size and indexes from one transaction, reading the
 * store as late as possible. A count or index check is looked for first in this object's own
 * fields, then in the memo shared between statements, and last in the store; a successful read is
 * then written back to both. Match counts for index keys are kept only in this object, and range
 * counts are not kept at all. Store errors become query errors and are never remembered, so a
 * later call reads again.
 */
#include "plan/graph_statistics.h"

#include <algorithm>

#include "lumora_base/checked_math.h"

namespace lumora_query::planner {
namespace {

using lumora_graph::GraphStore;

template <class T>
Planned<T> lift(lumora_graph::GraphResult<T> result) {
  if (!result) return std::unexpected(QueryError::graph(std::move(result.error())));
  return std::move(*result);
}

}  // namespace

// The count in `slot`, read the first time it is asked for.
template <class Read>
Planned<std::uint64_t> GraphStatistics::once(std::optional<std::uint64_t>& slot, KeptCount kept, Read read) {
  if (slot) return *slot;
  // With `false` the memo is only looked at: contents of another commit leave `slot` empty, and
  // the store is read below.
  if (shared_) with_memo(*shared_, false, [&](PlanningMemo::Counts& memo) { slot = memo.*kept; });
  if (slot) return *slot;
  auto count = lift(read());
  if (!count) return count;
  slot = *count;
  // The memo's lock is not held during the read, so two plannings may both read the same count.
  // With `true`, contents of an earlier commit are dropped first, while those of a later commit
  // stay untouched.
  if (shared_) with_memo(*shared_, true, [&](PlanningMemo::Counts& memo) { memo.*kept = *count; });
  return *slot;
}

template <class Map, class Key, class Read>
Planned<typename Map::mapped_type> GraphStatistics::once_per(Map& known, Map PlanningMemo::Counts::*kept,
                                                             const Key& key, Read read) {
  if (const auto it = known.find(key); it != known.end()) return it->second;
  auto answer = lift(kept_or_read(shared_, kept, key, read));
  if (!answer) return answer;
  // Lookups can use a `string_view`, but the map must own its key, hence the conversion here.
  known.emplace(typename Map::key_type(key), *answer);
  return *answer;
}

Planned<std::uint64_t> GraphStatistics::node_count() {
  return once(nodes_, &PlanningMemo::Counts::nodes, [&] { return GraphStore::node_count_in_txn(txn_); });
}

Planned<std::uint64_t> GraphStatistics::edge_count() {
  return once(edges_, &PlanningMemo::Counts::edges, [&] { return GraphStore::edge_count_in_txn(txn_); });
}

Planned<std::uint64_t> GraphStatistics::label_count(std::string_view label) {
  return once_per(labels_, &PlanningMemo::Counts::labels, label,
                  [&] { return GraphStore::label_count_in_txn(txn_, label); });
}

Planned<std::uint64_t> GraphStatistics::rel_type_count(std::string_view type) {
  return once_per(types_, &PlanningMemo::Counts::types, type,
                  [&] { return GraphStore::rel_type_count_in_txn(txn_, type); });
}

Planned<bool> GraphStatistics::has_index(std::string_view label, std::string_view prop) {
  return once_per(indexed_, &PlanningMemo::Counts::indexes, IndexKey(label, prop),
                  [&]() -> lumora_graph::GraphResult<bool> {
                    auto def = GraphStore::index_def_in_txn(txn_, label, prop);
                    if (!def) return std::unexpected(std::move(def.error()));
                    // A missing index is a successful `false`, so it is remembered like any other
                    // answer.
                    return def->has_value();
                  });
}

Planned<std::uint64_t> GraphStatistics::index_match_count(std::string_view label, std::string_view prop,
                                                          std::span<const lumora_graph::PropertyValue> keys) {
  // Variant-exact equality: equal keys are the same index entries.
  const auto same = [&](const IndexCount& known) {
    // Order matters here: the same keys in another order are counted again.
    return known.label == label && known.prop == prop && std::ranges::equal(known.keys, keys);
  };
  if (const auto it = std::ranges::find_if(index_counts_, same); it != index_counts_.end()) return it->count;
  std::uint64_t total = 0;
  for (const auto& key : keys) {
    auto count = GraphStore::index_match_count_in_txn(txn_, label, prop, key);
    if (!count) return std::unexpected(QueryError::graph(std::move(count.error())));
    // Each key adds its own count, so a key given twice counts twice. No keys give 0 without a
    // store read.
    total = lumora_base::saturating_add(total, *count);
  }
  index_counts_.push_back(
      IndexCount{std::string(label), std::string(prop), std::vector(keys.begin(), keys.end()), total});
  return total;
}

// The answer depends on `cap`. For a label of 100 nodes the seek rewrite passes 51, and a result
// of 51 then means more than half.
Planned<std::uint64_t> GraphStatistics::index_range_count(std::string_view label, std::string_view prop,
                                                          const std::optional<ir::SeekBound>& lower,
                                                          const std::optional<ir::SeekBound>& upper,
                                                          std::uint64_t cap) {
  const auto bound = [](const std::optional<ir::SeekBound>& side) -> std::optional<lumora_graph::RangeBound> {
    if (!side) return std::nullopt;
    return lumora_graph::RangeBound{side->value, side->inclusive};
  };
  auto cursor = GraphStore::index_range_cursor_in_txn(txn_, label, prop, bound(lower), bound(upper));
  if (!cursor) return std::unexpected(QueryError::graph(std::move(cursor.error())));
  if (!*cursor) return 0;  // a name not in the catalog: no entries
  auto count = (*cursor)->count_up_to(txn_, cap);
  if (!count) return std::unexpected(QueryError::graph(std::move(count.error())));
  return *count;
}

}  // namespace lumora_query::planner

namespace lumora_query {

// Defined here because creating and destroying the owned `Counts` needs its complete type.
PlanningMemo::PlanningMemo() : counts_(std::make_unique<Counts>()) {}
PlanningMemo::~PlanningMemo() = default;

}  // namespace lumora_query
