#include "exec/count/counter.h"

namespace lumora_query::exec::counting {

// DistinctEndCount: the number of distinct two-hop ends.

void Counter::note_starts(std::size_t starts) noexcept {
  lone_start_ = starts == 1 && roles_.strategy == ir::CountStrategy::DistinctEnds;
}

Result<void> Counter::visit_middle_once(NodeId start, const lumora_graph::AdjEntry& first) {
  if (auto ok = guard_.step(); !ok) return ok;
  const Stage& second = shape_.stages[1];
  std::uint64_t all = 0;
  if (stage_types_[1]) {
    // As skipped_entry: the middle's rows hold the first relationship only
    // when the hops run opposite ways or it is a self-loop.
    const bool skips_first =
        shape_.unique && (shape_.stages.front().direction != second.direction || start == first.neighbor);
    auto read = reader(1).visit(first.neighbor, stage_types_[1]->id, [&](const lumora_graph::AdjEntry& entry) {
      ++all;
      if (skips_first && entry.edge == first.edge && entry.type_id == first.type_id) return true;
      if (in_label_sets(1, entry.neighbor)) ends_.insert(entry.neighbor);
      return true;
    });
    if (!read) return std::unexpected(graph_failure(std::move(read.error())));
  }
  if (auto ok = guard_.count_relationship_expansions(all); !ok) return ok;
  expanded_[1] += all;
  return {};
}

}  // namespace lumora_query::exec::counting
