// Property index definitions, creation, upkeep and exact lookups.

#include "lumora_graph/index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_set>

#include "lumora_graph/graph_store.h"
#include "lumora_graph/records.h"
#include "table_access.h"

namespace lumora_graph {

namespace {

using lumora_storage::Bytes;

// Equal bytes, compared by memcmp: ranges::equal walks std::byte one at a time.
bool same_bytes(ByteSpan a, ByteSpan b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Whether `table` holds any key that starts with `prefix`: one seek.
template <class Table, class Lift>
GraphResult<bool> holds_key_with_prefix(const Table& table, const ByteVec& prefix, Lift lift) {
  auto keys = lift(table.range(tarn::KeyRange<Bytes>::between(tarn::KeyBound<Bytes>::included(Bytes(prefix)),
                                                              tarn::KeyBound<Bytes>::unbounded())));
  if (!keys) return std::unexpected(std::move(keys.error()));
  auto first = detail::tarn_storage(keys->next());
  if (!first) return std::unexpected(std::move(first.error()));
  if (!*first) return false;
  const ByteSpan stored = (*first)->first.bytes();
  return stored.size() >= prefix.size() && std::ranges::equal(stored.first(prefix.size()), prefix);
}

GraphError short_def_key() { return GraphError::corrupt("index definition key shorter than 8 bytes"); }

GraphError violation(std::string_view label, std::string_view property) {
  return GraphError::UniqueConstraintViolation{std::string(label), std::string(property)};
}

// The (label id, property id) of two names already in the catalog; none when either is missing.
GraphResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> existing_ids(Txn txn, std::string_view label,
                                                                                 std::string_view property) {
  auto label_id = labels::lookup_label_id(txn, label);
  if (!label_id) return std::unexpected(std::move(label_id.error()));
  if (!*label_id) return std::nullopt;
  auto prop_id = props::lookup_prop_id(txn, property);
  if (!prop_id) return std::unexpected(std::move(prop_id.error()));
  if (!*prop_id) return std::nullopt;
  return std::pair{**label_id, **prop_id};
}

// The property_index key for a lookup; none when the value has no index form.
GraphResult<std::optional<ByteVec>> lookup_key(Txn txn, std::string_view label, std::string_view property,
                                               const PropertyValue& value) {
  auto ids = existing_ids(txn, label, property);
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (!*ids) return std::nullopt;
  auto key = index::index_key((*ids)->first, (*ids)->second, value);
  if (!key) return std::nullopt;  // a map (or an over-deep list) is never stored, so nothing matches
  return std::move(*key);
}

}  // namespace

namespace index {

GraphResult<std::optional<IndexDef>> lookup_index_def(Txn txn, std::string_view label, std::string_view property) {
  auto ids = existing_ids(txn, label, property);
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (!*ids) return std::nullopt;
  const ByteVec key = def_key((*ids)->first, (*ids)->second);
  auto defs = detail::open_table(txn, lumora_storage::INDEX_DEFS);
  if (!defs) return std::unexpected(std::move(defs.error()));
  auto found = detail::storage(defs->get(Bytes(key)));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  auto def = decode_index_def((*found)->bytes());
  if (!def) return std::unexpected(GraphError(def.error()));
  return *def;
}

namespace {

// Every `index_defs` row, read once per write context.
GraphResult<const std::vector<WriteCtx::IndexDefRow>*> index_def_rows(WriteCtx& ctx) {
  auto& cached = ctx.index_def_rows();
  if (cached) return &*cached;
  auto defs = ctx.index_defs();
  if (!defs) return std::unexpected(std::move(defs.error()));
  std::vector<WriteCtx::IndexDefRow> rows_read;
  auto rows = detail::tarn_storage((*defs)->range(tarn::KeyRange<Bytes>::all()));
  if (!rows) return std::unexpected(std::move(rows.error()));
  while (true) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    const ByteSpan def = (*row)->second.bytes();
    rows_read.push_back(WriteCtx::IndexDefRow{split_def_key((*row)->first.bytes()), ByteVec(def.begin(), def.end())});
  }
  cached = std::move(rows_read);
  return &*cached;
}

}  // namespace

namespace {

GraphResult<std::vector<LabelIndex>> resolve_indexes_for_labels(WriteCtx& ctx, std::span<const std::uint32_t> label_ids) {
  auto rows = index_def_rows(ctx);
  if (!rows) return std::unexpected(std::move(rows.error()));
  struct Kept {
    std::uint32_t label_id;
    std::uint32_t prop_id;
    IndexDef def;
  };
  std::vector<Kept> kept;
  for (const WriteCtx::IndexDefRow& row : **rows) {
    if (!row.ids) return std::unexpected(short_def_key());
    if (std::find(label_ids.begin(), label_ids.end(), row.ids->first) == label_ids.end()) continue;
    auto def = decode_index_def(row.def);
    if (!def) return std::unexpected(GraphError(def.error()));
    kept.push_back(Kept{row.ids->first, row.ids->second, *def});
  }
  std::vector<LabelIndex> out;
  out.reserve(kept.size());
  for (const Kept& k : kept) {
    auto name = resolve_prop_ctx(ctx, k.prop_id);
    if (!name) return std::unexpected(std::move(name.error()));
    out.push_back(LabelIndex{k.label_id, k.prop_id, std::move(*name), k.def});
  }
  return out;
}

// indexes_for_labels through the context's memo; valid until the context
// forgets its index definitions.
// The nodes a statement creates mostly share their labels.
struct LabelIndexMemo {
  std::vector<std::uint32_t> label_ids;
  std::vector<LabelIndex> defs;
};

GraphResult<const std::vector<LabelIndex>*> label_indexes(WriteCtx& ctx, std::span<const std::uint32_t> label_ids) {
  auto memo = std::static_pointer_cast<LabelIndexMemo>(ctx.index_def_memo());
  if (!memo || !std::ranges::equal(memo->label_ids, label_ids)) {
    auto defs = resolve_indexes_for_labels(ctx, label_ids);
    if (!defs) return std::unexpected(std::move(defs.error()));
    memo = std::make_shared<LabelIndexMemo>(
        LabelIndexMemo{{label_ids.begin(), label_ids.end()}, std::move(*defs)});
    ctx.index_def_memo() = memo;
  }
  return &memo->defs;
}

}  // namespace

GraphResult<std::vector<LabelIndex>> indexes_for_labels(WriteCtx& ctx, std::span<const std::uint32_t> label_ids) {
  auto defs = label_indexes(ctx, label_ids);
  if (!defs) return std::unexpected(std::move(defs.error()));
  return **defs;
}

namespace {

using PropertyIndex = tarn::MultimapTable<Bytes, std::uint64_t>;

// Whether `property_index` holds any node id under `key`.
GraphResult<bool> key_taken(PropertyIndex& entries, const ByteVec& key) {
  auto holders = detail::tarn_storage(entries.get(Bytes(key)));
  if (!holders) return std::unexpected(std::move(holders.error()));
  auto first = detail::tarn_storage(holders->next());
  if (!first) return std::unexpected(std::move(first.error()));
  return first->has_value();
}

// The key of the value's numeric twin under the same index; none without one.
GraphResult<std::optional<ByteVec>> twin_key_of(std::uint32_t label_id, std::uint32_t prop_id,
                                                const PropertyValue& value) {
  const auto twin = numeric_twin(value);
  if (!twin) return std::nullopt;
  auto key = index_key(label_id, prop_id, *twin);
  if (!key) return std::unexpected(GraphError(key.error()));
  return std::move(*key);
}

// Whether any node holds the number of the other type that `=` finds equal
// to `value` (1.0 for 1, 1 for 1.0).
GraphResult<bool> twin_taken(PropertyIndex& entries, std::uint32_t label_id, std::uint32_t prop_id,
                             const PropertyValue& value) {
  auto twin_key = twin_key_of(label_id, prop_id, value);
  if (!twin_key) return std::unexpected(std::move(twin_key.error()));
  if (!*twin_key) return false;
  return key_taken(entries, **twin_key);
}

// An entry of a new node, kept back by the context to go in with the others.
GraphResult<void> keep_entry(WriteCtx& ctx, const LabelIndex& def, const PropertyValue& value, NodeId node) {
  ByteVec& key = ctx.index_key_scratch();
  if (auto made = index_key_into(def.label_id, def.prop_id, value, key); !made) {
    return std::unexpected(GraphError(made.error()));
  }
  const bool unique = def.def.unique && !equals_nothing(value);
  WriteCtx::IndexEntry entry{0, 0, node, def.label_id, def.prop_id, unique, std::nullopt};
  // An integer's twin is found from its key when needed (int_key_twin): its
  // key is the smaller of the two, and its twin's region is mostly empty.
  if (unique && value.is<double>()) {
    auto twin_key = twin_key_of(def.label_id, def.prop_id, value);
    if (!twin_key) return std::unexpected(std::move(twin_key.error()));
    entry.twin_key = std::move(*twin_key);
  }
  return ctx.add_index_entry(std::move(entry), key);
}

}  // namespace

GraphResult<void> insert_entry(WriteCtx& ctx, std::string_view label, std::string_view property,
                               std::uint32_t label_id, std::uint32_t prop_id, const PropertyValue& value, NodeId node,
                               bool unique) {
  auto key = index_key(label_id, prop_id, value);
  if (!key) return std::unexpected(GraphError(key.error()));
  auto entries = ctx.property_index();
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (!unique || equals_nothing(value)) {
    auto added = detail::tarn_storage((*entries)->insert(Bytes(*key), node));
    if (!added) return std::unexpected(std::move(added.error()));
    return {};
  }
  // The twin is looked up first; the value's own key is then tested and
  // taken in one tree operation.
  auto twin = twin_taken(**entries, label_id, prop_id, value);
  if (!twin) return std::unexpected(std::move(twin.error()));
  if (*twin) return std::unexpected(violation(label, property));
  auto added = detail::tarn_storage((*entries)->insert_if_key_absent(Bytes(*key), node));
  if (!added) return std::unexpected(std::move(added.error()));
  if (!*added) return std::unexpected(violation(label, property));
  return {};
}

namespace {

// The float twin of the integer an index key holds; none for a key of
// another type or an integer without a twin.
std::optional<PropertyValue> int_key_twin(ByteSpan key) {
  const auto held = index_key_int(key);
  if (!held) return std::nullopt;
  return numeric_twin(PropertyValue(*held));
}

// Sorts one index's (key, kept place) pairs, which came in kept order.
// Keys of one index share a prefix (the index's ids, often a tag and more:
// generated texts), so each key is first compared by the 8 bytes that follow
// the prefix all of them share, read as one word.
void sort_group(std::span<std::pair<std::string_view, std::size_t>> group) {
  if (group.size() < 2) return;
  const std::string_view first = group[0].first;
  std::size_t common = first.size();
  for (const auto& [key, place] : group.subspan(1)) {
    // Mostly the prefix holds: one memcmp tells, before a walk finds where it ends.
    if (key.size() >= common && std::memcmp(first.data(), key.data(), common) == 0) continue;
    const std::size_t n = std::min(common, key.size());
    common = static_cast<std::size_t>(std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n),
                                                    key.begin()).first - first.begin());
  }
  struct Sorted {
    std::uint64_t word;  // big-endian, zero-padded past the key's end
    std::uint32_t at;    // place in `group`
  };
  std::vector<Sorted> order(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    const std::string_view rest = group[i].first.substr(common, 8);
    std::uint64_t word = 0;
    if (rest.size() == 8 && std::endian::native == std::endian::little) {
      std::memcpy(&word, rest.data(), 8);
      word = std::byteswap(word);
    } else {
      for (std::size_t b = 0; b < 8; ++b) {
        word = word << 8 | (b < rest.size() ? static_cast<unsigned char>(rest[b]) : 0u);
      }
    }
    order[i] = Sorted{word, static_cast<std::uint32_t>(i)};
  }
  // Unequal words order their keys; equal ones leave it to the whole keys,
  // then to the kept order (a key's place in `group` follows it).
  const auto less = [&](const Sorted& a, const Sorted& b) {
    if (a.word != b.word) return a.word < b.word;
    const std::string_view ka = group[a.at].first;
    const std::string_view kb = group[b.at].first;
    return ka != kb ? ka < kb : a.at < b.at;
  };
  if (std::ranges::is_sorted(order, less)) return;
  std::ranges::sort(order, less);
  std::vector<std::pair<std::string_view, std::size_t>> by_key;
  by_key.reserve(group.size());
  for (const Sorted& entry : order) by_key.push_back(group[entry.at]);
  std::ranges::copy(by_key, group.begin());
}

// Which kept entries stay out of the table, and the first, in kept order,
// that breaks uniqueness.
struct Refusals {
  std::vector<std::uint8_t> skip;  // bytes: read once per entry, bits cost more
  std::size_t first;               // the entry count while none is refused

