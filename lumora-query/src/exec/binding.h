#pragma once

// Working rows: each variable in scope mapped to a Binding. Graph entities
// are held by id only and read from the store when an expression needs them;
// every other value is held as a value. Internal variables ("__seed_idx",
// "__anon0") share the map with the user's.

#include <string>
#include <unordered_map>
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

using Row = std::unordered_map<std::string, Binding>;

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
std::uint64_t copy_weight(const PropertyValue& value) noexcept;
std::uint64_t copy_weight(const Value& value) noexcept;
std::uint64_t copy_weight(const Binding& binding) noexcept;
std::uint64_t row_weight(const Row& row) noexcept;

}  // namespace lumora_query::exec
