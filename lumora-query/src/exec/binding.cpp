/*
 * Stores a query row as bindings plus a reference-counted name list that rows can share, and
 * converts between values and bindings. Appending to or erasing from a row changes its bindings
 * directly. The names are extended in place where that cannot disturb other rows, and otherwise
 * the row moves to a forked list cached on the old one. A row uses only the first size() names of
 * its list, so the list may be longer than the row but must not be shorter.
 */
#include "exec/binding.h"

#include <algorithm>

#include <fmt/format.h>

#include "lumora_base/debug_format.h"
#include "lumora_base/internal_error.h"

namespace lumora_query::exec {

bool Binding::is_null() const noexcept {
  const auto* stored = std::get_if<Stored>(&node);
  return stored != nullptr && stored->value.is<lumora_graph::Null>();
}

namespace {

void put_ref(std::string& out, NodeRef ref) { out += fmt::format("Node(NodeId({}))", ref.id); }
void put_ref(std::string& out, EdgeRef ref) { out += fmt::format("Edge(EdgeId({}))", ref.id); }

}  // namespace

// Renders by the alternative held. A path of two nodes and one edge reads Path([Node(NodeId(1)),
// Edge(EdgeId(7)), Node(NodeId(2))]).
void debug_put(std::string& out, const Binding& binding) {
  std::visit(
      [&out](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, NodeRef> || std::is_same_v<T, EdgeRef>) {
          put_ref(out, b);
        } else if constexpr (std::is_same_v<T, Binding::Stored>) {
          out += "Value(";
          lumora_query::debug_put(out, b.value);
          out += ')';
        } else if constexpr (std::is_same_v<T, Binding::List>) {
          // A List value's debug form is List([...]): the binding reads the same.
          lumora_query::debug_put(out, Value(b.items));
        } else if constexpr (std::is_same_v<T, Binding::Map>) {
          lumora_query::debug_put(out, Value(b.entries));
        } else {
          out += "Path([";
          for (std::size_t k = 0; k < b.elements.size(); ++k) {
            if (k != 0) out += ", ";
            std::visit([&out](auto ref) { put_ref(out, ref); }, b.elements[k].element);
          }
          out += "])";
        }
      },
      binding.node);
}

std::string debug_text(const Binding& binding) {
  std::string out;
  debug_put(out, binding);
  return out;
}

// Drops only the references the fork cache holds; a fork still used by a row stays alive through
// that row's own reference.
RowNames::~RowNames() {
  for (const Fork& fork : forks_) release(fork.names);
}

// The cache takes its own reference on top of the one handed to the caller. Once kMaxForks forks
// are stored, a new list is still returned but not cached, so the same request later builds
// another.
RowNames* RowNames::remember(Fork fork) {
  if (forks_.size() < kMaxForks) {
    forks_.push_back(fork);
    share(fork.names);
  }
  return fork.names;
}

RowNames* RowNames::bound_at(std::uint32_t at, std::string_view name) {
  for (const Fork& fork : forks_) {
    // An erased value of 0 marks a fork made by binding a name. Erasing forks store the row size
    // there, which is at least 2 because erase_at forks only when a later binding exists.
    if (fork.erased == 0 && fork.at == at && same_name(fork.names->views_[at], name)) return share(fork.names);
  }
  auto* out = new RowNames;
  for (std::uint32_t i = 0; i < at; ++i) out->push_back(views_[i]);
  out->push_back(name);
  return remember(Fork{at, 0, out});
}

// Copies the first size names except the one at position at: with names a, b, c, d, size 3 and at
// 1, the result is a, c. The size is part of the cache key because it decides where the copy
// stops.
RowNames* RowNames::erased_at(std::uint32_t at, std::uint32_t size) {
  for (const Fork& fork : forks_) {
    if (fork.erased == size && fork.at == at) return share(fork.names);
  }
  auto* out = new RowNames;
  for (std::uint32_t i = 0; i < size; ++i) {
    if (i != at) out->push_back(views_[i]);
  }
  return remember(Fork{at, size, out});
}

Row& Row::operator=(const Row& other) {
  if (this == &other) return *this;
  // The new list is shared before the old one is released, since both rows may hold the same list.
  RowNames* names = RowNames::share(other.names());
  RowNames::release(names_);
  names_ = names;
  bindings_ = other.bindings_;  // keeps this row's room when it has enough
  return *this;
}

Row& Row::operator=(Row&& other) noexcept {
  if (this == &other) return *this;
  RowNames::release(names_);
  names_ = std::exchange(other.names_, nullptr);
  bindings_ = std::move(other.bindings_);
  other.bindings_.clear();
  return *this;
}

