#pragma once

// Working rows: each variable in scope mapped to a Binding. Graph entities
// are held by id only and read from the store when an expression needs them;
// every other value is held as a value. Internal variables ("__seed_idx",
// "__anon0") share the row with the user's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// One variable's value: a node or relationship by id, a stored value (a null
// variable holds a stored Null), a list, a map or a path. Sixteen bytes: a
// row's bindings share one small block, and the rows a clause collects are
// freed at a sweep's pace. Null, booleans, integers and floats are held in
// place; every other value in a block of its own, which is never changed
// once made (a parameter's map only gains the Map made of it): copies of
// the binding share it (an UNWIND row's map is copied
// into every row a MATCH makes of it). Single-threaded, like the rows.
class Binding {
  struct BoxCount;  // a block's count of the bindings holding it

 public:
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
  // A map of scalars in a parameter (a row of an UNWIND's list), held in
  // place: it reads as the Map its literal evaluates to, which is made only
  // when a reader asks for the Map itself. `owner` keeps `entries` alive.
  struct ParamMap {
    std::shared_ptr<const PropertyValue> owner;
    const lumora_graph::PropertyMap* entries;
  };
  // The rows of a parameter's list of maps of scalars, bound one at a time
  // (UNWIND $rows AS r): each row's binding reads as a ParamMap of its
  // element, and all of them share one block, which keeps the list; a row
  // read as a whole Map takes a block of its own for it.
  // REQUIRES: the list holds at most 2^32 - 1 elements.
  class ParamRows {
   public:
    ParamRows(std::shared_ptr<const PropertyValue> owner, const lumora_graph::PropertyList* list);
    ParamRows(const ParamRows&) = delete;
    ParamRows& operator=(const ParamRows&) = delete;
    ~ParamRows();
    // The binding of element `index`. REQUIRES: it is a map.
    Binding row(std::size_t index) const noexcept;

   private:
    BoxCount* box_;  // a Box<HeldRows>, one of whose counts this holds
  };

  Binding() noexcept : kind_(Kind::Null) {}  // null
  Binding(Node node) noexcept : kind_(Kind::Node) { node_ = node; }  // NOLINT: a binding is its value
  Binding(Edge edge) noexcept : kind_(Kind::Edge) { edge_ = edge; }  // NOLINT
  Binding(Stored stored);                                                         // NOLINT
  Binding(List list) : kind_(Kind::List) { box_ = new Box<List>{{}, std::move(list)}; }  // NOLINT
  Binding(Map map) : kind_(Kind::Map) { box_ = new Box<Map>{{}, std::move(map)}; }        // NOLINT
  Binding(Path path) : kind_(Kind::Path) { box_ = new Box<Path>{{}, std::move(path)}; }  // NOLINT
  Binding(ParamMap map) : kind_(Kind::ParamMap) { box_ = new Box<HeldMap>{{}, {std::move(map), {}}}; }  // NOLINT
  Binding(const Binding& other) noexcept : kind_(other.kind_), row_(other.row_), bits_(other.bits_) {
    if (kind_ >= Kind::Boxed) ++box_->refs;
  }
  Binding(Binding&& other) noexcept
      : kind_(std::exchange(other.kind_, Kind::Null)), row_(other.row_), bits_(other.bits_) {}
  Binding& operator=(const Binding& other) {
    // Neither holds a block: the bytes are the value (a row copied over
    // another of its shape, once per input row of an expansion).
    if (kind_ < Kind::Boxed && other.kind_ < Kind::Boxed) {
      kind_ = other.kind_;
      row_ = other.row_;
      bits_ = other.bits_;
      return *this;
    }
    if (this != &other) *this = Binding(other);
    return *this;
  }
  Binding& operator=(Binding&& other) noexcept {
    if (this != &other) {
      if (kind_ >= Kind::Boxed) drop_box();
      kind_ = std::exchange(other.kind_, Kind::Null);
      row_ = other.row_;
      bits_ = other.bits_;
    }
    return *this;
  }
  ~Binding() {
    if (kind_ >= Kind::Boxed) drop_box();
  }

