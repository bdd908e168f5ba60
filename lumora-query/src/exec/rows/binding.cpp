/*
 * Keeps the counted storage that the rows of one statement share, and frees it when its last
 * holder lets go. A Row pairs a BindingList with a RowNames list by position, so adding or erasing
 * a variable concerns both: append and erase_at move the row to a forked name list when its names
 * part from the shared ones. Rows left by a stopped statement pass from LateFree through
 * free_later to LateFreer, whose mutex guards the queue it shares with its thread. The remaining
 * functions turn query values into bindings or stored values, print bindings and weigh copies.
 */
#include "exec/rows/binding.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "check/params.h"
#include "lumora_base/debug_format.h"
#include "lumora_base/internal_error.h"

namespace lumora_query::exec {

// A ParamRow's place sits in the room the union's alignment leaves after the kind.
static_assert(sizeof(Binding) == 16);

// An integer 5 lands in int_ with no allocation; a string, list or map moves into a new block
// whose count starts at 1.
Binding::Binding(Stored stored) {
  switch (stored.value.tag()) {
    case PropertyValue::Tag::Null: kind_ = Kind::Null; return;
    case PropertyValue::Tag::Bool: kind_ = Kind::Bool; bool_ = *stored.value.get_if<bool>(); return;
    case PropertyValue::Tag::Int: kind_ = Kind::Int; int_ = *stored.value.get_if<std::int64_t>(); return;
    case PropertyValue::Tag::Float: kind_ = Kind::Float; float_ = *stored.value.get_if<double>(); return;
    default: box_ = new Box<Stored>{{}, std::move(stored)}; kind_ = Kind::StoredBox; return;
  }
}

// BoxCount has no virtual destructor, so each case must name the exact Box type its kind was made
// with. A new boxed kind needs a case here, or its blocks would fall to the default and leak.
void Binding::free_box() noexcept {
  switch (kind_) {
    case Kind::StoredBox: delete static_cast<Box<Stored>*>(box_); return;
    case Kind::List: delete static_cast<Box<List>*>(box_); return;
    case Kind::Map: delete static_cast<Box<Map>*>(box_); return;
    case Kind::Path: delete static_cast<Box<Path>*>(box_); return;
    case Kind::ParamMap: delete static_cast<Box<HeldMap>*>(box_); return;
    case Kind::ParamRow: delete static_cast<Box<HeldRows>*>(box_); return;
    default: return;
  }
}

// The block's first count belongs to the ParamRows itself. With three row bindings alive the count
// is 4, and rows may outlive the ParamRows.
Binding::ParamRows::ParamRows(std::shared_ptr<const PropertyValue> owner, const lumora_graph::PropertyList* list)
    : box_(new Box<HeldRows>{{}, {std::move(owner), list}}) {}

Binding::ParamRows::~ParamRows() {
  if (--box_->refs == 0) delete static_cast<Box<HeldRows>*>(box_);
}

// The count is raised by hand because the fields are set directly, past the constructors that do
// it. The binding's destructor gives the count back.
Binding Binding::ParamRows::row(std::size_t index) const noexcept {
  Binding binding;
  binding.kind_ = Kind::ParamRow;
  binding.row_ = static_cast<std::uint32_t>(index);
  binding.box_ = box_;
  ++box_->refs;
  return binding;
}

namespace {

// The Map a parameter's map of scalars reads as: each entry the literal it evaluates to.
Binding::Map map_of_scalars(const lumora_graph::PropertyMap& entries) {
  Binding::Map map;
  for (const auto& [key, item] : entries) {
    // The entries must be scalars: one with no literal form ends the process rather than giving a
    // partial map.
    auto literal = scalar_literal(item);
    if (!literal) binding_kind_broken();
    if (literal->is<Literal::Null>()) {
      map.entries.emplace_hint(map.entries.end(), key, Value());
    } else {
      map.entries.emplace_hint(map.entries.end(), std::piecewise_construct, std::forward_as_tuple(key),
                               std::forward_as_tuple(std::move(*literal)));
    }
  }
  return map;
}

}  // namespace

// Converting a ParamRow changes this binding alone: copies taken earlier stay ParamRows and make a
// Map of their own if asked. Copies taken afterwards share the new block and its Map.
const Binding::Map& Binding::made_map() const {
  if (kind_ == Kind::ParamRow) {
    // The row takes a block of its own for its Map, as a ParamMap's, so that
    // the Map goes with the binding instead of staying as long as the list's
    // block. Only the binding changes (never a const object: rows hold it).
    auto* own = new Box<HeldMap>{{}, {ParamMap{static_cast<Box<HeldRows>*>(box_)->value.owner, param_map()}, {}}};
    // The new block is complete before the old one is dropped. A failed allocation therefore
    // leaves the binding as it was, and the copied owner keeps the entries alive even if
    // drop_box() frees the list's block.
    auto& self = const_cast<Binding&>(*this);
    self.drop_box();
    self.kind_ = Kind::ParamMap;
    self.box_ = own;
  }
  auto& held = static_cast<Box<HeldMap>*>(box_)->value;
  // Made at the first request and kept in the block, so later reads, through any copy sharing the
  // block, return the same Map.
  if (!held.made) held.made = map_of_scalars(*held.source.entries);
  return *held.made;
}

const PropertyValue* Binding::stored_if(PropertyValue& scratch) const {
  switch (kind_) {
    // Set in place: no value of its own is made and dropped for a scalar.
    case Kind::Null: scratch.variant().emplace<lumora_graph::Null>(); return &scratch;
    case Kind::Bool: scratch.variant().emplace<bool>(bool_); return &scratch;
    case Kind::Int: scratch.variant().emplace<std::int64_t>(int_); return &scratch;
    case Kind::Float: scratch.variant().emplace<double>(float_); return &scratch;
    case Kind::StoredBox: return &boxed_value<Stored>().value;
    default: return nullptr;
  }
}

PropertyValue Binding::stored_value() const {
  PropertyValue scratch;
  const PropertyValue* value = stored_if(scratch);
  if (value == nullptr) binding_kind_broken();
  // A scalar made in scratch can be moved out; a value in a block may be shared with other
  // bindings, so it is copied.
  return value == &scratch ? std::move(scratch) : *value;
}

void binding_kind_broken() {
  lumora_base::fatal("internal error: entered unreachable code: a binding read as a kind it does not hold");
}

namespace {

void put_ref(std::string& out, NodeRef ref) { out += fmt::format("Node(NodeId({}))", ref.id); }
void put_ref(std::string& out, EdgeRef ref) { out += fmt::format("Edge(EdgeId({}))", ref.id); }

}  // namespace

// A scalar held in place reaches the visitor as a temporary Stored, and a parameter's map as its
// Map, so printing such a binding makes that Map.
void debug_put(std::string& out, const Binding& binding) {
  binding.visit([&out](const auto& b) {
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
      });
}

std::string debug_text(const Binding& binding) {
  std::string out;
  debug_put(out, binding);
  return out;
}

// Each remembered fork owns one count on its list. A forked list copies its names and holds
// nothing of this one, so the counts form no cycle.
RowNames::~RowNames() {
  for (const Fork& fork : forks_) release(fork.names);
}

// A new list arrives with a count of 1, which goes to the caller; keeping it as a fork adds a
// second. Once eight forks are kept, the list is returned unremembered and lives only as long as
// its holders.
RowNames* RowNames::remember(Fork fork) {
  if (forks_.size() < kMaxForks) {
    forks_.push_back(fork);
    share(fork.names);
  }
  return fork.names;
}

// With names a, b, c here, a row that sees just a and binds x gets the list a, x. The next row
// doing the same finds that fork and shares it. The caller receives one count either way.
RowNames* RowNames::bound_at(std::uint32_t at, std::string_view name) {
  for (const Fork& fork : forks_) {
    if (fork.erased == 0 && fork.at == at && same_name(fork.names->views_[at], name)) return share(fork.names);
  }
  auto* out = new RowNames;
  for (std::uint32_t i = 0; i < at; ++i) out->push_back(views_[i]);
  out->push_back(name);
  return remember(Fork{at, 0, out});
}

// The row's size is part of the key because the list may hold names the row does not see: from a,
// b, c, d, a row of size 3 erasing place 0 gets b, c. That size is at least 2, since erase_at
// handles the last place itself, so it cannot be mistaken for the 0 that marks a binding.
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
  // names() may have to allocate a list for `other`, so it runs before this row gives up its own.
  RowNames* names = RowNames::share(other.names());
  RowNames::release(names_);
  names_ = names;
  bindings_ = other.bindings_;  // keeps this row's room when it has enough
  return *this;
}