// Suppose two rows share the names a, b. The first appends c and extends the shared list to a, b,
// c. If the second then appends c it reuses that entry, but if it appends d it moves to a fork a,
// b, d.
void Row::append(std::string_view name, Binding binding) {
  RowNames* names = this->names();
  const auto at = static_cast<std::uint32_t>(size());
  if (at == names->views_.size()) {
    names->push_back(name);
  } else if (!same_name(names->views_[at], name)) {
    names_ = names->bound_at(at, name);
    // Released only after bound_at has read the old list, as this may be its last reference.
    RowNames::release(names);
  }
  bindings_.push_back(std::move(binding));
}

void Row::erase_at(std::size_t i) {
  // Erasing the last binding leaves the names alone: the leftover name lies past size(), and
  // appending the same name again reuses it.
  if (i + 1 < size()) {
    RowNames* names = names_;
    names_ = names->erased_at(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(size()));
    RowNames::release(names);
  }
  bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(i));
}

void drop_rows(std::vector<Row>& rows) noexcept {
  while (!rows.empty()) rows.pop_back();
  // Popping keeps the vector's capacity; swapping with an empty vector gives it back.
  std::vector<Row>().swap(rows);
}

std::size_t Row::erase(std::string_view name) {
  const auto i = index_of(name);
  if (i == size()) return 0;
  erase_at(i);
  return 1;
}

Row::iterator Row::erase(const_iterator it) {
  erase_at(it.index());
  // The following binding has moved into the erased position, so the same index continues the
  // iteration, or equals the end if the last one was erased.
  return iterator(this, it.index());
}

const Binding& Row::at(std::string_view name) const {
  const auto i = index_of(name);
  if (i == size()) lumora_base::fatal(fmt::format("internal error: entered unreachable code: no binding for {}", name));
  return binding_at(i);
}

QueryError deleted_entity_error() {
  return QueryError::unbound_variable(
      "refers to a node/relationship that no longer exists — it was deleted earlier in this statement");
}

// Nodes and edges are reduced to their ids, also inside a path, whose element order is kept.
Binding value_to_binding_restore(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Node: return Binding{Binding::Node{value.get_if<Node>()->id}};
    case Value::Kind::Edge: return Binding{Binding::Edge{value.get_if<Edge>()->id}};
    case Value::Kind::Property: return Binding{Binding::Stored{*value.stored()}};
    case Value::Kind::Literal: return Binding{Binding::Stored{literal_to_value(*value.get_if<Literal>())}};
    case Value::Kind::List: return Binding{Binding::List{*value.get_if<ValueList>()}};
    case Value::Kind::Map: return Binding{Binding::Map{*value.get_if<ValueMap>()}};
    case Value::Kind::Path: {
      Binding::Path path;
      for (const PathElem& elem : *value.get_if<Path>()) {
        if (const auto* n = std::get_if<Node>(&elem)) {
          path.elements.push_back(PathBinding{PathBinding::Node{n->id}});
        } else {
          path.elements.push_back(PathBinding{PathBinding::Edge{std::get<Edge>(elem).id}});
        }
      }
      return Binding{std::move(path)};
    }
    case Value::Kind::Null: return Binding::null();
  }
  lumora_base::unreachable();
}

// Lists convert recursively. A kind without a case here, such as a node or map, becomes a default
// PropertyValue, and inside a list it still takes its place, so the length does not change.
PropertyValue value_to_property_value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Property: return *value.stored();
    case Value::Kind::Literal: return literal_to_value(*value.get_if<Literal>());
    case Value::Kind::List: {
      lumora_graph::PropertyList out;
      for (const Value& item : *value.get_if<ValueList>()) out.push_back(value_to_property_value(item));
      return PropertyValue(std::move(out));
    }
    default: return PropertyValue();
  }
}

std::uint64_t copy_weight(const Binding& binding) noexcept {
  if (const auto* stored = std::get_if<Binding::Stored>(&binding.node)) return copy_weight(stored->value);
  if (const auto* list = std::get_if<Binding::List>(&binding.node)) return list->items.size();
  if (const auto* map = std::get_if<Binding::Map>(&binding.node)) return map->entries.size();
  if (const auto* path = std::get_if<Binding::Path>(&binding.node)) return path->elements.size();
  return 0;
}

// Starts at 1 so that an empty row still counts. A row with a node, a list of 3 items and a path
// of 5 elements weighs 1 + 0 + 3 + 5 = 9; nested lists count as one item each.
std::uint64_t row_weight(const Row& row) noexcept {
  std::uint64_t weight = 1;
  for (const auto& [name, binding] : row) weight += copy_weight(binding);
  return weight;
}

Binding value_to_item_binding(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::List:
    case Value::Kind::Map:
    case Value::Kind::Node:
    case Value::Kind::Edge:
    case Value::Kind::Path:
      return value_to_binding_restore(value);
    default:
      return Binding{Binding::Stored{value_to_property_value(value)}};
  }
}

}  // namespace lumora_query::exec
