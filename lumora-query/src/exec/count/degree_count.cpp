/*
 * Counts two-hop paths by adding up middle-node degrees instead of walking the second hop for each
 * path. add_middle_paths looks up the middle's Degree and reads its rows only if none is known;
 * remember_degree then stores it by node id, in an array below dense_limit_ and in a map from
 * there on.
 */
#include "exec/count/counter.h"

#include <algorithm>

namespace lumora_query::exec::counting {

// DegreeCount: the number of two-hop paths from the middle nodes' degrees.

void Counter::size_degrees(std::uint64_t starts, std::uint64_t nodes) {
  // With 1000 nodes, 249 starts leave the limit alone and 250 set it to 3024.
  if (!counts_degrees() || starts * 4 < nodes) return;
  dense_limit_ = nodes * 2 + 1024;  // ids are never reused: deletions leave some gaps
}

const Counter::Degree& Counter::remember_degree(NodeId node, const std::vector<lumora_graph::AdjEntry>& rows) {
  Degree degree{rows.size(), 0};
  for (const auto& entry : rows) degree.kept += in_label_sets(1, entry.neighbor) ? 1 : 0;
  if (node >= dense_limit_) return *sparse_degrees_.emplace(node, degree).first;
  if (node >= dense_.size()) {
    // Doubling keeps resizes few; the cap still covers node, which is below dense_limit_ here.
    const std::uint64_t grown = std::max<std::uint64_t>(node + 1, dense_.size() * 2);
    dense_.resize(static_cast<std::size_t>(std::min(dense_limit_, grown)));
  }
  return dense_[node] = degree;
}

Result<void> Counter::add_middle_paths(NodeId start, const lumora_graph::AdjEntry& first, std::uint64_t& paths) {
  if (auto ok = guard_.step(); !ok) return ok;
  const Degree* degree = known_degree(first.neighbor);
  if (degree == nullptr) {
    if (auto read = adjacency(1, first.neighbor, second_rows_); !read) return read;
    degree = &remember_degree(first.neighbor, second_rows_);
  }
  // All rows are charged, even for a remembered degree, so the guard's count does not depend on
  // what was read.
  if (auto ok = guard_.count_relationship_expansions(degree->all); !ok) return ok;
  expanded_[1] += degree->all;
  paths += degree->kept - (walks_back(start, first) ? 1 : 0);
  return {};
}

}  // namespace lumora_query::exec::counting