  explicit Refusals(std::size_t entries) : skip(entries), first(entries) {}
  bool any() const { return first < skip.size(); }
  void refuse(std::size_t i) { first = std::min(first, i); }
  void skip_and_refuse(std::size_t i) {
    skip[i] = true;
    refuse(i);
  }
};

using KeptEntries = std::span<const WriteCtx::IndexEntry>;

// Among the kept entries of a unique index, a value already kept (or its
// twin) is refused without a look at the table. A twin pair stands as the
// smaller of its two keys. Sorted by identity, then kept order, every
// entry after the first of its identity is refused; ids created in
// ascending order come sorted already.
void refuse_repeats(KeptEntries entries, ByteSpan keys, Refusals& refusals) {
  std::vector<std::pair<std::string_view, std::size_t>> identities;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const WriteCtx::IndexEntry& entry = entries[i];
    if (!entry.unique) continue;
    const std::string_view key = lumora_base::as_string_view(entry.key(keys));
    identities.emplace_back(entry.twin_key ? std::min(key, lumora_base::as_string_view(*entry.twin_key)) : key, i);
  }
  if (!std::ranges::is_sorted(identities)) std::ranges::sort(identities);
  for (std::size_t k = 1; k < identities.size(); ++k) {
    if (identities[k].first == identities[k - 1].first) refusals.skip_and_refuse(identities[k].second);
  }
}

