#pragma once

// The run-time value of the query engine: what an expression evaluates to,
// what a result row holds and what every built-in function takes and gives.
// It wraps stored values and statement literals and adds the values that
// exist only during evaluation (nodes, relationships, paths, lists, maps).
//
// A Value owns its payload outright: copies are deep, and a built value is
// never shared or changed in place.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumora_graph/entities.h"
#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query {

using ast::ArithOp;
using ast::CompareOp;
using ast::Literal;
using lumora_graph::Edge;
using lumora_graph::Node;
using lumora_graph::PropertyValue;

class Value;

// One element of a path: a node or a relationship. A path built by the
// executor alternates node, relationship, node, ..., ending with a node.
using PathElem = std::variant<Node, Edge>;
using ValueList = std::vector<Value>;
using Path = std::vector<PathElem>;
// Keys in byte-wise order of their UTF-8 bytes; one entry per key.
using ValueMap = std::map<std::string, Value, std::less<>>;

// The null variant's payload.
struct NullValue {
  friend bool operator==(NullValue, NullValue) = default;
};

class Value {
 public:
  // Alternatives in the order of Kind; the order shows in debug texts and in
  // the cross-kind order of the comparisons.
  using Payload = std::variant<Node, Edge, PropertyValue, Literal, ValueList, Path, ValueMap, NullValue>;
  enum class Kind : std::uint8_t { Node = 0, Edge, Property, Literal, List, Path, Map, Null };

  Value() : payload_(NullValue{}) {}
  Value(NullValue) : payload_(NullValue{}) {}
  Value(Node node) : payload_(std::move(node)) {}
  Value(Edge edge) : payload_(std::move(edge)) {}
  Value(PropertyValue stored) : payload_(std::move(stored)) {}
  Value(Literal literal) : payload_(std::move(literal)) {}
  Value(ValueList list) : payload_(std::move(list)) {}
  Value(Path path) : payload_(std::move(path)) {}
  Value(ValueMap map) : payload_(std::move(map)) {}

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  bool is_null() const noexcept { return kind() == Kind::Null; }
  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(payload_);
  }
  // The alternative T, or null when the value holds another one.
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&payload_);
  }

  // The stored value when this is a Property, else null.
  const PropertyValue* stored() const noexcept { return std::get_if<PropertyValue>(&payload_); }

  // The debug form shown inside error messages: Property(Int(5)),
  // Literal(Bool(true)), List([...]), Map({"k": ...}), Null.
  std::string debug_text() const;

 private:
  Payload payload_;
};

// The debug form of a path element: Node(...) or Edge(...).
std::string debug_text(const PathElem& elem);

// Debug forms for embedding in other debug texts.
void debug_put(std::string& out, const Value& value);
void debug_put(std::string& out, const PathElem& elem);
// Int(5), String("a"), Duration { months: 0, days: 1, seconds: 0, nanos: 0 }, List([...]), Map({...}).
void debug_put(std::string& out, const PropertyValue& value);
// Node { id: NodeId(1), labels: ["A"], props: {"k": Int(1)} }.
void debug_put(std::string& out, const Node& node);
void debug_put(std::string& out, const Edge& edge);
std::string debug_text(const PropertyValue& value);

// A literal as a stored value. A parameter literal is a broken invariant:
// parameters are substituted before execution.
PropertyValue literal_to_value(const Literal& literal);

// A stored value as a query value: a stored null becomes Null, a stored list
// a List of lifted elements; anything else (a stored map too) stays Property.
Value lift(PropertyValue stored);

// Property access, value.key: a map entry, a node or relationship property, a
// temporal component; Null for a missing key; a Type error for other kinds.
std::expected<Value, QueryError> property_of_value(const Value& value, std::string_view key);

}  // namespace lumora_query

template <>
struct fmt::formatter<lumora_query::Value> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const lumora_query::Value& value, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(value.debug_text(), ctx);
  }
};
