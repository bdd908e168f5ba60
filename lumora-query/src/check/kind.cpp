/*
 * Implements the kind rules as small functions that return a value or a Semantic error and keep no
 * state beyond the Scope passed in. Where a caller passes `context`, the message starts with it,
 * and kind_name supplies article and noun, so its phrases have to read well in mid-sentence. A
 * found Any gets through the require functions, which leaves such a value undecided here.
 * bind_kind is the one function that changes a scope.
 */
#include "check/kind.h"

#include <fmt/format.h>

namespace lumora_query::check {

std::unexpected<QueryError> semantic(std::string message) {
  return std::unexpected(QueryError::semantic(std::move(message)));
}

std::string_view kind_name(const Kind& kind) {
  switch (kind.tag()) {
    case KindTag::Node: return "a node";
    case KindTag::Relationship: return "a relationship";
    case KindTag::Scalar: return "a scalar";
    case KindTag::List: return "a list";
    case KindTag::Map: return "a map";
    case KindTag::Path: return "a path";
    case KindTag::Any: return "a dynamically typed value";
  }
  // Every tag returns above, so this line serves only a value outside the enum. With no default
  // label in the switch, compilers can warn when a tag is added.
  return "a dynamically typed value";
}

Checked<Kind> list_element(const Kind& kind, std::string_view context) {
  switch (kind.tag()) {
    case KindTag::List: return kind.element();
    case KindTag::Scalar:
    case KindTag::Any: return Kind::any();
    default: return semantic(fmt::format("{} is {}, not a list", context, kind_name(kind)));
  }
}

Checked<void> require_scalarish(const Kind& kind, std::string_view context) {
  if (kind.is(KindTag::Scalar) || kind.is(KindTag::Any)) return {};
  return semantic(fmt::format("{} cannot use {}", context, kind_name(kind)));
}

Checked<void> require_path_or_null(const Kind& kind, std::string_view context) {
  if (kind.is(KindTag::Path) || kind.is(KindTag::Scalar) || kind.is(KindTag::Any)) return {};
  return semantic(fmt::format("{} requires a path, but found {}", context, kind_name(kind)));
}

Checked<void> require_compatible_kind(const Kind& found, const Kind& expected, std::string_view context) {
  // The test is one-sided: a found Any passes where a node is expected, but a found Scalar fails
  // where Any is expected.
  if (found == expected || found.is(KindTag::Any)) return {};
  return semantic(fmt::format("{} requires {}, but found {}", context, kind_name(expected), kind_name(found)));
}

Checked<Kind> lookup(const Scope& scope, std::string_view name, std::string_view context) {
  if (auto it = scope.find(name); it != scope.end()) return it->second;
  return semantic(fmt::format("{} references undefined variable '{}'", context, name));
}

Checked<void> require_graph(const Scope& scope, std::string_view name, std::string_view context) {
  auto kind = lookup(scope, name, context);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (kind->is(KindTag::Node) || kind->is(KindTag::Relationship) || kind->is(KindTag::Any)) return {};
  return semantic(fmt::format("{} '{}' is {}, not a node or relationship", context, name, kind_name(*kind)));
}

Checked<void> bind_kind(Scope& scope, std::string_view name, const Kind& kind, std::string_view context) {
  // A name already bound as Any passes and stays Any, so a later use as a node does not narrow it.
  if (auto it = scope.find(name); it != scope.end()) return require_compatible_kind(it->second, kind, context);
  scope.emplace(std::string(name), kind);
  return {};
}

Scope overlay_scope(const Scope& base, const Scope& top) {
  Scope combined = base;
  // Assigning matters here, as a plain insert would keep the entry of `base`.
  for (const auto& [name, kind] : top) combined.insert_or_assign(name, kind);
  return combined;
}

Checked<void> require_user_name(std::string_view name) {
  if (!name.starts_with("__")) return {};
  return semantic(fmt::format("variable names starting with '__' are reserved: '{}'", name));
}

}  // namespace lumora_query::check