  // As `*this = Binding(node)`, without the temporary: a binding set once per
  // row. row_ is left as it is: only a ParamRow reads it.
  void assign(Node node) noexcept {
    if (kind_ >= Kind::Boxed) drop_box();
    kind_ = Kind::Node;
    node_ = node;
  }
  void assign(Edge edge) noexcept {
    if (kind_ >= Kind::Boxed) drop_box();
    kind_ = Kind::Edge;
    edge_ = edge;
  }

  static Binding null() noexcept { return Binding(); }
  bool is_null() const noexcept { return kind_ == Kind::Null; }

  // The alternative the binding holds, or null. Stored values have their own
  // accessors: a scalar held in place has no PropertyValue to point at. A
  // block may be shared, so only what is held in place can be changed.
  template <class T>
  const T* get_if() const;
  template <class T>
  auto* get_if() {
    if constexpr (std::is_same_v<T, Node> || std::is_same_v<T, Edge>) {
      return const_cast<T*>(std::as_const(*this).get_if<T>());
    } else {
      return std::as_const(*this).get_if<T>();
    }
  }
  template <class T>
  bool holds() const;
  // The alternative the binding holds (a broken invariant otherwise).
  template <class T>
  const T& get() const;

  // Whether the value has a block of its own: only then can a copy cost more than the binding.
  bool boxed() const noexcept { return kind_ >= Kind::Boxed; }
  bool is_stored() const noexcept { return kind_ >= Kind::Null && kind_ <= Kind::StoredBox; }
  // The stored value: in its block, or made in `scratch` for a scalar held in
  // place; null when the binding holds no stored value. Valid while both the
  // binding and `scratch` are.
  const PropertyValue* stored_if(PropertyValue& scratch) const;
  // A copy of the stored value (a broken invariant when there is none).
  PropertyValue stored_value() const;

  // Calls `f` with the alternative held, as one of the six types above.
  template <class F>
  decltype(auto) visit(F&& f) const;

  // The parameter's entries of a binding made from a ParamMap, else null.
  // Each reads as eval_param_value makes it: a null as Null, else a literal.
  const lumora_graph::PropertyMap* param_map() const noexcept {
    if (kind_ == Kind::ParamRow) {
      return (*static_cast<const Box<HeldRows>*>(box_)->value.list)[row_].get_if<lumora_graph::PropertyMap>();
    }
    return kind_ == Kind::ParamMap ? static_cast<const Box<HeldMap>*>(box_)->value.source.entries : nullptr;
  }


 private:
  // Everything from Boxed on owns the block its pointer names.
  enum class Kind : std::uint8_t {
    Node, Edge, Null, Bool, Int, Float, StoredBox, List, Map, Path, ParamMap, ParamRow, Boxed = StoredBox
  };

  // A block and the number of bindings holding it.
  struct BoxCount {
    std::size_t refs = 1;
  };
  template <class T>
  struct Box : BoxCount {
    T value;
  };
  template <class T>
  const T& boxed_value() const noexcept {
    return static_cast<const Box<T>*>(box_)->value;
  }
  // A ParamMap and the Map made of it once asked for.
  struct HeldMap {
    ParamMap source;
    std::optional<Map> made;
  };
  // The list of a ParamRows.
  struct HeldRows {
    std::shared_ptr<const PropertyValue> owner;
    const lumora_graph::PropertyList* list;
  };
  // REQUIRES: kind_ is Kind::ParamMap or Kind::ParamRow (which becomes a ParamMap).
  const Map& made_map() const;
  // REQUIRES: boxed().
  void drop_box() noexcept {
    if (--box_->refs == 0) free_box();
  }
  void free_box() noexcept;

  Kind kind_;
  std::uint32_t row_ = 0;  // a ParamRow's element in its list; in the room the union's alignment leaves
  union {
    std::uint64_t bits_;
    NodeRef node_;
    EdgeRef edge_;
    bool bool_;
    std::int64_t int_;
    double float_;
    BoxCount* box_;  // a Box of the kind's type
  };
};

