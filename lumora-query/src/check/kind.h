#pragma once

// The semantic checker's coarse kinds of values and the scope that maps each
// variable of a statement to one, with the small kind rules every check uses.
// Every failure is a Semantic QueryError whose text the user sees.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "lumora_query/query_error.h"

namespace lumora_query::check {

enum class KindTag : std::uint8_t { Node, Relationship, Scalar, List, Map, Path, Any };

// A kind: one of the plain tags, or a list of some element kind (lists of
// lists nest). A list is held as its innermost element tag and its nesting
// depth, so kinds copy and compare as plain values.
class Kind {
 public:
  static Kind node() { return Kind(KindTag::Node, 0); }
  static Kind relationship() { return Kind(KindTag::Relationship, 0); }
  static Kind scalar() { return Kind(KindTag::Scalar, 0); }
  static Kind map() { return Kind(KindTag::Map, 0); }
  static Kind path() { return Kind(KindTag::Path, 0); }
  static Kind any() { return Kind(KindTag::Any, 0); }
  static Kind list_of(const Kind& element) { return Kind(element.base_, element.depth_ + 1); }

  KindTag tag() const noexcept { return depth_ > 0 ? KindTag::List : base_; }
  bool is(KindTag t) const noexcept { return tag() == t; }
  // REQUIRES: is(KindTag::List).
  Kind element() const { return Kind(base_, depth_ - 1); }

  friend bool operator==(const Kind&, const Kind&) = default;

 private:
  Kind(KindTag base, std::uint32_t depth) : base_(base), depth_(depth) {}

  KindTag base_;        // never List
  std::uint32_t depth_;  // list nesting, 0 for a plain kind
};

// Variable name to kind. Ordered by name (byte order), which is the order in
// which WITH * and RETURN * list the variables.
using Scope = std::map<std::string, Kind, std::less<>>;

template <class T>
using Checked = std::expected<T, QueryError>;

// Returns the failure of a Checked<...> expression from the enclosing
// function (whose result is any Checked<...>); goes on when it succeeded.
#define LUMORA_CHECK_TRY(...)                                                           \
  do {                                                                                  \
    if (auto check_try_result_ = (__VA_ARGS__); !check_try_result_)                     \
      return std::unexpected(std::move(check_try_result_.error()));                     \
  } while (0)

// A Semantic error carrying `message`.
std::unexpected<QueryError> semantic(std::string message);

// "a node", "a list", "a dynamically typed value", ...
std::string_view kind_name(const Kind& kind);

// The common kind: equal kinds give that kind, anything else (and nothing) Any.
template <class Range>
Kind unify_many(const Range& kinds) {
  auto it = std::begin(kinds);
  if (it == std::end(kinds)) return Kind::any();
  const Kind first = *it;
  for (++it; it != std::end(kinds); ++it) {
    if (!(*it == first)) return Kind::any();
  }
  return first;
}

// The kind of the elements of something iterated: a list's element kind,
// Any for Scalar and Any; "{context} is {kind}, not a list" otherwise.
Checked<Kind> list_element(const Kind& kind, std::string_view context);

// Scalar and Any pass; "{context} cannot use {kind}" otherwise.
Checked<void> require_scalarish(const Kind& kind, std::string_view context);

// Path, Scalar and Any pass; "{context} requires a path, but found {kind}".
Checked<void> require_path_or_null(const Kind& kind, std::string_view context);

// `found` equal to `expected` or Any passes; "{context} requires {expected},
// but found {found}" otherwise.
Checked<void> require_compatible_kind(const Kind& found, const Kind& expected, std::string_view context);

// "{context} references undefined variable '{name}'" when unbound.
Checked<Kind> lookup(const Scope& scope, std::string_view name, std::string_view context);

// Looks `name` up; Node, Relationship and Any pass, other kinds fail with
// "{context} '{name}' is {kind}, not a node or relationship".
Checked<void> require_graph(const Scope& scope, std::string_view name, std::string_view context);

// Adds name -> kind; an existing binding stays and must be compatible with
// the new use (require_compatible_kind(existing, kind, context)).
Checked<void> bind_kind(Scope& scope, std::string_view name, const Kind& kind, std::string_view context);

// `base` with every entry of `top` added, replacing one of the same name.
Scope overlay_scope(const Scope& base, const Scope& top);

// Names starting with "__" belong to the executor's own row names; a
// statement may not bind one.
Checked<void> require_user_name(std::string_view name);

}  // namespace lumora_query::check
