#pragma once

// Property indexes: definitions, creation, upkeep on node writes, and exact
// lookups. (Range seeks: IndexRangeCursor in graph_store.h.)
//
// An index on (label, property) holds one `property_index` entry per node
// of the label that has the property: the node id under
// index_key(label id, property id, value). A unique index holds at most one
// node id per key. Maps have no index form: writing one into an indexed
// property fails with Encode ("a map value can't be indexed"); looking one
// up finds nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumora_graph/catalog.h"
#include "lumora_graph/graph_error.h"
#include "lumora_graph/ids.h"
#include "lumora_graph/index_keys.h"
#include "lumora_graph/property_value.h"
#include "lumora_graph/write_ctx.h"

namespace lumora_graph::index {

// One definition that concerns a node's labels.
struct LabelIndex {
  std::uint32_t label_id = 0;
  std::uint32_t prop_id = 0;
  std::string prop_name;
  IndexDef def;
};

// The definition of (label, property); none when either name is not in the
// catalog or there is no such index. Encode when the stored flag is damaged.
GraphResult<std::optional<IndexDef>> lookup_index_def(Txn txn, std::string_view label, std::string_view property);

// Interns both names, then creates and fills the index from the label's
// nodes. The uniqueness test runs in memory before anything is written to
// the index tables.
GraphResult<void> create_index(WriteCtx& ctx, std::string_view label, std::string_view property, bool unique);

// Every definition whose label id is in `label_ids`, in (label id, property id) order.
GraphResult<std::vector<LabelIndex>> indexes_for_labels(WriteCtx& ctx, std::span<const std::uint32_t> label_ids);

// Upkeep, called after the node record was written. `label_ids` are the
// labels the change concerns (all of the node's, or the one added/removed).
GraphResult<void> on_node_created(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                  const PropertyMap& props);
// The same from the node's (property id, value) pairs by ascending id.
GraphResult<void> on_node_created(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                  std::span<const std::pair<std::uint32_t, const PropertyValue*>> props_by_id);
GraphResult<void> on_node_deleted(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                  const PropertyMap& props);
// Old entry out (when `before`), new entry in (when `after`), for every index
// on `label_ids` over `property`; so re-setting a unique value succeeds.
GraphResult<void> on_node_prop_changed(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                       std::string_view property, const PropertyValue* before,
                                       const PropertyValue* after);

// Adds one entry; with `unique`, a key that holds any node id already fails
// with UniqueConstraintViolation naming `label` and `property`.
GraphResult<void> insert_entry(WriteCtx& ctx, std::string_view label, std::string_view property,
                               std::uint32_t label_id, std::uint32_t prop_id, const PropertyValue& value, NodeId node,
                               bool unique);
// Inserts entries kept back by a write context into `table` (its property
// index), in key order. A unique index keeps the first of its entries (in
// the order they were kept) for a value it does not yet hold; the failure is
// the violation of the first entry refused.
GraphResult<void> insert_kept_entries(WriteCtx& ctx, tarn::MultimapTable<lumora_storage::Bytes, std::uint64_t>& table,
                                      std::span<const WriteCtx::IndexEntry> entries, ByteSpan keys);
// Removes one entry; an absent entry (or a value without index form) is no error.
GraphResult<void> remove_entry(WriteCtx& ctx, std::uint32_t label_id, std::uint32_t prop_id,
                               const PropertyValue& value, NodeId node);

// Node ids with exactly `value` (variant-exact), ascending, at most `limit`.
GraphResult<std::vector<NodeId>> lookup_exact(Txn txn, std::string_view label, std::string_view property,
                                              const PropertyValue& value, std::optional<std::size_t> limit);
// The same for a (label id, property id) pair already resolved.
GraphResult<std::vector<NodeId>> lookup_exact_ids(Txn txn, std::uint32_t label_id, std::uint32_t prop_id,
                                                  const PropertyValue& value, std::optional<std::size_t> limit);
// Their number, read from the value set's length.
GraphResult<std::uint64_t> match_count(Txn txn, std::string_view label, std::string_view property,
                                       const PropertyValue& value);

}  // namespace lumora_graph::index