// The entries' places in key order, in which each leaf of the table is
// reached once per run of keys. Equal keys keep their kept order (the index
// breaks ties). Every key starts with its index's (label id, property id):
// the entries are grouped by index in that order, keeping their kept order,
// and each group is sorted unless it came in sorted (ids created in
// ascending order).
std::vector<std::size_t> key_order(KeptEntries entries, ByteSpan keys) {
  std::vector<std::pair<std::string_view, std::size_t>> sorted;
  sorted.reserve(entries.size());
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::size_t>> groups;
  for (const WriteCtx::IndexEntry& entry : entries) {
    const std::pair ids{entry.label_id, entry.prop_id};
    if (std::ranges::find(groups, ids, &decltype(groups)::value_type::first) == groups.end()) {
      groups.emplace_back(ids, 0);
    }
  }
  std::ranges::sort(groups);
  for (auto& [ids, begin] : groups) {
    begin = sorted.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].label_id == ids.first && entries[i].prop_id == ids.second) {
        sorted.emplace_back(lumora_base::as_string_view(entries[i].key(keys)), i);
      }
    }
    sort_group(std::span(sorted).subspan(begin));
  }
  std::vector<std::size_t> order(sorted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = sorted[i].second;
  return order;
}

// Whether the table holds a key under a twin region's prefix, remembered per
// region. The twins of one index and value type often all lie in an empty
// region of the table (integer ids have float twins that nobody stores): one
// seek then answers for all of them. A kept entry is never the twin of
// another one that goes in (they share an identity), so the entries going
// in cannot make such an answer wrong.
class TwinRegions {
 public:
  explicit TwinRegions(PropertyIndex& table) : table_(table) {}