// REQUIRES: the row does not hold `name`; callers search first. Take a list a, b, c: a row of size
// 3 adding d grows the list, a row of size 2 adding c finds the name already in place, and a row
// of size 2 adding x moves to a fork. The old list is released after bound_at, which still reads
// it.
void Row::append(std::string_view name, Binding binding) {
  RowNames* names = this->names();
  const auto at = static_cast<std::uint32_t>(size());
  if (at == names->views_.size()) {
    names->push_back(name);
  } else if (!same_name(names->views_[at], name)) {
    names_ = names->bound_at(at, name);
    RowNames::release(names);
  }
  // If this fails, the name added above lies past size(), where the row does not see it.
  bindings_.push_back(std::move(binding));
}

// Erasing the last variable leaves the name list alone: the row just sees one name fewer, and
// binding the same name again reuses it. REQUIRES: i < size().
void Row::erase_at(std::size_t i) {
  if (i + 1 < size()) {
    RowNames* names = names_;
    names_ = names->erased_at(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(size()));
    RowNames::release(names);
  }
  bindings_.erase_at(i);
}

BindingList& BindingList::operator=(const BindingList& other) {
  if (this == &other) return *this;
  clear();
  // The old bindings are gone by now, so release() may free the block and grow() has nothing to
  // carry over.
  if (other.size_ > capacity_) {
    release();
    grow(other.size_);
  }
  copy_from(other);
  return *this;
}

