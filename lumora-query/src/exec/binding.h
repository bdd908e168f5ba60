#pragma once

// Working rows: each variable in scope mapped to a Binding. Graph entities
// are held by id only and read from the store when an expression needs them;
// every other value is held as a value. Internal variables ("__seed_idx",
// "__anon0") share the row with the user's.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumora_graph/ids.h"
#include "lumora_query/value.h"

namespace lumora_query::exec {

using lumora_graph::EdgeId;
using lumora_graph::NodeId;

// A node or relationship held by id, in a binding or a path binding.
struct NodeRef {
  NodeId id;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};
struct EdgeRef {
  EdgeId id;
  friend bool operator==(const EdgeRef&, const EdgeRef&) = default;
};

// One element of a path binding.
struct PathBinding {
  using Node = NodeRef;
  using Edge = EdgeRef;
  std::variant<Node, Edge> element;
  friend bool operator==(const PathBinding&, const PathBinding&) = default;
};

// One variable's value. Alternatives in order: Node, Edge, Value (a stored
// value; a null variable is Value holding Null), List, Map, Path.
struct Binding {
  using Node = NodeRef;
  using Edge = EdgeRef;
  struct Stored {
    PropertyValue value;
    friend bool operator==(const Stored&, const Stored&) = default;
  };
  struct List {
    ValueList items;
  };
  struct Map {
    ValueMap entries;
  };
  struct Path {
    std::vector<PathBinding> elements;
    friend bool operator==(const Path&, const Path&) = default;
  };
  using Variant = std::variant<Node, Edge, Stored, List, Map, Path>;
  Variant node;

  static Binding null() { return Binding{Stored{PropertyValue()}}; }
  bool is_null() const noexcept;
};

// Node(NodeId(1)), Edge(EdgeId(2)), Value(Int(5)), List([...]), Map({...}), Path([...]).
std::string debug_text(const Binding& binding);
void debug_put(std::string& out, const Binding& binding);

// A working row: its variables in the order they were bound, each once. Rows
// hold a handful of variables, so a flat list searched front to back beats a
// hash map, and copying one is a single allocation. Inserting may move the
// entries: iterators and references into a row do not survive an insertion.
class Row {
 public:
  using value_type = std::pair<std::string, Binding>;
  using Entries = std::vector<value_type>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;

  Row() = default;
  Row(std::initializer_list<value_type> entries) {
    entries_.reserve(entries.size());
    for (const auto& entry : entries) insert_or_assign(entry.first, entry.second);
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept { entries_.clear(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  iterator find(std::string_view name) noexcept {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == name) return it;
    }
    return entries_.end();
  }
  const_iterator find(std::string_view name) const noexcept { return const_cast<Row*>(this)->find(name); }
  bool contains(std::string_view name) const noexcept { return find(name) != end(); }
  std::size_t count(std::string_view name) const noexcept { return contains(name) ? 1 : 0; }
  // The binding of a variable the row holds (a broken invariant otherwise).
  const Binding& at(std::string_view name) const;
  Binding& at(std::string_view name) { return const_cast<Binding&>(std::as_const(*this).at(name)); }

  // The variable's binding, added as null when the row does not hold it.
  Binding& operator[](std::string_view name) { return try_emplace(name, Binding::null()).first->second; }

  std::pair<iterator, bool> insert_or_assign(std::string_view name, Binding binding) {
    if (auto it = find(name); it != end()) {
      it->second = std::move(binding);
      return {it, false};
    }
    entries_.emplace_back(std::string(name), std::move(binding));
    return {entries_.end() - 1, true};
  }
  // Adds the variable unless the row holds it already.
  std::pair<iterator, bool> try_emplace(std::string_view name, Binding binding) {
    if (auto it = find(name); it != end()) return {it, false};
    entries_.emplace_back(std::string(name), std::move(binding));
    return {entries_.end() - 1, true};
  }
  std::pair<iterator, bool> emplace(std::string_view name, Binding binding) {
    return try_emplace(name, std::move(binding));
  }
  std::pair<iterator, bool> insert(value_type entry) { return try_emplace(entry.first, std::move(entry.second)); }
  std::size_t erase(std::string_view name) {
    const auto it = find(name);
    if (it == end()) return 0;
    entries_.erase(it);
    return 1;
  }
  iterator erase(const_iterator it) { return entries_.erase(it); }

 private:
  Entries entries_;
};

// The deleted-entity failure: a row names a node or relationship that an
// earlier clause of the statement deleted.
QueryError deleted_entity_error();

// A stored value as a query value (null becomes Null, lists become Lists).
inline Value property_value_to_value(PropertyValue stored) { return lift(std::move(stored)); }

// A query value back into a binding, keeping node, relationship and path identity.
Binding value_to_binding_restore(const Value& value);

// The binding of a computed WITH item or grouped value: lists, maps, nodes,
// relationships and paths keep their kind, everything else is stored.
Binding value_to_item_binding(const Value& value);

// A query value as a stored value; nodes, relationships, paths, computed maps
// and Null become Null.
PropertyValue value_to_property_value(const Value& value);

// How many steps of the statement's stop check a copy of a value counts:
// the elements of a list, map or path (stored ones too), one per 256 bytes
// of a string, else 0. A row counts 1 plus the weights of its bindings, so
// rows that carry a large list are checked as often as their copies cost.
// Inline: every expression result is weighed, and nearly all are scalars.
inline std::uint64_t copy_weight(const PropertyValue& value) noexcept {
  constexpr std::uint64_t kBytesPerStep = 256;
  switch (value.tag()) {
    case PropertyValue::Tag::String: return value.get_if<std::string>()->size() / kBytesPerStep;
    case PropertyValue::Tag::List: return value.get_if<lumora_graph::PropertyList>()->size();
    case PropertyValue::Tag::Map: return value.get_if<lumora_graph::PropertyMap>()->size();
    default: return 0;
  }
}
inline std::uint64_t copy_weight(const Value& value) noexcept {
  switch (value.kind()) {
    case Value::Kind::Property: return copy_weight(*value.stored());
    case Value::Kind::List: return value.get_if<ValueList>()->size();
    case Value::Kind::Map: return value.get_if<ValueMap>()->size();
    case Value::Kind::Path: return value.get_if<Path>()->size();
    default: return 0;
  }
}
std::uint64_t copy_weight(const Binding& binding) noexcept;
std::uint64_t row_weight(const Row& row) noexcept;

}  // namespace lumora_query::exec