  GraphResult<bool> hold_keys(ByteSpan region) {
    const auto known = std::ranges::find_if(
        seen_, [&](const std::pair<ByteVec, bool>& seen) { return same_bytes(seen.first, region); });
    if (known != seen_.end()) return known->second;
    const ByteVec prefix(region.begin(), region.end());
    auto holds = holds_key_with_prefix(table_, prefix, [](auto r) { return detail::tarn_storage(std::move(r)); });
    if (!holds) return std::unexpected(std::move(holds.error()));
    seen_.emplace_back(prefix, *holds);
    return *holds;
  }

 private:
  PropertyIndex& table_;
  std::vector<std::pair<ByteVec, bool>> seen_;
};

// Refuses each unique entry whose twin (a float's integer, an integer's
// float) the table holds already. Twins are only read, and no kept entry is
// another's twin: all are looked at before anything goes in.
GraphResult<void> refuse_taken_twins(PropertyIndex& table, KeptEntries entries, ByteSpan keys,
                                     std::span<const std::size_t> order, Refusals& refusals) {
  TwinRegions regions(table);
  for (const std::size_t i : order) {
    const WriteCtx::IndexEntry& entry = entries[i];
    if (refusals.skip[i] || !entry.unique) continue;
    const auto int_twin = entry.twin_key ? std::nullopt : int_key_twin(entry.key(keys));
    if (!entry.twin_key && !int_twin) continue;
    std::array<std::byte, DEF_KEY_LEN + 1> float_region{};
    ByteSpan region_key;
    if (entry.twin_key) {
      region_key = ByteSpan(*entry.twin_key).first(DEF_KEY_LEN + 1);
    } else {
      std::copy_n(entry.key(keys).begin(), DEF_KEY_LEN, float_region.begin());
      float_region[DEF_KEY_LEN] = std::byte{static_cast<std::uint8_t>(PropertyValue::Tag::Float)};
      region_key = float_region;
    }
    auto region = regions.hold_keys(region_key);
    if (!region) return std::unexpected(std::move(region.error()));
    GraphResult<bool> twin = false;
    if (*region && entry.twin_key) {
      twin = key_taken(table, *entry.twin_key);
    } else if (*region) {
      auto twin_key = index_key(entry.label_id, entry.prop_id, *int_twin);
      if (!twin_key) return std::unexpected(GraphError(twin_key.error()));
      twin = key_taken(table, *twin_key);
    }
    if (!twin) return std::unexpected(std::move(twin.error()));
    if (*twin) refusals.skip_and_refuse(i);
  }
  return {};
}

