/*
 * Works out from the node and edge records what each derived table should hold, then compares that
 * with the rows really there. Both sides are gathered into ordered sets, so a missing row and a
 * surplus one are caught alike. The node pass must run first: it fills the map of decoded nodes
 * that the edge pass uses to check endpoints and the property index pass uses as its source. A
 * disagreement comes back as text, empty when there is none, while failed storage calls are
 * unwrapped with value() and never become part of that text.
 */
#pragma once

// An invariant checker for the graph tables: `nodes`, `edges`, both
// adjacency tables, the label index, the per-type counts and every property
// index must describe the same graph. Returns the first disagreement found.

#include <map>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "lumora_graph/graph_store.h"
#include "lumora_graph/index_keys.h"

namespace lumora_graph::test {

using lumora_storage::AdjKey;
using lumora_storage::Bytes;

// Reads a whole table into memory in key order. Values stay in their stored bytes, so one helper
// serves tables of every value type and the caller decodes them. K can't be deduced from the
// arguments, so callers name both template arguments.
template <class Table, class K>
auto all_rows(const Table& table) {
  using Row = std::pair<typename tarn::ValueTraits<K>::SelfType, ByteVec>;
  std::vector<Row> rows;
  auto range = table.range(tarn::KeyRange<K>::all()).value();
  while (auto row = range.next().value()) {
    // This is a view into the current row, which the next step of the loop replaces, hence the
    // copy below.
    const ByteSpan value = row->second.bytes();
    rows.emplace_back(row->first.value(), ByteVec(value.begin(), value.end()));
  }
  return rows;
}

using NodeRecords = std::map<NodeId, NodeRecord>;

// Nodes and the label index; the decoded nodes into `node_records`.
inline std::string check_nodes(const tarn::ReadTransaction& txn, const PropResolver& resolver,
                               NodeRecords& node_records) {
  auto nodes = txn.open_table<std::uint64_t, Bytes>("nodes").value();
  auto label_index = txn.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index").value();
  std::set<std::pair<std::uint32_t, NodeId>> expected_labels;
  for (const auto& [id, bytes] : all_rows<decltype(nodes), std::uint64_t>(nodes)) {
    auto record = encode::decode_node(bytes, resolver);
    if (!record) return fmt::format("node {} does not decode: {}", id, record.error().message());
    std::set<std::uint32_t> seen;
    for (std::uint32_t label : record->labels) {
      // Checked here because the set of expected pairs would silently merge a repeated label.
      if (!seen.insert(label).second) return fmt::format("node {} carries label {} twice", id, label);
      expected_labels.emplace(label, id);
    }
    // Kept for the later passes; the record is moved from, so its labels have to be read before
    // this.
    node_records.emplace(id, std::move(*record));
  }
  std::set<std::pair<std::uint32_t, NodeId>> actual_labels;
  {
    auto keys = label_index.range(tarn::KeyRange<std::uint32_t>::all()).value();
    // The outer range yields one entry for each label id, the inner one the node ids under it.
    while (auto entry = keys.next().value()) {
      while (auto node = entry->second.next().value()) actual_labels.emplace(entry->first.value(), node->value());
    }
  }
  if (expected_labels != actual_labels) return "node_label_index disagrees with the node records";
  // The table's own length counts pairs, not keys: one label on two nodes makes 2.
  if (label_index.len() != actual_labels.size()) return "node_label_index length disagrees with its rows";
  return "";
}

// Relationships, adjacency and counts.
inline std::string check_edges(const tarn::ReadTransaction& txn, const PropResolver& resolver,
                               const NodeRecords& node_records) {
  auto edges = txn.open_table<std::uint64_t, Bytes>("edges").value();
  auto adj_out = txn.open_table<AdjKey, std::uint64_t>("adj_out").value();
  auto adj_in = txn.open_table<AdjKey, std::uint64_t>("adj_in").value();
  auto counts = txn.open_table<std::uint32_t, std::uint64_t>("rel_type_counts").value();
  std::map<std::uint32_t, std::uint64_t> per_type;
  std::set<std::pair<AdjKey, std::uint64_t>> expected_out;
  std::set<std::pair<AdjKey, std::uint64_t>> expected_in;
  for (const auto& [id, bytes] : all_rows<decltype(edges), std::uint64_t>(edges)) {
    auto header = encode::edge_header(bytes);
    if (!header) return fmt::format("edge {} header: {}", id, header.error().message());
    // The properties start at byte 20, after the header. Only whether they decode matters here;
    // the result is dropped.
    if (auto props = encode::decode_props(ByteSpan(bytes).subspan(20), resolver); !props) {
      return fmt::format("edge {} props: {}", id, props.error().message());
    }
    // Relies on check_nodes having filled the map; with an empty one, every edge would seem to
    // lack its endpoints.
    if (!node_records.contains(header->src) || !node_records.contains(header->dst)) {
      return fmt::format("edge {} has a missing endpoint", id);
    }
    ++per_type[header->type_id];
    // Each edge must appear once in each direction. Edge 5 of type 2 from node 1 to node 3 gives
    // (1, 2, 5) -> 3 here and (3, 2, 5) -> 1 below. The edge id in the key keeps parallel edges of
    // one type apart.
    expected_out.emplace(AdjKey{header->src, header->type_id, id}, header->dst);
    expected_in.emplace(AdjKey{header->dst, header->type_id, id}, header->src);
  }
  auto as_set = [](const auto& rows) {
    std::set<std::pair<AdjKey, std::uint64_t>> out;
    for (const auto& [key, value] : rows) out.emplace(key, tarn::ValueTraits<std::uint64_t>::from_bytes(value));
    return out;
  };
  if (as_set(all_rows<decltype(adj_out), AdjKey>(adj_out)) != expected_out) return "adj_out disagrees with edges";
  if (as_set(all_rows<decltype(adj_in), AdjKey>(adj_in)) != expected_in) return "adj_in disagrees with edges";
  for (const auto& [type_id, value] : all_rows<decltype(counts), std::uint32_t>(counts)) {
    const std::uint64_t stored = tarn::ValueTraits<std::uint64_t>::from_bytes(value);
    const auto found = per_type.find(type_id);
    // A count row may outlive the last edge of its type, but it must then say 0.
    const std::uint64_t actual = found == per_type.end() ? 0 : found->second;
    if (stored != actual) return fmt::format("rel_type_counts[{}] is {}, edges say {}", type_id, stored, actual);
    // Types with a matching row are struck off, so what is left after the loop has edges but no
    // row. With edges of types 2 and 4 and a row for 2 alone, 4 remains.
    per_type.erase(type_id);
  }
  if (!per_type.empty()) return "a relationship type has no count row";
  return "";
}

inline std::string check_graph(const tarn::ReadTransaction& txn) {
  auto id_to_prop = txn.open_table<std::uint32_t, std::string_view>("id_to_prop").value();
  // Turns property ids into names for the decoders. It captures the open table by reference, so
  // the table has to outlive it.
  const PropResolver resolver = [&](std::uint32_t id) -> GraphResult<std::string> {
    auto name = id_to_prop.get(id).value();
    if (!name) return std::unexpected(GraphError::corrupt("missing prop name"));
    return std::string(name->value());
  };
  NodeRecords node_records;
  // Stops at the first problem, since the later passes build on the node records being sound.
  if (std::string problem = check_nodes(txn, resolver, node_records); !problem.empty()) return problem;
  if (std::string problem = check_edges(txn, resolver, node_records); !problem.empty()) return problem;

  // Property indexes against a scan of the records.
  auto index_defs = txn.open_table<Bytes, Bytes>("index_defs").value();
  auto property_index = txn.open_multimap_table<Bytes, std::uint64_t>("property_index").value();
  // Keys as std::string: ordered containers of byte vectors trip a g++ 12 false warning.
  const auto text = [](ByteSpan bytes) { return std::string(lumora_base::as_string_view(bytes)); };
  std::set<std::pair<std::string, NodeId>> expected_entries;
  std::map<std::string, bool> unique_by_prefix;
  std::set<std::string> shared_keys;  // keys a unique index may share: their values equal nothing
  for (const auto& [key, value] : all_rows<decltype(index_defs), Bytes>(index_defs)) {
    // The definition's key is also the first 8 bytes of each entry key in that index, which lets
    // an entry be traced back to its definition below.
    const std::string prefix = text(key);
    const auto ids = index::split_def_key(key).value();
    const bool unique = index::decode_index_def(value).value().unique;
    unique_by_prefix[prefix] = unique;
    const std::string prop_name = resolver(ids.second).value();
    for (const auto& [node, record] : node_records) {
      // A node belongs in the index only if it has both the label and the property; lacking
      // either, it must have no entry.
      if (std::find(record.labels.begin(), record.labels.end(), ids.first) == record.labels.end()) continue;
      const auto prop = record.props.find(prop_name);
      if (prop == record.props.end()) continue;
      // Built with the same index_key function the store offers, so this pass checks which entries
      // exist, not whether the key encoding itself is right.
      const std::string key = text(index::index_key(ids.first, ids.second, prop->second).value());
      if (index::equals_nothing(prop->second)) shared_keys.insert(key);
      expected_entries.emplace(key, node);
    }
  }
  std::set<std::pair<std::string, NodeId>> actual_entries;
  {
    auto keys = property_index.range(tarn::KeyRange<Bytes>::all()).value();
    while (auto entry = keys.next().value()) {
      const ByteSpan key = entry->first.bytes();
      const std::string prefix = text(key.first(8));
      // Entries left behind by a dropped index end here. The check also ensures that the
      // operator[] lookup below finds an existing prefix and adds none.
      if (!unique_by_prefix.contains(prefix)) return "a property_index entry has no definition";
      std::size_t holders = 0;
      while (auto node = entry->second.next().value()) {
        actual_entries.emplace(text(key), node->value());
        ++holders;
      }
      // The set comparison below can't notice this: when two node records hold the same value, the
      // expected entries contain both nodes too. Keys whose value equals nothing, not even itself,
      // may have several holders.
      if (unique_by_prefix[prefix] && holders > 1 && !shared_keys.contains(text(key))) {
        return "a unique index key holds two nodes";
      }
    }
  }
  // The sets are compared by content, so both numbers in the message can be equal, as when one
  // entry is missing and another is stale.
  if (expected_entries != actual_entries) {
    return fmt::format("property_index holds {} entries, the records say {}", actual_entries.size(),
                       expected_entries.size());
  }
  return "";
}

}  // namespace lumora_graph::test