template <class T>
const T* Binding::get_if() const {
  if constexpr (std::is_same_v<T, Node>) {
    return kind_ == Kind::Node ? &node_ : nullptr;
  } else if constexpr (std::is_same_v<T, Edge>) {
    return kind_ == Kind::Edge ? &edge_ : nullptr;
  } else if constexpr (std::is_same_v<T, List>) {
    return kind_ == Kind::List ? &boxed_value<List>() : nullptr;
  } else if constexpr (std::is_same_v<T, Map>) {
    if (kind_ == Kind::ParamMap || kind_ == Kind::ParamRow) return &made_map();
    return kind_ == Kind::Map ? &boxed_value<Map>() : nullptr;
  } else {
    static_assert(std::is_same_v<T, Path>, "a stored value is read through stored_if");
    return kind_ == Kind::Path ? &boxed_value<Path>() : nullptr;
  }
}

template <class T>
bool Binding::holds() const {
  if constexpr (std::is_same_v<T, Stored>) {
    return is_stored();
  } else {
    return get_if<T>() != nullptr;
  }
}

// Whether two bindings are one entity, when both are nodes or relationships
// (a node is never a relationship); none for anything else, which compares
// as values.
inline std::optional<bool> same_entity(const Binding& a, const Binding& b) noexcept {
  const auto* na = a.get_if<Binding::Node>();
  const auto* nb = b.get_if<Binding::Node>();
  const auto* ea = a.get_if<Binding::Edge>();
  const auto* eb = b.get_if<Binding::Edge>();
  if ((na == nullptr && ea == nullptr) || (nb == nullptr && eb == nullptr)) return std::nullopt;
  if (na != nullptr || nb != nullptr) return na != nullptr && nb != nullptr && na->id == nb->id;
  return ea->id == eb->id;
}

[[noreturn]] void binding_kind_broken();

template <class T>
const T& Binding::get() const {
  const T* held = get_if<T>();
  if (held == nullptr) binding_kind_broken();
  return *held;
}

template <class F>
decltype(auto) Binding::visit(F&& f) const {
  switch (kind_) {
    case Kind::Node: return f(node_);
    case Kind::Edge: return f(edge_);
    case Kind::List: return f(boxed_value<List>());
    case Kind::Map: return f(boxed_value<Map>());
    case Kind::Path: return f(boxed_value<Path>());
    case Kind::ParamMap:
    case Kind::ParamRow: return f(made_map());
    case Kind::StoredBox: return f(boxed_value<Stored>());
    default: return f(Stored{stored_value()});
  }
}

// A row's bindings: the first few in place, more in one block. Rows of a
// handful of variables then cost no allocation of their own, and freeing a
// clause's collected rows sweeps their buffer instead of visiting a block per
// row. A binding is moved by copying its bytes: it refers to nothing inside
// itself.
class BindingList {
 public:
  // Enough for a two-hop pattern with its relationships: the rows a
  // pipeline makes most often.
  static constexpr std::uint32_t kInPlace = 5;