// REQUIRES: this list is empty, as size_ counts up from 0 below.
void BindingList::copy_from(const BindingList& other) {
  reserve(other.size_);
  const Binding* from = other.data();
  Binding* to = data();
  // Rows of nodes, relationships and scalars own no block: their bytes are the copy.
  if (other.plain()) {
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), other.size_ * sizeof(Binding));
    size_ = other.size_;
    return;
  }
  // Copying a boxed binding raises its block's count, so a row holding a huge list still copies
  // sixteen bytes for it.
  for (; size_ < other.size_; ++size_) new (to + size_) Binding(from[size_]);
}

// REQUIRES: n > kInPlace, because a capacity equal to kInPlace is what marks the bindings as held
// in place. The bindings move by their bytes, so the old ones are not destroyed.
void BindingList::grow(std::size_t n) {
  auto* block = static_cast<Binding*>(::operator new(n * sizeof(Binding)));
  std::memcpy(static_cast<void*>(block), static_cast<const void*>(data()), size_ * sizeof(Binding));
  if (capacity_ != kInPlace) ::operator delete(heap_);
  // heap_ shares its memory with room_, so it is written only after the bindings in place have
  // been copied out.
  heap_ = block;
  capacity_ = static_cast<std::uint32_t>(n);
}

void drop_rows(std::vector<Row>& rows) noexcept {
  while (!rows.empty()) rows.pop_back();
  // pop_back keeps the vector's capacity; the swap with an empty vector is what gives the buffer
  // back.
  std::vector<Row>().swap(rows);
}

namespace {

// The thread that frees what stopped statements let go of. It runs while
// there is something to free and ends when there is nothing left, so that
// an idle process has no thread of ours (for a fork, or an interpreter that
// counts its threads).
class LateFreer {
 public:
  static LateFreer& get() {
    // Never destroyed: the thread may still be freeing while the process exits.
    static LateFreer* const freer = new LateFreer;
    return *freer;
  }

  void hand_over(LateFree::Batch&& batch) noexcept {
    std::unique_lock lock(mutex_);
    try {
      queue_.push_back(std::move(batch));
    } catch (...) {
      // The batch was not taken, so it is freed here, after unlocking so that a long free does not
      // hold up other callers.
      lock.unlock();
      batch.clear();
      return;
    }
    // The lock has been held since the push. A thread still marked as running must take it before
    // it can find the queue empty, so it will see this batch.
    if (running_ || start()) return;
    // No thread: the batch is freed here.
    LateFree::Batch last = std::move(queue_.back());
    // The back is this call's own batch, as nobody else could push meanwhile. Older ones, such as
    // those a fork left queued, stay for the next thread.
    queue_.pop_back();
    lock.unlock();
    last.clear();
  }

  void wait() noexcept {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
  }

 private:
  // The handlers run before the fork, then in the parent and in the child. Holding mutex_ across
  // the fork gives the child a queue that no thread was halfway through changing.
  LateFreer() {
    // A child of fork has no freeing thread: what the parent had queued is
    // freed by the next thread the child starts.
    pthread_atfork([] { get().mutex_.lock(); }, [] { get().mutex_.unlock(); },
                   [] {
                     get().running_ = false;
                     get().mutex_.unlock();
                   });
  }

