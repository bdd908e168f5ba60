/*
 * Converts between runtime values, stored properties and statement literals, reads a named
 * property out of a value, and renders values as debug text. Stored data enters through lift,
 * which unwraps nulls and lists so that later code meets them as runtime nulls and lists. Literals
 * pass through a borrowed scalar view, and a stored value is built from it only on request. A
 * missing property comes back as null, while access on a kind without properties comes back as an
 * error.
 */
#include "lumora_query/value.h"

#include <type_traits>

#include <fmt/format.h>

#include "lumora_base/debug_format.h"
#include "values/scalar_view.h"
#include "values/temporal_bridge.h"
#include "values/temporal_component.h"

namespace lumora_query {
namespace {

using Tag = PropertyValue::Tag;

// Called by view_of_literal for a parameter literal, which has no scalar to show; being noreturn,
// it needs no tag to fall back on.
[[noreturn]] void unsubstituted_param(std::string_view name) {
  lumora_base::fatal(fmt::format(
      "internal error: entered unreachable code: param ${} must be substituted before execution — see "
      "params::substitute_params",
      name));
}

// Declared ahead because append_list and append_debug call each other for nested lists.
void append_debug(std::string& out, const Value& value);

void append_list(std::string& out, const ValueList& list) {
  out += '[';
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k != 0) out += ", ";
    append_debug(out, list[k]);
  }
  out += ']';
}

// Content is wrapped in the name of its kind, so a list holding one null prints as List([Null])
// and a stored value stays distinguishable from a literal.
void append_debug(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Node:
      out += "Node(";
      debug_put(out, *value.get_if<Node>());
      out += ')';
      return;
    case Value::Kind::Edge:
      out += "Edge(";
      debug_put(out, *value.get_if<Edge>());
      out += ')';
      return;
    case Value::Kind::Property:
      out += "Property(";
      debug_put(out, *value.stored());
      out += ')';
      return;
    case Value::Kind::Literal:
      out += "Literal(";
      ast::debug_put(out, *value.get_if<Literal>());
      out += ')';
      return;
    case Value::Kind::List:
      out += "List(";
      append_list(out, *value.get_if<ValueList>());
      out += ')';
      return;
    case Value::Kind::Path: {
      out += "Path([";
      const auto& path = *value.get_if<Path>();
      for (std::size_t k = 0; k < path.size(); ++k) {
        if (k != 0) out += ", ";
        out += debug_text(path[k]);
      }
      out += "])";
      return;
    }
    case Value::Kind::Map: {
      out += "Map({";
      bool first = true;
      for (const auto& [key, item] : *value.get_if<ValueMap>()) {
        if (!first) out += ", ";
        first = false;
        out += lumora_base::debug_quote(key);
        out += ": ";
        append_debug(out, item);
      }
      out += "})";
      return;
    }
    case Value::Kind::Null:
      out += "Null";
      return;
  }
}

// A missing key is null, not an error. The stored value is copied into lift, so the entity keeps
// its own.
Value stored_property(const lumora_graph::PropertyMap& props, std::string_view key) {
  const auto it = props.find(key);
  if (it == props.end()) return Value();
  return lift(it->second);
}

QueryError not_accessible() {
  return QueryError::type("property access requires a node, relationship, map, or temporal value");
}

}  // namespace

std::string Value::debug_text() const {
  std::string out;
  append_debug(out, *this);
  return out;
}

void debug_put(std::string& out, const Value& value) { append_debug(out, value); }

void debug_put(std::string& out, const PathElem& elem) {
  if (const auto* node = std::get_if<Node>(&elem)) {
    out += "Node(";
    debug_put(out, *node);
  } else {
    out += "Edge(";
    debug_put(out, std::get<Edge>(elem));
  }
  out += ')';
}

std::string debug_text(const PathElem& elem) {
  std::string out;
  debug_put(out, elem);
  return out;
}

// The view borrows the literal's text, so the literal must outlive it. It leaves `stored` alone,
// by which scalar_eq tells a literal from a stored value.
ScalarView view_of_literal(const Literal& literal) {
  ScalarView v;
  std::visit(
      [&v](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Literal::Int>) {
          v.tag = Tag::Int;
          v.i = x.value;
        } else if constexpr (std::is_same_v<T, Literal::Float>) {
          v.tag = Tag::Float;
          v.f = x.value;
        } else if constexpr (std::is_same_v<T, Literal::String>) {
          v.tag = Tag::String;
          v.s = x.value;
        } else if constexpr (std::is_same_v<T, Literal::Bool>) {
          v.tag = Tag::Bool;
          v.b = x.value;
        } else if constexpr (std::is_same_v<T, Literal::Param>) {
          unsubstituted_param(x.name);
        } else {
          v.tag = Tag::Null;
        }
      },
      literal.node);
  return v;
}

bool literal_is_null(const Literal& literal) noexcept { return literal.is<Literal::Null>(); }

// Text is copied out of the view, so the result does not depend on the literal's lifetime. The
// default branch is null, the one other tag view_of_literal produces.
PropertyValue literal_to_value(const Literal& literal) {
  const ScalarView v = view_of_literal(literal);
  switch (v.tag) {
    case Tag::Int: return PropertyValue(v.i);
    case Tag::Float: return PropertyValue(v.f);
    case Tag::String: return PropertyValue(std::string(v.s));
    case Tag::Bool: return PropertyValue(v.b);
    default: return PropertyValue();
  }
}

// Lists are lifted element by element: a stored [1, null] becomes a runtime list of a property and
// a runtime null. Other stored values, maps included, stay wrapped. Taking the parameter by value
// is what allows its items to be moved out.
Value lift(PropertyValue stored) {
  if (stored.is<lumora_graph::Null>()) return Value();
  if (auto* list = std::get_if<lumora_graph::PropertyList>(&stored.variant())) {
    ValueList out;
    out.reserve(list->size());
    for (auto& item : *list) out.push_back(lift(std::move(item)));
    return Value(std::move(out));
  }
  return Value(std::move(stored));
}

std::expected<Value, QueryError> property_of_value(const Value& value, std::string_view key) {
  switch (value.kind()) {
    case Value::Kind::Map: {
      const auto& map = *value.get_if<ValueMap>();
      const auto it = map.find(key);
      if (it == map.end()) return Value();
      return it->second;
    }
    case Value::Kind::Null:
      return Value();
    case Value::Kind::Node:
      return stored_property(value.get_if<Node>()->props, key);
    case Value::Kind::Edge:
      return stored_property(value.get_if<Edge>()->props, key);
    case Value::Kind::Property: {
      const PropertyValue& stored = *value.stored();
      if (stored.is<lumora_graph::Null>()) return Value();
      // Among stored values only temporal ones have components; a stored number or text gives no
      // temporal value and ends in the type error.
      const auto temporal = to_temporal_value(stored);
      if (!temporal) return std::unexpected(not_accessible());
      auto component = temporal::temporal_component(*temporal, key);
      // Two layers to unwrap: the outer one carries an error, the inner one may be empty, which
      // reads as null.
      if (!component) return std::unexpected(std::move(component.error()));
      if (!*component) return Value();
      return std::visit([](auto& c) { return Value(PropertyValue(std::move(c))); }, **component);
    }
    case Value::Kind::Literal:
      return std::unexpected(not_accessible());
    case Value::Kind::List:
    case Value::Kind::Path:
      return std::unexpected(QueryError::type(
          "property access requires a node, relationship, map, or temporal value, not a list or path"));
  }
  lumora_base::unreachable();
}

}  // namespace lumora_query