// Each new key goes in as the first value of its set, all in one pass;
// a key that holds values already (or repeats one before it) then takes
// its node as a further value of a non-unique index, or refuses the row.
GraphResult<void> insert_in_key_order(PropertyIndex& table, KeptEntries entries, ByteSpan keys,
                                      std::span<const std::size_t> order, Refusals& refusals) {
  std::vector<std::size_t> batch;
  std::vector<std::pair<Bytes, std::uint64_t>> pairs;
  std::vector<std::size_t> later;
  batch.reserve(order.size());
  pairs.reserve(order.size());
  for (const std::size_t i : order) {
    if (refusals.skip[i]) continue;
    const WriteCtx::IndexEntry& entry = entries[i];
    if (!batch.empty() && same_bytes(entries[batch.back()].key(keys), entry.key(keys))) {
      later.push_back(i);
      continue;
    }
    batch.push_back(i);
    pairs.emplace_back(entry.key(keys), entry.node);
  }
  auto present = detail::tarn_storage(table.insert_first_values(pairs));
  if (!present) return std::unexpected(std::move(present.error()));
  std::vector<std::size_t> values;
  values.reserve(present->size() + later.size());
  for (const std::size_t at : *present) values.push_back(batch[at]);
  values.insert(values.end(), later.begin(), later.end());
  for (const std::size_t i : values) {
    const WriteCtx::IndexEntry& entry = entries[i];
    if (entry.unique) {
      refusals.refuse(i);
      continue;
    }
    auto added = detail::tarn_storage(table.insert(entry.key(keys), entry.node));
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return {};
}

}  // namespace

GraphResult<void> insert_kept_entries(WriteCtx& ctx, PropertyIndex& table, KeptEntries entries, ByteSpan keys) {
  Refusals refusals(entries.size());
  refuse_repeats(entries, keys, refusals);
  const std::vector<std::size_t> order = key_order(entries, keys);
  if (auto looked = refuse_taken_twins(table, entries, keys, order, refusals); !looked) return looked;
  if (auto inserted = insert_in_key_order(table, entries, keys, order, refusals); !inserted) return inserted;
  if (!refusals.any()) return {};
  const WriteCtx::IndexEntry& first = entries[refusals.first];
  auto label = resolve_label_ctx(ctx, first.label_id);
  if (!label) return std::unexpected(std::move(label.error()));
  auto property = resolve_prop_ctx(ctx, first.prop_id);
  if (!property) return std::unexpected(std::move(property.error()));
  return std::unexpected(violation(*label, *property));
}

GraphResult<void> remove_entry(WriteCtx& ctx, std::uint32_t label_id, std::uint32_t prop_id,
                               const PropertyValue& value, NodeId node) {
  auto key = index_key(label_id, prop_id, value);
  if (!key) return {};  // a value without index form was never entered
  auto entries = ctx.property_index();
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto removed = detail::tarn_storage((*entries)->remove(Bytes(*key), node));
  if (!removed) return std::unexpected(std::move(removed.error()));
  return {};
}

namespace {

// A new node's entry in each index of its labels; `value_of(def)` is the
// node's value of the index's property, null when it has none.
template <class ValueOf>
GraphResult<void> enter_new_node(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                 ValueOf&& value_of) {
  auto defs = label_indexes(ctx, label_ids);
  if (!defs) return std::unexpected(std::move(defs.error()));
  for (const LabelIndex& def : **defs) {
    const PropertyValue* value = value_of(def);
    if (value == nullptr) continue;
    if (ctx.keeps_back_node_writes()) {
      if (auto kept = keep_entry(ctx, def, *value, node); !kept) return kept;
      continue;
    }
    auto label = resolve_label_ctx(ctx, def.label_id);
    if (!label) return std::unexpected(std::move(label.error()));
    auto added = insert_entry(ctx, *label, def.prop_name, def.label_id, def.prop_id, *value, node, def.def.unique);
    if (!added) return added;
  }
  return {};
}

}  // namespace

GraphResult<void> on_node_created(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                  const PropertyMap& props) {
  return enter_new_node(ctx, node, label_ids, [&](const LabelIndex& def) -> const PropertyValue* {
    const auto value = props.find(def.prop_name);
    return value == props.end() ? nullptr : &value->second;
  });
}