  // REQUIRES: mutex_ held, no thread running.
  bool start() noexcept {
    // Signals stay with the threads that expect them: the new thread blocks them all.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    // A thread inherits the mask of the one that creates it, so the caller's mask is changed
    // around the creation and put back even when that fails.
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
      std::thread([this] { run(); }).detach();
      // The new thread cannot clear this flag too early: run() first waits for mutex_, which the
      // caller still holds.
      running_ = true;
    } catch (...) {
      // No thread: the caller frees.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return running_;
  }

  void run() noexcept {
    for (;;) {
      LateFree::Batch batch;
      {
        // The lock covers just the taking of a batch; the freeing happens outside it. Clearing
        // running_ under the same lock as the empty test means a later hand_over starts a new
        // thread.
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          running_ = false;
          idle_.notify_all();
          return;
        }
        batch = std::move(queue_.back());
        queue_.pop_back();
      }
      // Newest first, as a statement frees its own.
      while (!batch.empty()) batch.pop_back();
    }
  }

  // Guards queue_ and running_.
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<LateFree::Batch> queue_;
  bool running_ = false;
};

}  // namespace

LateFree::~LateFree() {
  // A holder that kept nothing returns here, without starting a thread or registering the fork
  // handlers.
  if (!held_.empty()) free_later(std::move(held_));
}

void free_later(LateFree::Batch batch) noexcept { LateFreer::get().hand_over(std::move(batch)); }

void wait_for_late_frees() noexcept { LateFreer::get().wait(); }

std::size_t Row::erase(std::string_view name) {
  const auto i = index_of(name);
  if (i == size()) return 0;
  erase_at(i);
  return 1;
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

// Nodes and relationships, alone or in a path, are reduced to their ids; any properties the value
// carried are left behind. Literals become stored values.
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

Binding value_to_binding_restore(Value&& value) {
  switch (value.kind()) {
    case Value::Kind::Property: return Binding{Binding::Stored{std::move(std::get<PropertyValue>(value.payload()))}};
    case Value::Kind::List: return Binding{Binding::List{std::move(std::get<ValueList>(value.payload()))}};
    case Value::Kind::Map: return Binding{Binding::Map{std::move(std::get<ValueMap>(value.payload()))}};
    // as_const selects the copying overload; passing the value on as an rvalue would call this
    // function again without end.
    default: return value_to_binding_restore(std::as_const(value));
  }
}

PropertyValue value_to_property_value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Property: return *value.stored();
    case Value::Kind::Literal: return literal_to_value(*value.get_if<Literal>());
    // Converts item by item, to any depth: [1, node, [2]] becomes [1, Null, [2]], so the list
    // keeps its length.
    case Value::Kind::List: {
      lumora_graph::PropertyList out;
      for (const Value& item : *value.get_if<ValueList>()) out.push_back(value_to_property_value(item));
      return PropertyValue(std::move(out));
    }
    default: return PropertyValue();
  }
}

std::uint64_t boxed_copy_weight(const Binding& binding) noexcept {
  // Asked before visit(), which would build a parameter's whole Map just to count its entries. The
  // size is the same, and no allocation can fail inside this noexcept function.
  if (const auto* params = binding.param_map()) return params->size();
  return binding.visit([](const auto& b) -> std::uint64_t {
    using T = std::decay_t<decltype(b)>;
    if constexpr (std::is_same_v<T, Binding::Stored>) {
      // A stored string of 1000 bytes weighs 1000 / 256 = 3, and a stored list of 300 elements
      // weighs 300.
      return copy_weight(b.value);
    } else if constexpr (std::is_same_v<T, Binding::List>) {
      return b.items.size();
    } else if constexpr (std::is_same_v<T, Binding::Map>) {
      return b.entries.size();
    } else if constexpr (std::is_same_v<T, Binding::Path>) {
      return b.elements.size();
    } else {
      return 0;
    }
  });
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
      // Literals, stored values and Null end here; a Null becomes a null binding held in place.
      return Binding{Binding::Stored{value_to_property_value(value)}};
  }
}

Binding value_to_item_binding(Value&& value) {
  // Lists and maps are the kinds moved here; a stored value goes through the copying overload,
  // strings included.
  if (value.is<ValueList>() || value.is<ValueMap>()) return value_to_binding_restore(std::move(value));
  return value_to_item_binding(std::as_const(value));
}

}  // namespace lumora_query::exec
