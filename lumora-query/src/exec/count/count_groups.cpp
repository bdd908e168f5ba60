#include <algorithm>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

#include "exec/count/count_shape.h"
#include "exec/project/group_key.h"
#include "exec/project/grouping.h"
#include "exec/rows/node_id_map.h"

namespace lumora_query::exec::counting {
namespace {

using lumora_graph::GraphStore;

// The positions of the groups the ordering on the count, then SKIP and
// LIMIT keep, in their order: a stable sort, so that groups with equal
// counts keep their first-seen order. Positions are sorted, not the groups:
// only the kept groups are moved.
std::vector<std::size_t> kept_positions(const ir::ExpandCount& count, std::span<const std::uint64_t> counts,
                                        std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit) {
  std::vector<std::size_t> kept(counts.size());
  std::iota(kept.begin(), kept.end(), std::size_t{0});
  std::size_t end = kept.size();
  if (count.top) end = static_cast<std::size_t>(std::min<std::uint64_t>(end, *count.top));
  // Only the first SKIP + LIMIT of the order are kept: a WITH's own LIMIT
  // (resolved as the statement runs) bounds the sort as the planned top does.
  if (limit) {
    end = static_cast<std::size_t>(std::min<std::uint64_t>(end, lumora_base::saturating_add(*limit, skip.value_or(0))));
  }
  if (count.sort) {
    const bool descending = *count.sort == ast::SortDir::Desc;
    // Ties by position: a partial sort of the first `end` is the stable sort's prefix.
    const auto before = [&](std::size_t a, std::size_t b) {
      if (counts[a] != counts[b]) return descending ? counts[a] > counts[b] : counts[a] < counts[b];
      return a < b;
    };
    std::ranges::partial_sort(kept, kept.begin() + static_cast<std::ptrdiff_t>(end), before);
  }
  kept.resize(end);
  if (skip && *skip >= 1) {
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(kept.size(), *skip)));
  }
  if (limit && kept.size() > *limit) kept.resize(static_cast<std::size_t>(*limit));
  return kept;
}

// The key property's values of the groups' nodes, by group: an integer in
// `ints`, any other value in `others`, neither for no value.
struct KeyValues {
  std::vector<std::optional<std::int64_t>> ints;
  std::vector<std::optional<PropertyValue>> others;  // empty while every value is an integer

  const PropertyValue* other(std::size_t at) const {
    return at < others.size() && others[at] ? &*others[at] : nullptr;
  }
  Binding binding(std::size_t at) const {
    if (ints[at]) return value_to_item_binding(property_value_to_value(PropertyValue(*ints[at])));
    const PropertyValue* value = other(at);
    return value_to_item_binding(value != nullptr ? property_value_to_value(PropertyValue(*value)) : Value());
  }
};

// The groups' positions in ascending order of their nodes. A whole-graph
// count's nodes are most of the ids below the largest: they are placed by id,
// not sorted.
std::vector<std::pair<NodeId, std::size_t>> ascending_nodes(const std::vector<std::pair<NodeId, Group>>& groups) {
  std::vector<std::pair<NodeId, std::size_t>> by_id;
  by_id.reserve(groups.size());
  NodeId top = 0;
  for (const auto& [node, group] : groups) top = std::max(top, node);
  if (groups.empty() || top / 4 > groups.size()) {
    for (std::size_t at = 0; at < groups.size(); ++at) by_id.emplace_back(groups[at].first, at);
    std::ranges::sort(by_id);
    return by_id;
  }
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> at_of(static_cast<std::size_t>(top) + 1, kNone);  // one group per node
  for (std::size_t at = 0; at < groups.size(); ++at) at_of[static_cast<std::size_t>(groups[at].first)] = at;
  for (std::size_t node = 0; node < at_of.size(); ++node) {
    if (at_of[node] != kNone) by_id.emplace_back(node, at_of[node]);
  }
  lumora_base::ensure(by_id.size() == groups.size(), "one group per node");
  return by_id;
}

// Read in node id order: the store finds ascending records by walking forward.
Result<KeyValues> key_values(ReadCaches& reads, TxnRef txn, const ast::PropAccess& access,
                             const std::vector<std::pair<NodeId, Group>>& groups) {
  const std::vector<std::pair<NodeId, std::size_t>> by_id = ascending_nodes(groups);
  KeyValues values;
  values.ints.resize(groups.size());
  std::size_t next = 0;  // into by_id
  KeyIdSlot key_slot;  // the key's id and directory place, kept from node to node
  const auto read_next = [&]() -> Result<void> {
    const auto [node, at] = by_id[next++];
    const Binding binding{Binding::Node{node}};
    lumora_graph::ByteSpan raw;
    auto found = reads.props().binding_prop_raw(txn, access, binding, key_slot, raw);
    // An integer, the usual key, is taken from its stored bytes as it lies.
    if (std::int64_t number = 0; found && *found == RawProp::Found &&
                                 lumora_graph::encode::raw_int(raw, number)) {
      values.ints[at] = number;
      return {};
    }
    PropertyValue value;
    auto present = reads.props().prop_into_from_raw(std::move(found), raw, txn, access, binding, value);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return {};
    if (const auto* number = value.get_if<std::int64_t>()) {
      values.ints[at] = *number;
    } else {
      values.others.resize(groups.size());
      values.others[at] = std::move(value);
    }
    return {};
  };
  if (txn.read() != nullptr && !by_id.empty()) {
    // A stored key: the reads stand on the records of one forward walk over
    // the node table instead of finding each record again.
    auto key = reads.nodes().prop_id_for(txn, access.prop);
    if (!key) return std::unexpected(std::move(key.error()));
    if (*key) {
      auto reader = reads.props().held_node_props(txn);
      if (!reader) return std::unexpected(std::move(reader.error()));
      std::vector<NodeId> ids;
      ids.reserve(by_id.size());
      for (const auto& entry : by_id) ids.push_back(entry.first);
      Result<void> failed;
      (*reader)->visit_nodes(ids, [&](NodeId, bool) {
        failed = read_next();
        return failed.has_value();
      });
      if (!failed) return std::unexpected(std::move(failed.error()));
    }
  }
  while (next < by_id.size()) {
    if (auto ok = read_next(); !ok) return std::unexpected(std::move(ok.error()));
  }
  return values;
}