GraphResult<void> on_node_created(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                  std::span<const std::pair<std::uint32_t, const PropertyValue*>> props_by_id) {
  return enter_new_node(ctx, node, label_ids, [&](const LabelIndex& def) -> const PropertyValue* {
    const auto value = std::ranges::lower_bound(props_by_id, def.prop_id, {}, &std::pair<std::uint32_t, const PropertyValue*>::first);
    return value == props_by_id.end() || value->first != def.prop_id ? nullptr : value->second;
  });
}

GraphResult<void> on_node_deleted(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                  const PropertyMap& props) {
  auto defs = label_indexes(ctx, label_ids);
  if (!defs) return std::unexpected(std::move(defs.error()));
  for (const LabelIndex& def : **defs) {
    const auto value = props.find(def.prop_name);
    if (value == props.end()) continue;
    if (auto removed = remove_entry(ctx, def.label_id, def.prop_id, value->second, node); !removed) return removed;
  }
  return {};
}

GraphResult<void> on_node_prop_changed(WriteCtx& ctx, NodeId node, std::span<const std::uint32_t> label_ids,
                                       std::string_view property, const PropertyValue* before,
                                       const PropertyValue* after) {
  auto defs = label_indexes(ctx, label_ids);
  if (!defs) return std::unexpected(std::move(defs.error()));
  for (const LabelIndex& def : **defs) {
    if (def.prop_name != property) continue;
    if (before) {
      if (auto removed = remove_entry(ctx, def.label_id, def.prop_id, *before, node); !removed) return removed;
    }
    if (after) {
      auto label = resolve_label_ctx(ctx, def.label_id);
      if (!label) return std::unexpected(std::move(label.error()));
      auto added = insert_entry(ctx, *label, def.prop_name, def.label_id, def.prop_id, *after, node, def.def.unique);
      if (!added) return added;
    }
  }
  return {};
}

namespace {

// The label's node ids, ascending.
GraphResult<std::vector<NodeId>> label_nodes(WriteCtx& ctx, std::uint32_t label_id) {
  auto label_index = ctx.node_label_index();
  if (!label_index) return std::unexpected(std::move(label_index.error()));
  auto values = detail::tarn_storage((*label_index)->get(label_id));
  if (!values) return std::unexpected(std::move(values.error()));
  std::vector<NodeId> ids;
  ids.reserve(static_cast<std::size_t>(values->len()));
  while (true) {
    auto next = detail::tarn_storage(values->next());
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    ids.push_back((*next)->value());
  }
  return ids;
}

// One node's entry of a new index. `identity` stands for the value in the
// uniqueness test: numbers that `=` treats as one (1 and 1.0) share it.
struct NewEntry {
  ByteVec key;
  NodeId node;
  ByteVec identity;  // empty unless the index is unique and the value can equal another
};

// The entry of every node of the list that has the property.
GraphResult<std::vector<NewEntry>> gather_entries(WriteCtx& ctx, const std::vector<NodeId>& ids,
                                                  std::uint32_t label_id, std::uint32_t prop_id, bool unique) {
  std::vector<NewEntry> entries;
  entries.reserve(ids.size());
  if (ids.empty()) return entries;
  auto nodes = ctx.nodes();
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  for (NodeId node : ids) {
    auto record = detail::tarn_storage((*nodes)->get(node));
    if (!record) return std::unexpected(std::move(record.error()));
    if (!*record) continue;  // a label row without its node is skipped
    auto raw = encode::node_prop_raw((*record)->bytes(), prop_id);
    if (!raw) return std::unexpected(std::move(raw.error()));
    if (!*raw) continue;
    auto value = encode::decode_value(**raw);
    if (!value) return std::unexpected(std::move(value.error()));
    auto key = index_key(label_id, prop_id, *value);
    if (!key) return std::unexpected(GraphError(key.error()));
    ByteVec identity;
    if (unique && !equals_nothing(*value)) {
      // A float equal to an integer stands as that integer.
      const auto twin = value->is<double>() ? numeric_twin(*value) : std::nullopt;
      if (!twin) {
        identity = *key;
      } else if (auto twin_key = index_key(label_id, prop_id, *twin)) {
        identity = std::move(*twin_key);
      } else {
        return std::unexpected(GraphError(twin_key.error()));
      }
    }
    entries.push_back(NewEntry{std::move(*key), node, std::move(identity)});
  }
  return entries;
}

}  // namespace

