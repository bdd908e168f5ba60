#pragma once

// The adjacency one relationship pattern walks (its direction and its
// types), for searches that expand many nodes: the type names are resolved
// once and the adjacency tables stay open while it lives, so an expansion
// costs one range read per type and direction.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exec/run/executor_core.h"

namespace lumora_query::exec {

class PatternAdjacency {
 public:
  // REQUIRES: while it lives, nothing else opens adj_out or adj_in in a
  // write transaction (a write transaction allows one handle per table).
  static Result<PatternAdjacency> open(TxnRef txn, ast::RelDirection direction,
                                       const std::vector<std::string>& types);

  // The rows of `node` along the pattern, replacing `out`, in the order of
  // neighbors_for_direction: types in the order written, outgoing before
  // incoming, then store order; each relationship once.
  Result<void> along(lumora_graph::NodeId node, std::vector<lumora_graph::AdjEntry>& out) const;
  // The rows that lead into `node` along the pattern (its reverse
  // direction), replacing `out`: each neighbour steps to `node`. `ranks`
  // gets, for each row, where it falls in its neighbour's along() list:
  // rows of a lower rank come first there, rows of one rank in
  // (type id, relationship id) order.
  Result<void> against(lumora_graph::NodeId node, std::vector<lumora_graph::AdjEntry>& out,
                       std::vector<std::uint32_t>& ranks) const;

 private:
  // One pass per type (or one for every type), each reading the outgoing
  // rows, the incoming ones or both; `ranks`, when given, as against().
  Result<void> read(lumora_graph::NodeId node, ast::RelDirection direction, std::vector<lumora_graph::AdjEntry>& out,
                    std::vector<std::uint32_t>* ranks) const;

  ast::RelDirection direction_ = ast::RelDirection::Either;
  // Distinct known type ids in the order written; none: any type.
  std::optional<std::vector<std::uint32_t>> type_ids_;
  std::array<std::optional<lumora_graph::AdjacencyReader>, 2> readers_;  // outgoing, incoming
};

}  // namespace lumora_query::exec