// The merged group of each integer key. Keys that lie close together (ids,
// mostly) find theirs in an array by value: a whole-graph count has a group
// per node, and a hash table of them misses the cache on every key.
class IntGroups {
 public:
  explicit IntGroups(const std::vector<std::optional<std::int64_t>>& ints) {
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
    std::size_t present = 0;
    for (const auto& value : ints) {
      if (!value) continue;
      low = std::min(low.value_or(*value), *value);
      high = std::max(high.value_or(*value), *value);
      ++present;
    }
    if (present == 0 || ints.size() >= kNone) return;  // positions fit the slots
    const std::uint64_t span = static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(*low);
    if (span >= 2 * static_cast<std::uint64_t>(present) + 1024) return;
    low_ = *low;
    dense_.assign(static_cast<std::size_t>(span) + 1, kNone);
  }

  // The position of `value`'s group, or `fresh` made its position: which, and whether it was made.
  std::pair<std::size_t, bool> find_or_add(std::int64_t value, std::size_t fresh) {
    if (!dense_.empty()) {
      std::uint32_t& slot = dense_[static_cast<std::size_t>(static_cast<std::uint64_t>(value) -
                                                            static_cast<std::uint64_t>(low_))];
      if (slot != kNone) return {slot, false};
      slot = static_cast<std::uint32_t>(fresh);
      return {fresh, true};
    }
    const auto [position, made] = hashed_.emplace(std::bit_cast<std::uint64_t>(value), fresh);
    return {*position, made};
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::int64_t low_ = 0;
  std::vector<std::uint32_t> dense_;  // by value - low_; empty when hashed
  NodeIdMap<std::size_t> hashed_;     // the integer's bits, to its group's position
};

}  // namespace

Result<std::vector<std::pair<Binding, Group>>> keyed_groups(ReadCaches& reads, TxnRef txn,
                                                             const ir::ExpandCount& count,
                                                             std::vector<std::pair<NodeId, Group>> groups,
                                                             std::optional<std::uint64_t> skip,
                                                             std::optional<std::uint64_t> limit) {
  std::vector<std::pair<Binding, Group>> out;
  const auto keep = [&](auto& all, const auto& count_of) {
    std::vector<std::uint64_t> counts;
    counts.reserve(all.size());
    for (const auto& group : all) counts.push_back(count_of(group));
    const std::vector<std::size_t> kept = kept_positions(count, counts, skip, limit);
    std::vector<std::remove_cvref_t<decltype(all[0])>> picked;
    picked.reserve(kept.size());
    for (const std::size_t at : kept) picked.push_back(std::move(all[at]));
    return picked;
  };
  if (!count.key_prop) {
    auto picked = keep(groups, [](const auto& group) { return group.second.count; });
    out.reserve(picked.size());
    for (auto& [node, group] : picked) out.emplace_back(Binding{Binding::Node{node}}, std::move(group));
    return out;
  }
  lumora_base::ensure(count.collects.empty(), "a property key merges groups only without collects");
  const std::string& var = count.key_is_start ? count.hops.front().src : count.hops.back().dst;
  const ast::PropAccess access{var, *count.key_prop};
  auto values = key_values(reads, txn, access, groups);
  if (!values) return std::unexpected(std::move(values.error()));
  // Integer keys, the usual kind, merge through a map of their own: keys of
  // different kinds are never the same, and an integer needs no general key.
  IntGroups by_int(values->ints);
  std::optional<std::size_t> null_group;
  GroupIndex index;  // the other kinds
  std::vector<std::size_t> other_groups;  // by position in `index`: the merged group's
  // The first group's position and the merged count: without collects, a
  // group is its count.
  std::vector<std::pair<std::size_t, std::uint64_t>> merged;
  merged.reserve(groups.size());
  for (std::size_t at = 0; at < groups.size(); ++at) {
    std::optional<std::size_t> joins;  // the merged group this one adds to
    if (values->ints[at]) {
      const auto [position, fresh] = by_int.find_or_add(*values->ints[at], merged.size());
      if (!fresh) joins = position;
    } else if (!values->other(at)) {
      if (null_group) joins = null_group;
      null_group = joins.value_or(merged.size());
    } else {
      auto hash = binding_hash_key(values->binding(at));
      if (!hash) return std::unexpected(std::move(hash.error()));
      GroupKey group_key;
      group_key.push_back(std::move(*hash));
      const auto [position, fresh] = index.find_or_add(std::move(group_key));
      if (fresh) {
        other_groups.push_back(merged.size());
      } else {
        joins = other_groups[position];
      }
    }
    if (joins) {
      merged[*joins].second += groups[at].second.count;
    } else {
      merged.emplace_back(at, groups[at].second.count);
    }
  }
  for (const auto& [at, paths] : keep(merged, [](const auto& entry) { return entry.second; })) {
    out.emplace_back(values->binding(at), Group{paths, {}});
  }
  return out;
}

}  // namespace lumora_query::exec::counting
