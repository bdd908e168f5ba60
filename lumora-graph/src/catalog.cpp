/*
 * Maps label and property names to numeric ids and ids back to names, each catalog holding one
 * table per direction and a counter. Writers pass a WriteCtx: a name or id is looked for in the
 * context's catalog memory first, then in the table, and only interning goes on to issue a new id
 * and insert both rows. Readers pass a Txn and go to the tables on every call. Issued ids advance
 * a counter held in the context, so until a flush the `meta` row may lag behind the ids already
 * handed out.
 */
#include "lumora_graph/catalog.h"

#include <limits>

#include "lumora_base/utf8.h"
#include "table_access.h"

namespace lumora_graph {

namespace id {

// Issues the id after the last one for `key`. The `meta` row is read only when this context first
// meets the key; from then on the counter in memory decides. A key with no row counts from 0, so
// its first call returns 1 and the next 2, and 0 is never issued.
GraphResult<std::uint64_t> next_id(WriteCtx& ctx, std::string_view key) {
  auto& memo = ctx.last_counter();
  if (memo == nullptr || memo->first != key) {
    auto& counters = ctx.counters();
    auto known = counters.find(key);
    if (known == counters.end()) {
      auto meta = ctx.meta();
      if (!meta) return std::unexpected(std::move(meta.error()));
      auto stored = detail::tarn_storage((*meta)->get(key));
      if (!stored) return std::unexpected(std::move(stored.error()));
      const std::uint64_t last = *stored ? (*stored)->value() : 0;
      known = counters.emplace(key, WriteCtx::Counter{last, false}).first;
    }
    // A pointer to an unordered_map element survives rehashing, so this one stays good while other
    // counters are added. Erasing entries would leave it dangling.
    memo = &*known;
  }
  // Catalog ids are 32 bits wide; wrapping would hand out ids already in use.
  const bool catalog = key == NEXT_LABEL_ID || key == NEXT_PROP_ID;
  // The largest id that may be issued: with a catalog counter at 4294967294 the call returns
  // 4294967295, and the one after it fails.
  const std::uint64_t limit = catalog ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
  WriteCtx::Counter& counter = memo->second;
  // Checked before the increment, so a refused call leaves the counter as it was and later calls
  // fail the same way.
  if (counter.last >= limit) return std::unexpected(GraphError::corrupt(fmt::format("id counter '{}' is exhausted", key)));
  ++counter.last;
  // Marks the counter for the context's next flush; without it the row would keep its old value
  // and a later transaction would issue the same ids again.
  counter.unwritten = true;
  return counter.last;
}

}  // namespace id

namespace {

using lumora_storage::Text;

GraphResult<void> check_name(std::string_view name) {
  // The engine takes invalid text in a key as a broken invariant; refuse it here.
  if (!lumora_base::is_valid_utf8(name)) return std::unexpected(GraphError(CodecError(CodecError::Kind::BadUtf8)));
  return {};
}

// Interning over one catalog: name -> id, id -> name, and its counter. A name
// the context has seen is answered from its memory (it was valid UTF-8 then).
template <class NameToId, class IdToName>
GraphResult<std::uint32_t> intern(WriteCtx& ctx, WriteCtx::Catalog& seen, std::string_view name,
                                  NameToId name_to_id, IdToName id_to_name, std::string_view counter) {
  if (auto known = seen.ids.find(name); known != seen.ids.end()) return known->second;
  if (auto valid = check_name(name); !valid) return std::unexpected(std::move(valid.error()));
  auto forward = name_to_id();
  if (!forward) return std::unexpected(std::move(forward.error()));
  auto found = detail::tarn_storage((*forward)->get(name));
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) {
    const std::uint32_t id = (*found)->value();
    // Only the name-to-id side is remembered here; `names` gets this id when it is first resolved.
    seen.ids.emplace(name, id);
    return id;
  }
  found->reset();
  auto issued = id::next_id(ctx, counter);
  if (!issued) return std::unexpected(std::move(issued.error()));
  // Loses nothing: both callers pass a catalog counter, which next_id stops at the 32-bit maximum.
  const auto new_id = static_cast<std::uint32_t>(*issued);
  if (auto put = detail::tarn_storage((*forward)->insert(name, new_id)); !put) {
    return std::unexpected(std::move(put.error()));
  }
  auto reverse = id_to_name();
  if (!reverse) return std::unexpected(std::move(reverse.error()));
  if (auto put = detail::tarn_storage((*reverse)->insert(new_id, name)); !put) {
    return std::unexpected(std::move(put.error()));
  }
  // Remembered only once both rows are in, so a failed insert leaves no id in memory that the
  // tables lack.
  seen.ids.emplace(name, new_id);
  seen.names.emplace(new_id, name);
  return new_id;
}

// Finds a name's id through a transaction without creating anything. A table that does not exist
// yet means no name was interned, so it gives none, as an unknown name does; other failures to
// open are errors.
GraphResult<std::optional<std::uint32_t>> lookup(Txn txn, lumora_storage::TableDef<Text, std::uint32_t> def,
                                                 std::string_view name) {
  // An invalid name cannot be in the catalog.
  if (!lumora_base::is_valid_utf8(name)) return std::nullopt;
  // Counted before the attempt, so a missing table adds to the count too.
  detail::count_open();
  auto table = txn.open_table(def);
  if (!table) {
    if (lumora_storage::is_missing_table(table.error())) return std::nullopt;
    return std::unexpected(GraphError(std::move(table.error())));
  }
  auto found = detail::storage(table->get(name));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  return (*found)->value();
}

// As intern, but an unknown name gives none and no id is issued. The miss is not remembered, so a
// name interned later through the same context is found.
template <class NameToId>
GraphResult<std::optional<std::uint32_t>> find_ctx(WriteCtx::Catalog& seen, std::string_view name,
                                                   NameToId name_to_id) {
  if (auto known = seen.ids.find(name); known != seen.ids.end()) return known->second;
  // An invalid name cannot be in the catalog (nor be asked of the engine).
  if (!lumora_base::is_valid_utf8(name)) return std::nullopt;
  auto forward = name_to_id();
  if (!forward) return std::unexpected(std::move(forward.error()));
  auto found = detail::tarn_storage((*forward)->get(name));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  const std::uint32_t id = (*found)->value();
  seen.ids.emplace(name, id);
  return id;
}

// Gives a copy of the name, so the result does not depend on the memory or the table. Only a
// successful resolve is remembered; `what` is the word passed on for the kind of id.
template <class IdToName>
GraphResult<std::string> resolve_ctx(WriteCtx::Catalog& seen, IdToName id_to_name, std::uint32_t id,
                                     std::string_view what) {
  if (auto known = seen.names.find(id); known != seen.names.end()) return known->second;
  auto table = id_to_name();
  if (!table) return std::unexpected(std::move(table.error()));
  auto found = detail::tarn_storage((*table)->get(id));
  if (!found) return std::unexpected(std::move(found.error()));
  auto name = detail::interned_name(*found, id, what);
  if (name) seen.names.emplace(id, *name);
  return name;
}

}  // namespace