  BindingList() noexcept {}  // NOLINT: the room in place is filled as bindings are added
  BindingList(const BindingList& other) {
    if (other.capacity_ == kInPlace && other.plain()) {
      // The whole room at once: a copy of fixed size is a few register moves.
      std::memcpy(static_cast<void*>(room_), other.room_, sizeof(room_));
      size_ = other.size_;
      return;
    }
    try {
      copy_from(other);
    } catch (...) {
      clear();
      release();
      throw;
    }
  }
  BindingList(BindingList&& other) noexcept { take(other); }
  BindingList& operator=(const BindingList& other);
  BindingList& operator=(BindingList&& other) noexcept {
    if (this != &other) {
      clear();
      release();
      take(other);
    }
    return *this;
  }
  ~BindingList() {
    clear();
    release();
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Binding* data() noexcept { return capacity_ == kInPlace ? in_place() : heap_; }
  const Binding* data() const noexcept { return capacity_ == kInPlace ? in_place() : heap_; }
  Binding& operator[](std::size_t i) noexcept { return data()[i]; }
  const Binding& operator[](std::size_t i) const noexcept { return data()[i]; }

  void clear() noexcept {
    Binding* at = data();
    for (std::uint32_t i = 0; i < size_; ++i) at[i].~Binding();
    size_ = 0;
  }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void push_back(Binding binding) {
    if (size_ == capacity_) grow(std::size_t{capacity_} * 2);
    new (data() + size_) Binding(std::move(binding));
    ++size_;
  }
  // Inline: a row drops a binding per row of some streams (an OPTIONAL MATCH's tag).
  void erase_at(std::size_t i) noexcept {
    Binding* at = data();
    at[i].~Binding();
    std::memmove(static_cast<void*>(at + i), static_cast<const void*>(at + i + 1), (size_ - i - 1) * sizeof(Binding));
    --size_;
  }
  // Whether no binding owns a block: then its bytes are a copy.
  bool plain() const noexcept {
    const Binding* at = data();
    for (std::uint32_t i = 0; i < size_; ++i) {
      if (at[i].boxed()) return false;
    }
    return true;
  }

 private:
  Binding* in_place() noexcept { return reinterpret_cast<Binding*>(room_); }
  const Binding* in_place() const noexcept { return reinterpret_cast<const Binding*>(room_); }
  void grow(std::size_t n);
  void copy_from(const BindingList& other);
  // Takes `other`'s bindings by their bytes, the whole room at once (a copy
  // of fixed size is a few register moves); `other` is left empty.
  void take(BindingList& other) noexcept {
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, kInPlace);
    std::memcpy(static_cast<void*>(room_), other.room_, sizeof(room_));
  }
  // Frees the block, if any; REQUIRES: empty.
  void release() noexcept {
    if (capacity_ != kInPlace) {
      ::operator delete(heap_);
      capacity_ = kInPlace;
    }
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInPlace;
  union {
    Binding* heap_;
    alignas(Binding) unsigned char room_[kInPlace * sizeof(Binding)];
  };
};

// Node(NodeId(1)), Edge(EdgeId(2)), Value(Int(5)), List([...]), Map({...}), Path([...]).
std::string debug_text(const Binding& binding);
void debug_put(std::string& out, const Binding& binding);

// The names of working rows, in the order they were bound, shared by the rows
// copied from one another so that a copy copies no names. A row sees the first
// size() names of its list. The list only grows at its end, so a row holding
// as many names as the list appends without changing what the others see; a
// row that binds a different name there, or erases a middle name, moves to
// another list, kept here for the next row that does the same.
// Single-threaded, like the rows of one statement that share it.
class RowNames {
 public:
  RowNames(const RowNames&) = delete;
  RowNames& operator=(const RowNames&) = delete;

 private:
  friend class Row;
  friend class NameSlot;
  struct Fork {
    std::uint32_t at;      // the position bound or erased
    std::uint32_t erased;  // for an erase, the row's size before it; 0 for a binding
    RowNames* names;
  };
  // Different names bound at one place of a list, past which a row moves to
  // a list of its own each time rather than keep more.
  static constexpr std::size_t kMaxForks = 8;

  RowNames() = default;
  ~RowNames();
  static RowNames* share(RowNames* names) noexcept {
    ++names->refs_;
    return names;
  }
  static void release(RowNames* names) noexcept {
    if (names != nullptr && --names->refs_ == 0) delete names;
  }
  // The list holding `[0, at)` of this one and then `name`.
  RowNames* bound_at(std::uint32_t at, std::string_view name);
  // The list holding `[0, size)` of this one without the name at `at`.
  RowNames* erased_at(std::uint32_t at, std::uint32_t size);
  RowNames* remember(Fork fork);

  void push_back(std::string_view name) {
    views_.emplace_back();  // first, so that a failure leaves both lists as they were
    try {
      views_.back() = names_.emplace_back(name);
    } catch (...) {
      views_.pop_back();
      throw;
    }
  }

