/*
 * Builds the error for a record that fails to decode, and turns a stored error into one line of
 * text, made afresh on each call by visiting the variant. Alternatives that wrap another layer's
 * error put a prefix before its own message; the others format the ids, names or detail they
 * carry.
 */
#include "lumora_graph/graph_error.h"

#include "lumora_base/debug_format.h"
#include "lumora_graph/records.h"

namespace lumora_graph {

GraphError GraphError::record_decode(std::string_view what) {
  // The text is copied into the error, so `what` need only live for the call. With "bad tag",
  // message() later gives "corrupt database: record decode: bad tag".
  return CorruptData{fmt::format("record decode: {}", what)};
}

std::string GraphError::message() const {
  using lumora_base::debug_quote;
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Storage>) {
          return fmt::format("storage error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Table>) {
          return fmt::format("table error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, TarnStorage>) {
          // Same prefix as Storage, so the text alone does not tell which of the two was held.
          return fmt::format("storage error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Commit>) {
          return fmt::format("commit error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Encode>) {
          return fmt::format("encode error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, NodeHasEdges>) {
          return fmt::format("node NodeId({}) has incident edges; use detach delete", e.node);
        } else if constexpr (std::is_same_v<E, NodeNotFound>) {
          return fmt::format("node NodeId({}) does not exist", e.node);
        } else if constexpr (std::is_same_v<E, CorruptData>) {
          return fmt::format("corrupt database: {}", e.detail);
        } else if constexpr (std::is_same_v<E, UniqueConstraintViolation>) {
          return fmt::format("unique constraint violation: label {} property {} already has a node with this value",
                             debug_quote(e.label), debug_quote(e.property));
        } else if constexpr (std::is_same_v<E, IndexNotFound>) {
          return fmt::format("no index on label {} property {}", debug_quote(e.label), debug_quote(e.property));
        } else {
          // Pins the last alternative: one added to the variant without a branch of its own fails
          // to compile instead of being worded as IndexExists.
          static_assert(std::is_same_v<E, IndexExists>);
          return fmt::format("index on label {} property {} already exists", debug_quote(e.label),
                             debug_quote(e.property));
        }
      },
      variant_);
}

}  // namespace lumora_graph