namespace labels {

// A run of equal names costs one string comparison each, with no hashing. `last` changes only
// after a successful intern, so a failure leaves the previous pair, which still holds.
GraphResult<std::uint32_t> intern_label(WriteCtx& ctx, std::string_view name) {
  auto& last = ctx.label_catalog().last;
  if (last && last->first == name) return last->second;
  auto label_id = intern(
      ctx, ctx.label_catalog(), name, [&] { return ctx.label_to_id(); }, [&] { return ctx.id_to_label(); },
      id::NEXT_LABEL_ID);
  if (!label_id) return label_id;
  if (!last) last.emplace();
  last->first.assign(name);  // its room kept
  last->second = *label_id;
  return label_id;
}

GraphResult<std::optional<std::uint32_t>> find_label_ctx(WriteCtx& ctx, std::string_view name) {
  return find_ctx(ctx.label_catalog(), name, [&] { return ctx.label_to_id(); });
}

GraphResult<std::optional<std::uint32_t>> lookup_label_id(Txn txn, std::string_view name) {
  return lookup(txn, lumora_storage::LABEL_TO_ID, name);
}

// Has no branch of its own for a missing table, unlike lookup_label_id: a failure to open is
// returned as the error.
GraphResult<std::string> resolve_label(Txn txn, std::uint32_t label_id) {
  auto table = detail::open_table(txn, lumora_storage::ID_TO_LABEL);
  if (!table) return std::unexpected(std::move(table.error()));
  auto found = detail::storage(table->get(label_id));
  if (!found) return std::unexpected(std::move(found.error()));
  return detail::interned_name(*found, label_id, "label");
}

}  // namespace labels

namespace props {

// Property ids come from their own counter, so the same number can stand for a label and for a
// property; an id means something only together with its catalog.
GraphResult<std::uint32_t> intern_prop(WriteCtx& ctx, std::string_view name) {
  return intern(
      ctx, ctx.prop_catalog(), name, [&] { return ctx.prop_to_id(); }, [&] { return ctx.id_to_prop(); },
      id::NEXT_PROP_ID);
}

GraphResult<std::optional<std::uint32_t>> find_prop_ctx(WriteCtx& ctx, std::string_view name) {
  return find_ctx(ctx.prop_catalog(), name, [&] { return ctx.prop_to_id(); });
}

GraphResult<std::optional<std::uint32_t>> lookup_prop_id(Txn txn, std::string_view name) {
  return lookup(txn, lumora_storage::PROP_TO_ID, name);
}

}  // namespace props

namespace index {

GraphResult<std::string> resolve_prop_ctx(WriteCtx& ctx, std::uint32_t prop_id) {
  return resolve_ctx(ctx.prop_catalog(), [&] { return ctx.id_to_prop(); }, prop_id, "prop");
}

GraphResult<std::string> resolve_label_ctx(WriteCtx& ctx, std::uint32_t label_id) {
  return resolve_ctx(ctx.label_catalog(), [&] { return ctx.id_to_label(); }, label_id, "label");
}

}  // namespace index

}  // namespace lumora_graph