  std::uint32_t refs_ = 1;
  std::deque<std::string> names_;  // a deque: appending moves no name a caller may hold
  std::vector<std::string_view> views_;  // names_ again, side by side for the search
  std::vector<Fork> forks_;
};

// Where one variable sat in the last row that held it. Rows copied from one
// another share their names, so the next row of a stream finds it there with
// one comparison instead of a search. It holds the names it saw: their
// address cannot be reused for another list while it does.
class NameSlot {
 public:
  NameSlot() noexcept = default;
  NameSlot(const NameSlot&) = delete;
  NameSlot& operator=(const NameSlot&) = delete;
  NameSlot(NameSlot&& other) noexcept : names_(std::exchange(other.names_, nullptr)), at_(other.at_) {}
  NameSlot& operator=(NameSlot&& other) noexcept {
    if (this != &other) {
      RowNames::release(names_);
      names_ = std::exchange(other.names_, nullptr);
      at_ = other.at_;
    }
    return *this;
  }
  ~NameSlot() { RowNames::release(names_); }

 private:
  friend class Row;
  RowNames* names_ = nullptr;
  std::uint32_t at_ = 0;
};

// A working row: its variables in the order they were bound, each once. Rows
// hold a handful of variables, so a flat list searched front to back beats a
// hash map; copying one is a single allocation and copies no names. Inserting
// or erasing may move the entries: iterators and references into a row do
// not survive either.
class Row {
  // Walks a row's entries as (name, binding) pairs of references.
  template <bool Const>
  class Iter {
    using RowT = std::conditional_t<Const, const Row, Row>;
    using BindingT = std::conditional_t<Const, const Binding, Binding>;

   public:
    using reference = std::pair<const std::string&, BindingT&>;
    using value_type = reference;
    using difference_type = std::ptrdiff_t;
    struct Arrow {
      reference entry;
      const reference* operator->() const noexcept { return &entry; }
    };

    Iter() = default;
    Iter(RowT* row, std::size_t i) noexcept : row_(row), i_(i) {}
    operator Iter<true>() const noexcept { return Iter<true>(row_, i_); }  // NOLINT

    reference operator*() const noexcept { return reference(row_->name_at(i_), row_->binding_at(i_)); }
    Arrow operator->() const noexcept { return Arrow{**this}; }
    Iter& operator++() noexcept {
      ++i_;
      return *this;
    }
    Iter operator++(int) noexcept { return Iter(row_, i_++); }
    Iter operator-(difference_type n) const noexcept { return Iter(row_, i_ - static_cast<std::size_t>(n)); }
    Iter operator+(difference_type n) const noexcept { return Iter(row_, i_ + static_cast<std::size_t>(n)); }
    friend bool operator==(const Iter& a, const Iter& b) noexcept { return a.i_ == b.i_; }
    std::size_t index() const noexcept { return i_; }

   private:
    RowT* row_ = nullptr;
    std::size_t i_ = 0;
  };

 public:
  using value_type = std::pair<std::string, Binding>;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  Row() noexcept {}  // NOLINT: the bindings are made as they are bound
  Row(std::initializer_list<value_type> entries) {
    for (const auto& entry : entries) insert_or_assign(entry.first, entry.second);
  }
  Row(const Row& other) : names_(RowNames::share(other.names())), bindings_(other.bindings_) {}
  Row(Row&& other) noexcept
      : names_(std::exchange(other.names_, nullptr)), bindings_(std::move(other.bindings_)) {}
  Row& operator=(const Row& other);
  Row& operator=(Row&& other) noexcept;
  ~Row() { RowNames::release(names_); }

  iterator begin() noexcept;
  iterator end() noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;
  std::size_t size() const noexcept { return bindings_.size(); }
  bool empty() const noexcept { return bindings_.empty(); }
  // Drops every binding; the row keeps its name list for the next ones.
  void clear() noexcept { bindings_.clear(); }
  void reserve(std::size_t n) { bindings_.reserve(n); }