GraphResult<void> create_index(WriteCtx& ctx, std::string_view label, std::string_view property, bool unique) {
  auto label_id = labels::intern_label(ctx, label);
  if (!label_id) return std::unexpected(std::move(label_id.error()));
  auto prop_id = props::intern_prop(ctx, property);
  if (!prop_id) return std::unexpected(std::move(prop_id.error()));
  const ByteVec key = def_key(*label_id, *prop_id);
  auto defs = ctx.index_defs();
  if (!defs) return std::unexpected(std::move(defs.error()));
  {
    auto existing = detail::tarn_storage((*defs)->get(Bytes(key)));
    if (!existing) return std::unexpected(std::move(existing.error()));
    if (*existing) {
      return std::unexpected(GraphError::IndexExists{std::string(label), std::string(property)});
    }
  }
  auto ids = label_nodes(ctx, *label_id);
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto entries = gather_entries(ctx, *ids, *label_id, *prop_id, unique);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (unique) {
    std::unordered_set<std::string> seen;
    seen.reserve(entries->size());
    for (const NewEntry& entry : *entries) {
      if (entry.identity.empty()) continue;
      if (!seen.emplace(lumora_base::as_string_view(entry.identity)).second) {
        return std::unexpected(violation(label, property));
      }
    }
  }
  const ByteVec def = encode_index_def(IndexDef{unique});
  ctx.forget_index_defs();
  if (auto put = detail::tarn_storage((*defs)->insert(Bytes(key), Bytes(def))); !put) {
    return std::unexpected(std::move(put.error()));
  }
  if (entries->empty()) return {};
  auto index_table = ctx.property_index();
  if (!index_table) return std::unexpected(std::move(index_table.error()));
  for (const NewEntry& entry : *entries) {
    if (auto added = detail::tarn_storage((*index_table)->insert(Bytes(entry.key), entry.node)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

GraphResult<std::vector<NodeId>> lookup_exact(Txn txn, std::string_view label, std::string_view property,
                                              const PropertyValue& value, std::optional<std::size_t> limit) {
  auto ids = existing_ids(txn, label, property);
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (!*ids) return std::vector<NodeId>{};
  return lookup_exact_ids(txn, (*ids)->first, (*ids)->second, value, limit);
}

GraphResult<std::vector<NodeId>> lookup_exact_ids(Txn txn, std::uint32_t label_id, std::uint32_t prop_id,
                                                  const PropertyValue& value, std::optional<std::size_t> limit) {
  std::vector<NodeId> out;
  if (limit == std::size_t{0}) return out;
  auto reader = GraphStore::index_lookup_reader(txn);
  if (!reader) return std::unexpected(std::move(reader.error()));
  if (auto found = (*reader)(label_id, prop_id, value, limit, out); !found) {
    return std::unexpected(std::move(found.error()));
  }
  return out;
}

GraphResult<std::uint64_t> match_count(Txn txn, std::string_view label, std::string_view property,
                                       const PropertyValue& value) {
  auto key = lookup_key(txn, label, property, value);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key) return 0;
  auto entries = detail::open_multimap_table(txn, lumora_storage::PROPERTY_INDEX);
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto values = detail::storage(entries->get(Bytes(**key)));
  if (!values) return std::unexpected(std::move(values.error()));
  return values->len();
}

}  // namespace index

GraphResult<void> GraphStore::create_index_in_txn(tarn::WriteTransaction& txn, std::string_view label,
                                                  std::string_view property, bool unique) {
  return detail::in_own_ctx(txn, [&](WriteCtx& ctx) -> GraphResult<void> {
    return index::create_index(ctx, label, property, unique);
  });
}

GraphResult<std::optional<IndexDef>> GraphStore::index_def_in_txn(Txn txn, std::string_view label,
                                                                  std::string_view property) {
  return index::lookup_index_def(txn, label, property);
}

GraphResult<std::vector<IndexListing>> GraphStore::list_indexes_in_txn(Txn txn) {
  auto id_to_prop = detail::open_table(txn, lumora_storage::ID_TO_PROP);
  if (!id_to_prop) return std::unexpected(std::move(id_to_prop.error()));
  auto defs = detail::open_table(txn, lumora_storage::INDEX_DEFS);
  if (!defs) return std::unexpected(std::move(defs.error()));
  auto rows = detail::storage(defs->iter());
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<IndexListing> out;
  while (true) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    const auto ids = index::split_def_key((*row)->first.bytes());
    if (!ids) return std::unexpected(short_def_key());
    auto def = index::decode_index_def((*row)->second.bytes());
    if (!def) {
      return std::unexpected(GraphError::corrupt(fmt::format("undecodable index def: {}", def.error().message())));
    }
    auto label = labels::resolve_label(txn, ids->first);
    if (!label) return std::unexpected(std::move(label.error()));
    auto prop = detail::storage(id_to_prop->get(ids->second));
    if (!prop) return std::unexpected(std::move(prop.error()));
    auto prop_name = detail::interned_name(*prop, ids->second, "prop");
    if (!prop_name) return std::unexpected(std::move(prop_name.error()));
    out.push_back(IndexListing{std::move(*label), std::move(*prop_name), def->unique});
  }
  return out;
}

GraphResult<std::vector<NodeId>> GraphStore::lookup_by_index_in_txn(Txn txn, std::string_view label,
                                                                    std::string_view property,
                                                                    const PropertyValue& value) {
  return index::lookup_exact(txn, label, property, value, std::nullopt);
}

GraphResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> GraphStore::index_ids_in_txn(
    Txn txn, std::string_view label, std::string_view property) {
  return existing_ids(txn, label, property);
}

GraphResult<IndexLookupReader> GraphStore::index_lookup_reader(Txn txn) {
  auto entries = detail::open_multimap_table(txn, lumora_storage::PROPERTY_INDEX);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return IndexLookupReader(std::move(*entries));
}

// Lookups into one region before it is tested for emptiness: a reader used
// for a key or two does not pay for the test.
constexpr std::uint32_t REGION_TEST_AFTER = 4;

GraphResult<bool> IndexLookupReader::may_hold(std::uint32_t label_id, std::uint32_t prop_id, std::byte tag) {
  auto region = std::ranges::find_if(regions_, [&](const Region& r) {
    return r.label_id == label_id && r.prop_id == prop_id && r.tag == tag;
  });
  if (region == regions_.end()) region = regions_.insert(regions_.end(), Region{label_id, prop_id, tag});
  if (region->empty) return false;
  if (++region->lookups != REGION_TEST_AFTER) return true;
  auto holds = region_has_keys(label_id, prop_id, tag);
  if (!holds) return std::unexpected(std::move(holds.error()));
  region->empty = !*holds;
  return *holds;
}

GraphResult<bool> IndexLookupReader::region_has_keys(std::uint32_t label_id, std::uint32_t prop_id, std::byte tag) {
  ByteVec start = index::def_key(label_id, prop_id);
  start.push_back(tag);
  return holds_key_with_prefix(entries_, start, [](auto r) { return detail::storage(std::move(r)); });
}

GraphResult<bool> IndexLookupReader::holds_type_of(std::uint32_t label_id, std::uint32_t prop_id,
                                                   const PropertyValue& value) {
  return region_has_keys(label_id, prop_id, static_cast<std::byte>(value.tag()));
}

GraphResult<void> IndexLookupReader::operator()(std::uint32_t label_id, std::uint32_t prop_id,
                                                const PropertyValue& value, std::optional<std::size_t> limit,
                                                std::vector<NodeId>& out) {
  if (limit == std::size_t{0}) return {};
  // The key's first byte after the index's prefix is the value's tag.
  auto held = may_hold(label_id, prop_id, static_cast<std::byte>(value.tag()));
  if (!held) return std::unexpected(std::move(held.error()));
  if (!*held) return {};
  // A map (or an over-deep list) is never stored, so nothing matches.
  if (!index::index_key_into(label_id, prop_id, value, key_)) return {};
  if (!run_) {
    auto run = detail::storage(entries_.lookup_run());
    if (!run) return std::unexpected(std::move(run.error()));
    run_.emplace(std::move(*run));
  }
  // The lookup's failure reads as the table's get() failing, as it did.
  auto values = run_->get_in_place(Bytes(key_));
  if (!values) return std::unexpected(GraphError(lumora_storage::StorageError::Storage{std::move(values.error())}));
  std::size_t found = 0;
  // Stops at the limit before the next value is read.
  auto read = values->visit_in_place([&](ByteSpan value) {
    out.push_back(tarn::ValueTraits<std::uint64_t>::from_bytes(value));
    return !limit || ++found < *limit;
  });
  if (!read) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(read.error())}));
  return {};
}

GraphResult<std::vector<NodeId>> GraphStore::lookup_by_index_ids_in_txn(Txn txn, std::uint32_t label_id,
                                                                        std::uint32_t prop_id,
                                                                        const PropertyValue& value,
                                                                        std::optional<std::size_t> limit) {
  return index::lookup_exact_ids(txn, label_id, prop_id, value, limit);
}

GraphResult<std::vector<NodeId>> GraphStore::lookup_by_index_limited_in_txn(Txn txn, std::string_view label,
                                                                            std::string_view property,
                                                                            const PropertyValue& value,
                                                                            std::size_t limit) {
  return index::lookup_exact(txn, label, property, value, limit);
}

GraphResult<std::uint64_t> GraphStore::index_match_count_in_txn(Txn txn, std::string_view label,
                                                                std::string_view property,
                                                                const PropertyValue& value) {
  return index::match_count(txn, label, property, value);
}

}  // namespace lumora_graph
