/*
 * Lists the relationships of one node that fit a pattern's direction and types, reading them from
 * an outgoing and an incoming table. The resolved type ids and both table readers are set up once
 * and then shared by every read. The forward and the reverse listing go through the same passes;
 * the reverse one flips the direction and also asks for ranks, which are worked out from the pass
 * number and the table alone, without reading the neighbours' lists.
 */
#include "exec/read/pattern_adjacency.h"

#include <algorithm>

namespace lumora_query::exec {
namespace {

ast::RelDirection reversed(ast::RelDirection direction) {
  switch (direction) {
    case ast::RelDirection::Right: return ast::RelDirection::Left;
    case ast::RelDirection::Left: return ast::RelDirection::Right;
    case ast::RelDirection::Either: break;
  }
  return ast::RelDirection::Either;
}

}  // namespace

Result<PatternAdjacency> PatternAdjacency::open(TxnRef txn, ast::RelDirection direction,
                                                const std::vector<std::string>& types) {
  PatternAdjacency out;
  out.direction_ = direction;
  auto ids = resolve_type_ids(txn, types);
  if (!ids) return std::unexpected(std::move(ids.error()));
  // No list means any type, so read() makes one untyped pass; an empty list is kept as such, and
  // read() then makes no pass and gives no rows.
  if (*ids) {
    // A repeated name adds nothing: its relationships were listed by its first pass.
    std::vector<std::uint32_t> distinct;
    for (const std::uint32_t id : **ids) {
      if (std::ranges::find(distinct, id) == distinct.end()) distinct.push_back(id);
    }
    out.type_ids_ = std::move(distinct);
  }
  // Both tables are opened whatever the direction, because against() on a Right pattern reads the
  // incoming one; read() relies on this and dereferences the readers unchecked.
  for (const std::uint8_t way : {lumora_graph::OUTGOING, lumora_graph::INCOMING}) {
    auto reader = lumora_graph::GraphStore::adjacency_reader(txn.txn(), way);
    if (!reader) return std::unexpected(graph_failure(std::move(reader.error())));
    out.readers_[way == lumora_graph::OUTGOING ? 0 : 1].emplace(std::move(*reader));
  }
  return out;
}

Result<void> PatternAdjacency::along(lumora_graph::NodeId node, std::vector<lumora_graph::AdjEntry>& out) const {
  return read(node, direction_, out, nullptr);
}

Result<void> PatternAdjacency::against(lumora_graph::NodeId node, std::vector<lumora_graph::AdjEntry>& out,
                                       std::vector<std::uint32_t>& ranks) const {
  return read(node, reversed(direction_), out, &ranks);
}

Result<void> PatternAdjacency::read(lumora_graph::NodeId node, ast::RelDirection direction,
                                    std::vector<lumora_graph::AdjEntry>& out, std::vector<std::uint32_t>* ranks) const {
  out.clear();
  if (ranks != nullptr) ranks->clear();
  // A row read from one end is, at its other end, a row of the other table:
  // rank 2 * pass for outgoing rows there, one more for incoming ones.
  const auto rank_rows = [&](std::uint32_t pass, bool outgoing_here) {
    // Growing the list gives the new rank to the rows just appended and leaves earlier ones alone,
    // so this must follow each append. In pass 1, outgoing rows here get 3 and incoming ones 2.
    if (ranks != nullptr) ranks->resize(out.size(), 2 * pass + (outgoing_here ? 1 : 0));
  };
  const auto pass = [&](std::uint32_t index, std::optional<std::uint32_t> type) -> Result<void> {
    if (direction != ast::RelDirection::Left) {
      if (auto read = readers_[0]->append(node, type, out); !read) {
        return std::unexpected(graph_failure(std::move(read.error())));
      }
      rank_rows(index, true);
    }
    if (direction == ast::RelDirection::Right) return {};
    // Marks where this pass's incoming rows begin, so that the removal below cannot touch rows
    // already listed.
    const std::size_t outgoing = out.size();
    if (auto read = readers_[1]->append(node, type, out); !read) {
      return std::unexpected(graph_failure(std::move(read.error())));
    }
    // Under Left alone the incoming table is the only source of self-loops, so they stay.
    if (direction == ast::RelDirection::Either) {
      // A self-loop is listed once, by the outgoing rows: an incoming row
      // back to the node itself is one.
      const auto loops = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(outgoing), out.end(),
                                        [&](const lumora_graph::AdjEntry& entry) { return entry.neighbor == node; });
      out.erase(loops, out.end());
    }
    // Ranked after the removal, so that both lists keep the same length.
    rank_rows(index, false);
    return {};
  };
  if (!type_ids_) return pass(0, std::nullopt);
  for (std::uint32_t index = 0; index < type_ids_->size(); ++index) {
    // A failed pass ends the read at once, leaving the rows of earlier passes in `out`.
    if (auto ok = pass(index, (*type_ids_)[index]); !ok) return ok;
  }
  return {};
}

}  // namespace lumora_query::exec