  iterator find(std::string_view name) noexcept;
  const_iterator find(std::string_view name) const noexcept;
  // As find(name), remembering the place in `slot` for the next row.
  const_iterator find(std::string_view name, NameSlot& slot) const noexcept {
    return const_iterator(this, index_of(name, slot));
  }
  // The place `slot` remembers when this row is on the slot's list; size()
  // when it is not (find(name, slot) then searches). With no search in it, a
  // caller that tests several slots per row keeps its search out of line.
  std::size_t slot_index(const NameSlot& slot) const noexcept {
    return names_ == slot.names_ && slot.at_ < size() ? slot.at_ : size();
  }
  bool contains(std::string_view name) const noexcept { return index_of(name) < size(); }
  std::size_t count(std::string_view name) const noexcept { return contains(name) ? 1 : 0; }
  // The binding of a variable the row holds (a broken invariant otherwise).
  const Binding& at(std::string_view name) const;
  Binding& at(std::string_view name) { return const_cast<Binding&>(std::as_const(*this).at(name)); }

  // The binding at place `i`, in the order the row's variables were bound.
  // REQUIRES: i < size().
  Binding& binding_at(std::size_t i) noexcept { return bindings_[i]; }
  const Binding& binding_at(std::size_t i) const noexcept { return bindings_[i]; }
  // The bindings, in the same order.
  std::span<const Binding> bindings() const noexcept { return {bindings_.data(), bindings_.size()}; }

  // The variable's binding, added as null when the row does not hold it.
  Binding& operator[](std::string_view name);

  std::pair<iterator, bool> insert_or_assign(std::string_view name, Binding binding);
  // Gives this row the bindings of `front` in its first front.size()
  // places, when it holds front's names there on front's own name list
  // (it was made from a row of that shape and then extended): a stream that
  // extends each input row in place takes the next one without copying its
  // names or making room again. False, and the row unchanged, otherwise.
  bool assign_front(const Row& front) {
    if (names_ == nullptr || names_ != front.names_ || front.size() > size()) return false;
    for (std::size_t i = 0; i < front.size(); ++i) bindings_[i] = front.bindings_[i];
    return true;
  }
  // Adds the variable unless the row holds it already.
  std::pair<iterator, bool> try_emplace(std::string_view name, Binding binding);
  std::pair<iterator, bool> emplace(std::string_view name, Binding binding) {
    return try_emplace(name, std::move(binding));
  }
  std::pair<iterator, bool> insert(value_type entry) { return try_emplace(entry.first, std::move(entry.second)); }
  std::size_t erase(std::string_view name);
  iterator erase(const_iterator it);

 private:
  const std::string& name_at(std::size_t i) const noexcept { return names_->names_[i]; }
  std::size_t index_of(std::string_view name) const noexcept;
  std::size_t index_of(std::string_view name, NameSlot& slot) const noexcept;
  std::size_t index_of_moved(std::string_view name, NameSlot& slot) const noexcept;
  // The row's list, made now if the row has none, so that copies share it.
  RowNames* names() const {
    if (names_ == nullptr) names_ = new RowNames;
    return names_;
  }
  void append(std::string_view name, Binding binding);
  void erase_at(std::size_t i);

