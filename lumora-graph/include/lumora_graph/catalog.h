#pragma once

// The name catalogs and id allocation. Labels and relationship types share
// one catalog and id space (label_to_id / id_to_label); property keys have
// their own (prop_to_id / id_to_prop). Entries and counters only grow.
// Names must be valid UTF-8: interning refuses others (Encode, bad UTF-8),
// lookups treat them as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumora_graph/graph_error.h"
#include "lumora_graph/ids.h"
#include "lumora_graph/write_ctx.h"

namespace lumora_graph {

using lumora_storage::Txn;

namespace id {
// Issues the next id of the `meta` counter `key` (1 when none was issued).
// A counter at its limit (u32 max for catalog ids, u64 max otherwise) fails
// with CorruptData "id counter '{key}' is exhausted" rather than wrapping.
GraphResult<std::uint64_t> next_id(WriteCtx& ctx, std::string_view key);
}  // namespace id

namespace labels {
// The id of a label or type name, created (counter, label_to_id, id_to_label) when new.
GraphResult<std::uint32_t> intern_label(WriteCtx& ctx, std::string_view name);
// The id of a label or type name already in the catalog, or none; never creates.
GraphResult<std::optional<std::uint32_t>> find_label_ctx(WriteCtx& ctx, std::string_view name);
// The id of a name already in the catalog, or none; never creates. A
// missing table (read transaction) is none too.
GraphResult<std::optional<std::uint32_t>> lookup_label_id(Txn txn, std::string_view name);
// The name of a label or type id; CorruptData "label id {} has no interned string" when absent.
GraphResult<std::string> resolve_label(Txn txn, std::uint32_t label_id);
}  // namespace labels

namespace props {
// The id of a property-key name, created when new.
GraphResult<std::uint32_t> intern_prop(WriteCtx& ctx, std::string_view name);
// The id of a property key already in the catalog, or none; never creates.
GraphResult<std::optional<std::uint32_t>> find_prop_ctx(WriteCtx& ctx, std::string_view name);
// The id of a property key already in the catalog, or none.
GraphResult<std::optional<std::uint32_t>> lookup_prop_id(Txn txn, std::string_view name);
}  // namespace props

namespace index {
// Property-id and label-id names read through a write context (a copy).
// CorruptData "prop id {} has no interned string" / "label id {} has no interned string".
GraphResult<std::string> resolve_prop_ctx(WriteCtx& ctx, std::uint32_t prop_id);
GraphResult<std::string> resolve_label_ctx(WriteCtx& ctx, std::uint32_t label_id);
}  // namespace index

}  // namespace lumora_graph
