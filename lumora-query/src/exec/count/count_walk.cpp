/*
 * Counts one-hop and two-hop paths, start by start, from adjacency lists. prepare() and
 * open_adjacency() must come first, since they fill the label sets, property ids, types and
 * readers the walk relies on; count_from() then runs for each start, and finish() after the last.
 * When a two-hop walk without collects is keyed on the end node, it records visits to middle nodes
 * and makes empty groups, so their counts are incomplete until finish() multiplies them out. With
 * collects, paths are counted as they are walked.
 */
#include "exec/count/counter.h"

#include <algorithm>
#include <limits>

namespace lumora_query::exec::counting {

using lumora_graph::GraphStore;

// The walk path by path, and what the other strategies share of it.

Result<void> Counter::prepare() {
  for (const Stage& stage : shape_.stages) {
    auto& sets = label_sets_.emplace_back();
    for (const auto& label : stage.labels) {
      auto everywhere = nodes_.label_on_every_node(txn_, label);
      if (!everywhere) return std::unexpected(std::move(everywhere.error()));
      // A label every node has can exclude none, so it gets no set; a stage with no sets lets all
      // nodes through.
      if (*everywhere) continue;
      auto ids = GraphStore::all_node_ids_limited_in_txn(txn_.txn(), label, std::numeric_limits<std::size_t>::max());
      if (!ids) return std::unexpected(graph_failure(std::move(ids.error())));
      sets.emplace_back(std::move(*ids));
    }
  }
  for (const auto& [item, prop] : roles_.collects) {
    auto id = nodes_.prop_id_for(txn_, prop);
    if (!id) return std::unexpected(std::move(id.error()));
    collect_ids_.push_back(*id);
  }
  return {};
}

Result<void> Counter::open_adjacency() {
  for (const Stage& stage : shape_.stages) {
    auto& type = stage_types_.emplace_back();
    if (stage.type) {
      auto id = nodes_.label_id_for(txn_, *stage.type);
      if (!id) return std::unexpected(std::move(id.error()));
      // The stage keeps an empty type, which adjacency() answers with no rows, and opens no
      // reader. That differs from the StageType without an id below, which reads every type.
      if (!*id) continue;  // an unknown type has no rows
      type = StageType{**id};
    } else {
      type = StageType{std::nullopt};
    }
    auto& reader = readers_[stage.direction == lumora_graph::OUTGOING ? 0 : 1];
    if (reader) continue;
    auto opened = GraphStore::adjacency_reader(txn_.txn(), stage.direction);
    if (!opened) return std::unexpected(graph_failure(std::move(opened.error())));
    reader.emplace(std::move(*opened));
  }
  return {};
}

Result<void> Counter::count_from(NodeId start) {
  if (auto ok = guard_.step(); !ok) return ok;
  std::uint64_t start_paths = 0;  // keyed on the start node, without collects: added once at the end
  const std::vector<lumora_graph::AdjEntry>* rows = &first_rows_;
  if (counts_degrees()) {
    if (auto read = adjacency(0, start, first_rows_); !read) return read;
    // The start's rows are its rows as a middle node: its degree costs no second read.
    if (same_hops() && !known_degree(start)) remember_degree(start, first_rows_);
  } else if (same_hops()) {
    // The start's rows are its rows as a middle node: read once for both.
    auto found = middle_of(start);
    if (!found) return std::unexpected(std::move(found.error()));
    rows = &rows_of(**found);
  } else if (auto read = adjacency(0, start, first_rows_); !read) {
    return read;
  }
  // Expansions are counted before the labels are tested, so entries dropped below are included.
  expanded_[0] += rows->size();
  for (const auto& entry : *rows) {
    if (auto ok = guard_.relationship_expansion(); !ok) return ok;
    if (!in_label_sets(0, entry.neighbor)) continue;
    if (shape_.stages.size() == 1) {
      if (roles_.paths_only) {
        start_paths += 1;
      } else {
        group(roles_.key == KeyEnd::Source ? start : entry.neighbor).count += 1;
      }
      continue;
    }
    if (counts_degrees()) {
      if (auto ok = add_middle_paths(start, entry, start_paths); !ok) return ok;
    } else if (!roles_.collects.empty()) {
      if (auto ok = count_through(start, entry.edge, entry.neighbor); !ok) return ok;
    } else if (auto ok = visit_middle(start, entry, start_paths); !ok) {
      return ok;
    }
  }
  if (roles_.paths_only) {
    paths_ += start_paths;
  } else if (start_paths > 0) {
    // A start with no paths gets no group, so it yields no row with a count of zero.
    group(start).count += start_paths;
  }
  return {};
}

// Turns recorded visits into counts. A middle node visited 3 times with kept ends A and B adds 3
// to each; if the uniqueness test skipped A once, A ends at 2. All additions run before the
// subtractions, so the unsigned counts do not dip below zero on the way.
void Counter::finish() {
  if (roles_.key != KeyEnd::Destination) return;
  // An end without a group has no path left after the skips.
  const auto add = [this](NodeId end, std::uint64_t paths, bool more) {
    const std::size_t* at = group_index_.find(end);
    if (at == nullptr) return;
    Group& group = groups_[*at].second;
    group.count = more ? group.count + paths : group.count - paths;
  };
  for (const Middle& middle : middles_) {
    if (middle.visits == 0) continue;
    for (const auto& entry : middle.kept) add(entry.neighbor, middle.visits, true);
  }
  for (const NodeId end : unique_skips_) add(end, 1, false);
}

// Returns the node's record, reading its second hop only the first time. That read overwrites
// second_rows_.
Result<Counter::Middle*> Counter::middle_of(NodeId node) {
  if (const std::size_t* at = middle_index_.find(node)) return &middles_[*at];
  if (auto read = adjacency(1, node, second_rows_); !read) return std::unexpected(std::move(read.error()));
  middle_index_.emplace(node, middles_.size());
  Middle& middle = middles_.emplace_back();
  middle.all = second_rows_.size();
  if (label_sets_[1].empty()) {
    middle.kept.assign(second_rows_.begin(), second_rows_.end());
  } else {
    middle.kept.reserve(second_rows_.size());  // one allocation per middle node, not one per doubling
    for (const auto& entry : second_rows_) {
      if (in_label_sets(1, entry.neighbor)) middle.kept.push_back(entry);
    }
  }
  // Needed only when labels removed entries: a start that is also a middle node must still see its
  // full first hop.
  if (same_hops() && middle.kept.size() != second_rows_.size()) middle.rows = second_rows_;
  return &middle;
}

std::optional<std::size_t> Counter::skipped_entry(NodeId start, const lumora_graph::AdjEntry& first,
                                                  NodeId middle_node, const Middle& middle) const {
  if (!shape_.unique) return std::nullopt;
  // Seen from the middle node the first relationship points back, so the
  // second hop's list holds it only when it runs the other way or is a self-loop.
  if (shape_.stages.front().direction == shape_.stages.back().direction && start != middle_node) return std::nullopt;
  // The binary search relies on kept staying in adjacency order, which the label filter preserves.
  // If the kept edges of one type are 5, 9 and 12, first edge 9 gives index 1. An entry whose end
  // failed the labels is not found, so nothing is subtracted for it.
  const auto key = std::pair{first.type_id, first.edge};
  const auto it = std::ranges::lower_bound(middle.kept, key, {}, [](const lumora_graph::AdjEntry& entry) {
    return std::pair{entry.type_id, entry.edge};
  });
  if (it == middle.kept.end() || it->edge != first.edge) return std::nullopt;
  return static_cast<std::size_t>(it - middle.kept.begin());
}

Result<void> Counter::visit_middle(NodeId start, const lumora_graph::AdjEntry& first, std::uint64_t& start_paths) {
  if (roles_.keys_only && roles_.key == KeyEnd::Destination && lone_start_ &&
      middle_index_.find(first.neighbor) == nullptr) {
    return visit_middle_once(start, first);
  }
  if (auto ok = guard_.step(); !ok) return ok;
  auto found = middle_of(first.neighbor);
  if (!found) return std::unexpected(std::move(found.error()));
  Middle& middle = **found;
  // Every visit is charged for the full adjacency, even when the entries were read on an earlier
  // one.
  if (auto ok = guard_.count_relationship_expansions(middle.all); !ok) return ok;
  expanded_[1] += middle.all;
  const auto skip = skipped_entry(start, first, first.neighbor, middle);
  if (roles_.key == KeyEnd::Source) {
    start_paths += middle.kept.size() - (skip ? 1 : 0);
    return {};
  }
  middle.visits += 1;
  if (skip) unique_skips_.push_back(middle.kept[*skip].neighbor);
  // Groups must appear in the order a path-by-path walk meets their ends. With kept ends A, B and
  // C, a first visit that skips B makes groups for A and C and sets unseen to 1; a later visit
  // that skips nothing, or another entry, makes B's. An empty skip equals no index, so it excludes
  // nothing.
  switch (middle.seen) {
    case Middle::Seen::None:
      if (roles_.keys_only) {
        // The hottest loop of a count(DISTINCT) of two-hop ends: the set, inline.
        for (std::size_t i = 0; i < middle.kept.size(); ++i) {
          if (i != skip) ends_.insert(middle.kept[i].neighbor);
        }
      } else {
        for (std::size_t i = 0; i < middle.kept.size(); ++i) {
          if (i != skip) group(middle.kept[i].neighbor);
        }
      }
      middle.seen = skip ? Middle::Seen::AllBut : Middle::Seen::All;
      if (skip) middle.unseen = *skip;
      break;
    case Middle::Seen::AllBut:
      if (skip != middle.unseen) {
        group(middle.kept[middle.unseen].neighbor);
        middle.seen = Middle::Seen::All;
      }
      break;
    case Middle::Seen::All: break;
  }
  return {};
}

// An empty inner result means nothing to collect: an unresolved property name, an absent property
// or a null. The last two are cached as well, so they are not read again.
Result<std::optional<Value>> Counter::middle_value(NodeId middle, std::size_t collect) {
  const auto& id = collect_ids_[collect];
  if (!id) return std::nullopt;
  const auto key = std::pair{middle, *id};
  if (const auto it = middle_cache_.find(key); it != middle_cache_.end()) return it->second;
  auto read = GraphStore::get_node_prop_in_txn(txn_.txn(), middle, *id);
  if (!read) return std::unexpected(graph_failure(std::move(read.error())));
  std::optional<Value> value;
  if (*read && **read) {
    Value lifted = property_value_to_value(std::move(***read));
    if (!lifted.is_null()) value = std::move(lifted);  // collect() skips nulls
  }
  middle_cache_.emplace(key, value);
  return value;
}

Result<void> Counter::count_through(NodeId start, EdgeId first_edge, NodeId middle) {
  // Read before the second hop, since every path through this middle node collects the same
  // values.
  std::vector<std::optional<Value>> values;
  for (std::size_t c = 0; c < roles_.collects.size(); ++c) {
    auto value = middle_value(middle, c);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  if (auto ok = guard_.step(); !ok) return ok;
  if (auto read = adjacency(1, middle, second_rows_); !read) return read;
  expanded_[1] += second_rows_.size();
  for (const auto& entry : second_rows_) {
    if (auto ok = guard_.relationship_expansion(); !ok) return ok;
    if (shape_.unique && entry.edge == first_edge) continue;
    if (!in_label_sets(1, entry.neighbor)) continue;
    Group& g = group(roles_.key == KeyEnd::Source ? start : entry.neighbor);
    g.count += 1;
    for (std::size_t c = 0; c < values.size(); ++c) {
      // A path without a value is still counted: 3 paths through a node lacking the property give
      // a count of 3 and add nothing to the list.
      if (values[c]) g.collected[c].push_back(*values[c]);
    }
  }
  return {};
}

}  // namespace lumora_query::exec::counting