  mutable RowNames* names_ = nullptr;
  BindingList bindings_;  // bindings_[i] is the binding of names_[i]
};

// Inline: a stream hands on each row it makes by a move.
inline Row& Row::operator=(Row&& other) noexcept {
  if (this == &other) return *this;
  RowNames::release(names_);
  names_ = std::exchange(other.names_, nullptr);
  bindings_ = std::move(other.bindings_);
  return *this;
}
inline Row::iterator Row::begin() noexcept { return iterator(this, 0); }
inline Row::iterator Row::end() noexcept { return iterator(this, size()); }
inline Row::const_iterator Row::begin() const noexcept { return const_iterator(this, 0); }
inline Row::const_iterator Row::end() const noexcept { return const_iterator(this, size()); }

// Empties `rows` and frees its buffer, newest row first: with glibc, freeing
// the blocks newest first took up to a third less time than oldest first
// over millions of rows.
void drop_rows(std::vector<Row>& rows) noexcept;

// What a stopped statement let go of (its rows, its result rows), freed
// after it has returned, on a thread of their own: freeing millions of rows
// takes longer than a stopped statement may run on. The rows of one
// statement share name lists and blocks whose counts are not atomic, so none
// of them may be freed while another row of the statement lives: the holder
// hands them on only when it is destroyed, once the statement is over. What
// rows and values own is plain memory (ids, values, names), nothing of the
// transaction, the store or the caller.
class LateFree {
 public:
  // Fewer items are freed at once: handing them on would cost more.
  static constexpr std::size_t kFew = std::size_t{1} << 14;

  LateFree() noexcept = default;
  LateFree(const LateFree&) = delete;
  LateFree& operator=(const LateFree&) = delete;
  // REQUIRES: no other row of the statement lives.
  ~LateFree();

  // Empties `items` into the holder; frees them at once when they are few,
  // or when there is no room to hold them.
  template <class T>
  void keep(std::vector<T>& items) noexcept {
    keep(items, items.size());
  }
  // The same, for items whose freeing takes `weight` steps (a row holding a
  // list of millions of values is one item, but no few).
  template <class T>
  void keep(std::vector<T>& items, std::uint64_t weight) noexcept {
    if (weight >= kFew) {
      try {
        held_.push_back(std::make_unique<Kept<T>>(std::move(items)));
        return;
      } catch (...) {
        // Freed below, or by the Kept that could not be held.
      }
    }
    free_now(items);
  }

  // Empties `items` and frees its buffer now.
  static void free_now(std::vector<Row>& rows) noexcept { drop_rows(rows); }
  template <class T>
  static void free_now(std::vector<T>& items) noexcept {
    std::vector<T>().swap(items);
  }

  struct Held {
    virtual ~Held() = default;
  };
  using Batch = std::vector<std::unique_ptr<Held>>;

 private:
  template <class T>
  struct Kept final : Held {
    explicit Kept(std::vector<T>&& taken) noexcept : items(std::move(taken)) {}
    ~Kept() override { free_now(items); }
    std::vector<T> items;
  };

  Batch held_;
};

// Frees `batch` on the freeing thread, at once when no thread can be
// started. REQUIRES: nothing in it shares anything with what lives on (it is
// all that is left of one statement).
void free_later(LateFree::Batch batch) noexcept;
// Waits until the freeing thread has freed everything handed to it (for tests).
void wait_for_late_frees() noexcept;

// Names are short and most differ in length or first letter: comparing in
// place is cheaper than a call to compare the bytes. From four bytes on, a
// name is compared a word at a time, its first and last words overlapping
// (generated names, __anon0 and __anon1, differ in their last letter).
inline bool same_name(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = b.size();
  if (a.size() != n) return false;
  const auto word = [](std::string_view s, std::size_t at, auto width) {
    decltype(width) w;
    std::memcpy(&w, s.data() + at, sizeof(w));
    return w;
  };
  if (n >= 8) {
    if (word(a, n - 8, std::uint64_t{}) != word(b, n - 8, std::uint64_t{})) return false;
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (word(a, at, std::uint64_t{}) != word(b, at, std::uint64_t{})) return false;
    }
    return true;
  }
  if (n >= 4) {
    return word(a, n - 4, std::uint32_t{}) == word(b, n - 4, std::uint32_t{}) &&
           word(a, 0, std::uint32_t{}) == word(b, 0, std::uint32_t{});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline std::size_t Row::index_of(std::string_view name) const noexcept {
  const std::size_t n = size();
  const std::string_view* names = n == 0 ? nullptr : names_->views_.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (same_name(names[i], name)) return i;
  }
  return n;
}
// A list's names never change place (it only grows at its end), so a row
// on the slot's list that holds the place holds the name there.
// The slot's place is found again, out of line, only when the row's list
// differs: the place itself is checked on every row of a stream, inline.
inline std::size_t Row::index_of(std::string_view name, NameSlot& slot) const noexcept {
  if (const std::size_t at = slot_index(slot); at < size()) [[likely]] return at;
  return index_of_moved(name, slot);
}
[[gnu::noinline]] inline std::size_t Row::index_of_moved(std::string_view name, NameSlot& slot) const noexcept {
  const std::size_t i = index_of(name);
  if (i < size()) {
    RowNames::release(slot.names_);
    slot.names_ = RowNames::share(names_);
    slot.at_ = static_cast<std::uint32_t>(i);
  }
  return i;
}
inline Row::iterator Row::find(std::string_view name) noexcept { return iterator(this, index_of(name)); }
inline Row::iterator Row::erase(const_iterator it) {
  erase_at(it.index());
  return iterator(this, it.index());
}
inline Row::const_iterator Row::find(std::string_view name) const noexcept {
  return const_iterator(this, index_of(name));
}

inline std::pair<Row::iterator, bool> Row::insert_or_assign(std::string_view name, Binding binding) {
  if (const auto i = index_of(name); i < size()) {
    bindings_[i] = std::move(binding);
    return {iterator(this, i), false};
  }
  append(name, std::move(binding));
  return {iterator(this, size() - 1), true};
}
inline std::pair<Row::iterator, bool> Row::try_emplace(std::string_view name, Binding binding) {
  if (const auto i = index_of(name); i < size()) return {iterator(this, i), false};
  append(name, std::move(binding));
  return {iterator(this, size() - 1), true};
}
inline Binding& Row::operator[](std::string_view name) { return try_emplace(name, Binding::null()).first->second; }

// The deleted-entity failure: a row names a node or relationship that an
// earlier clause of the statement deleted.
QueryError deleted_entity_error();

// A stored value as a query value (null becomes Null, lists become Lists).
inline Value property_value_to_value(PropertyValue stored) { return lift(std::move(stored)); }

// A query value back into a binding, keeping node, relationship and path identity.
Binding value_to_binding_restore(const Value& value);
// The same, taking the value's list, map or stored value instead of copying it.
Binding value_to_binding_restore(Value&& value);

// The binding of a computed WITH item or grouped value: lists, maps, nodes,
// relationships and paths keep their kind, everything else is stored.
Binding value_to_item_binding(const Value& value);
// The same, taking the value's list or map instead of copying it.
Binding value_to_item_binding(Value&& value);

// A query value as a stored value; nodes, relationships, paths, computed maps
// and Null become Null.
PropertyValue value_to_property_value(const Value& value);

// How many steps of the statement's stop check a copy of a value counts:
// the elements of a list, map or path (stored ones too), one per 256 bytes
// of a string, else 0. A row counts 1 plus the weights of its bindings, so
// rows that carry a large list are checked as often as their copies cost.
// Inline: every expression result is weighed, and nearly all are scalars.
inline constexpr std::uint64_t kCopyBytesPerStep = 256;  // of a string
inline std::uint64_t copy_weight(const PropertyValue& value) noexcept {
  switch (value.tag()) {
    case PropertyValue::Tag::String: return value.get_if<std::string>()->size() / kCopyBytesPerStep;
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
// A binding that is not boxed (an id, a small scalar) weighs nothing and is
// weighed inline: a stream weighs each row it makes.
std::uint64_t boxed_copy_weight(const Binding& binding) noexcept;
inline std::uint64_t copy_weight(const Binding& binding) noexcept {
  return binding.boxed() ? boxed_copy_weight(binding) : 0;
}
// The bindings are walked by pointer, read once: through binding_at() the
// row's size and block were read again after each boxed binding's call.
inline std::uint64_t row_weight(const Row& row) noexcept {
  std::uint64_t weight = 1;
  for (const Binding& binding : row.bindings()) weight += copy_weight(binding);
  return weight;
}

}  // namespace lumora_query::exec
