#include "exec/project/grouping.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <ranges>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "ast/aggregate_names.h"
#include "check/projection.h"
#include "exec/expr/expr_children.h"
#include "exec/project/group_key.h"
#include "exec/project/projected_eval.h"
#include "exec/rows/node_id_map.h"
#include "lumora_base/ascii.h"
#include "lumora_base/bytes.h"
#include "lumora_base/internal_error.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;

// An `n.key` read on every row: its key id is looked up once.
struct PropSlot {
  const ast::PropAccess* access = nullptr;  // none: the expression is not a property access
  KeyIdSlot key;
  NameSlot var;  // where the entity sat in the last row
};

PropSlot prop_slot(const E& expr) {
  const auto* prop = expr.as<E::Prop>();
  return PropSlot{prop != nullptr ? &prop->access : nullptr, {}, {}};
}

struct EntityId;

// How one aggregate node of an item is fed.
struct AggNode {
  enum class Kind : std::uint8_t { CountStar, Count, Percentile, Plain } kind;
  const E::Call* call = nullptr;  // none for count(*)
  PropSlot arg;                   // the first argument's; its access only when it reads a property
  const E::Var* count_var = nullptr;  // count(v) of a variable: an entity bound to it is counted by id
  // With count_var, the entity a grouping key's variable of the same name
  // holds in the current row, found for the key already; else null.
  const EntityId* count_source = nullptr;
};

struct ItemPlan {
  bool aggregating = false;
  std::vector<AggNode> aggregates;  // in check::collect_agg_nodes order
  PropSlot key;                     // a grouping item's, when it reads a property
};

std::vector<ItemPlan> plan_items(std::span<const ast::ReturnItem> items) {
  std::vector<ItemPlan> plans(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    plans[i].aggregating = check::contains_aggregate(items[i].expr);
    if (!plans[i].aggregating) {
      plans[i].key = prop_slot(items[i].expr);
      continue;
    }
    std::vector<const E*> nodes;
    check::collect_agg_nodes(items[i].expr, nodes);
    for (const E* node : nodes) {
      if (node->is<E::CountStar>()) {
        plans[i].aggregates.push_back({AggNode::Kind::CountStar, nullptr, {}});
        continue;
      }
      const auto* call = node->as<E::Call>();
      if (call == nullptr || !ast::is_aggregate_name(call->name)) {
        projection_invariant_broken("collect_agg_nodes only ever collects CountStar/aggregate Call nodes");
      }
      if (call->args.empty() || (ast::is_percentile_name(call->name) && call->args.size() < 2)) {
        projection_invariant_broken("the checker refuses an aggregate call without its arguments");
      }
      auto kind = ast::is_percentile_name(call->name)               ? AggNode::Kind::Percentile
                  : lumora_base::ascii_lower(call->name) == "count" ? AggNode::Kind::Count
                                                                    : AggNode::Kind::Plain;
      const auto* count_var = kind == AggNode::Kind::Count ? call->args.front().as<E::Var>() : nullptr;
      plans[i].aggregates.push_back({kind, call, prop_slot(call->args.front()), count_var});
    }
  }
  return plans;
}

std::vector<std::vector<AggAcc>> fresh_accumulators(const std::vector<ItemPlan>& plans) {
  std::vector<std::vector<AggAcc>> accs(plans.size());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    accs[i].reserve(plans[i].aggregates.size());
    for (const AggNode& node : plans[i].aggregates) {
      accs[i].push_back(node.call ? AggAcc::identity(node.call->name, node.call->distinct)
                                  : AggAcc::identity("count", false));
    }
  }
  return accs;
}

// The group of a lone grouping key read from the store, found by the key's
// encoded bytes: equal bytes decode to equal values, so a row whose bytes
// were seen before skips the decode (and its text check) and the group
// index. A miss takes the general path and then teaches the memo. It keeps a
// second copy of each key's bytes, so long keys and many groups are left out.
class RawKeyMemo {
 public:
  struct Entry {
    std::string bytes;
    std::size_t group;
    std::uint64_t weight;  // the value's copy weight, stepped on every hit
  };

  // Up to 16 bytes seen as two words that together cover every byte: a
  // stored key is mostly that short, and is hashed and compared per row
  // without a loop or a call.
  struct Short {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const Short&) const = default;
  };
  [[gnu::always_inline]] static Short short_words(const std::byte* p, std::size_t n) noexcept {
    Short out;
    if (n >= 8) {
      std::memcpy(&out.a, p, 8);
      std::memcpy(&out.b, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a;
      std::uint32_t b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      out.a = a;
      out.b = b;
    } else if (n > 0) {
      out.a = std::to_integer<std::uint64_t>(p[0]) | std::to_integer<std::uint64_t>(p[n / 2]) << 8 |
              std::to_integer<std::uint64_t>(p[n - 1]) << 16;
    }
    return out;
  }
  static constexpr std::size_t kShort = 16;

  [[gnu::always_inline]] static std::uint64_t hash(lumora_graph::ByteSpan raw) noexcept {
    if (raw.size() > kShort) {
      KeyHasher h;
      h.bytes(raw);
      return h.done();
    }
    const Short words = short_words(raw.data(), raw.size());
    std::uint64_t h = words.a * 0x9e3779b97f4a7c15ULL ^ std::rotl(words.b * 0xc2b2ae3d27d4eb4fULL, 31) ^ raw.size();
    h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
  }

  [[gnu::always_inline]] const Entry* find(lumora_graph::ByteSpan raw, std::uint64_t hash) noexcept {
    if (entries_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.entry == 0) return nullptr;
      if (slot.hash == hash && same(entries_[slot.entry - 1].bytes, raw)) {
        ++hits_;
        return &entries_[slot.entry - 1];
      }
    }
  }

  // Whether the memo is still worth asking. Keys that hardly repeat (fewer
  // hits than keys once many are kept) are not worth their copies, nor the
  // hash of every new key: the memo then stops for good.
  bool on() const noexcept { return entries_.size() < kTrial || hits_ >= entries_.size(); }

  // Whether add() would keep bytes this long now.
  bool wants(std::size_t size) const noexcept { return size <= kMaxBytes && entries_.size() < kMaxEntries; }
  // Whether bytes this long can be kept at all: longer ones (a title) are
  // neither hashed nor looked for, as find() could not know them.
  static bool may_hold(std::size_t size) noexcept { return size <= kMaxBytes; }

  // REQUIRES: wants(bytes.size()), and find() missed them.
  void add(std::string bytes, std::uint64_t hash, std::size_t group, std::uint64_t weight) {
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    entries_.push_back(Entry{std::move(bytes), group, weight});
    place(Slot{hash, static_cast<std::uint32_t>(entries_.size())});
  }

 private:
  static constexpr std::size_t kMaxBytes = 64;
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  static constexpr std::size_t kTrial = 4096;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t entry = 0;  // index + 1; 0: empty
  };

  [[gnu::always_inline]] static bool same(const std::string& held, lumora_graph::ByteSpan raw) noexcept {
    if (held.size() != raw.size()) return false;
    if (raw.size() > kShort) return held == lumora_base::as_string_view(raw);
    return short_words(reinterpret_cast<const std::byte*>(held.data()), held.size()) ==
           short_words(raw.data(), raw.size());
  }

  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.entry != 0) place(slot);
    }
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::uint64_t hits_ = 0;
};

// What each node met so far gave, by node id: a node met again apart from
// the rows just before (an expansion's far end, met once per relationship
// to it) is not read again, as no property changes while rows are grouped.
// Nodes that hardly come again are not worth their entries: once many are
// kept with hits for fewer than one in kFewHits, the memo stops and lets
// them go. Nodes drawn at random come again late (two of 4096 rows from
// 170,000 nodes hardly meet), so the trial is long; only a memo that has
// had no hit at all stops early (nodes that come in runs, a scan's).
template <class T>
class NodeMemo {
 public:
  bool on() const noexcept { return on_; }

  // The node's entry; null when it has none. Inline: a grouping over an
  // expansion asks on most rows.
  [[gnu::always_inline]] const T* find(NodeId node) {
    const std::uint32_t* at = at_.find(node);
    if (at == nullptr || *at == 0) return nullptr;
    ++hits_;
    return &entries_[*at - 1];
  }

  // REQUIRES: on(), and find(node) gave null.
  void add(NodeId node, T entry) {
    if ((entries_.size() == kFirstLook && hits_ == 0) || (entries_.size() == kTrial && hits_ * kFewHits < kTrial)) {
      *this = NodeMemo();
      on_ = false;
      return;
    }
    if (entries_.size() >= kMaxEntries) return;
    entries_.push_back(std::move(entry));
    at_[node] = static_cast<std::uint32_t>(entries_.size());
  }

 private:
  static constexpr std::size_t kFirstLook = 4096;
  static constexpr std::size_t kTrial = std::size_t{1} << 16;
  static constexpr std::uint64_t kFewHits = 16;
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;
  NodeIdMap<std::uint32_t> at_{kDenseNodeIds};  // the node's place in entries_ + 1; 0: none
  std::vector<T> entries_;
  std::uint64_t hits_ = 0;
  bool on_ = true;
};

// The node or relationship a grouping item's key is read from, by id; none
// (kind 0) for anything else. Two words, compared without a branch per part.
struct EntityId {
  std::uint64_t id = 0;
  std::uint8_t kind = 0;  // 1: a node, 2: a relationship
  explicit operator bool() const noexcept { return kind != 0; }
  bool operator==(const EntityId&) const = default;
};

// The entity a binding holds; none for a missing binding or any other.
[[gnu::always_inline]] inline EntityId entity_id(const Binding* binding) {
  if (binding == nullptr) return {};
  if (const auto* node = binding->get_if<Binding::Node>()) return {std::uint64_t{node->id}, 1};
  if (const auto* edge = binding->get_if<Binding::Edge>()) return {std::uint64_t{edge->id}, 2};
  return {};
}

// Whether `binding` holds the entity `id`: a run's row tested with no EntityId made.
[[gnu::always_inline]] inline bool holds_entity(const Binding& binding, const EntityId& id) {
  if (id.kind == 1) {
    const auto* node = binding.get_if<Binding::Node>();
    return node != nullptr && std::uint64_t{node->id} == id.id;
  }
  const auto* edge = binding.get_if<Binding::Edge>();
  return edge != nullptr && std::uint64_t{edge->id} == id.id;
}

// A grouping item's key as a node gave it: its number and its binding,
// unless the number's own binding serves (see RowGrouper::State::number_keys),
// then held as `shared`, which stays put.
struct KnownKey {
  std::size_t number;
  std::optional<Binding> key;
  const Binding* shared = nullptr;
};

// Whether every stored key equal to `value` is the same value (not a
// temporal value, whose zone the key leaves out): one binding then serves
// every node that gives the key.
bool same_value_per_key(const PropertyValue& value) {
  const auto tag = value.tag();
  return tag == PropertyValue::Tag::Null || tag == PropertyValue::Tag::Bool || tag == PropertyValue::Tag::Int ||
         tag == PropertyValue::Tag::Float || tag == PropertyValue::Tag::String;
}

// A group's accumulators, unless they are held flat; its keys are held in
// one list for all groups.
struct Group {
  std::vector<std::vector<AggAcc>> accs;
};

// The row's binding of `var`; null when the row has none. Taken by place,
// as the row's name at that place is not needed.
[[gnu::always_inline]] inline const Binding* bound(const Row& row, std::string_view var, NameSlot& slot) {
  const auto it = row.find(var, slot);
  return it == row.end() ? nullptr : &row.binding_at(it.index());
}

// The row's node or relationship bound to `var`; null for anything else.
[[gnu::always_inline]] inline const Binding* entity_of(const Row& row, std::string_view var, NameSlot& slot) {
  const Binding* binding = bound(row, var, slot);
  return binding != nullptr && (binding->holds<Binding::Node>() || binding->holds<Binding::Edge>()) ? binding
                                                                                                     : nullptr;
}

// A property of an entity read into `out` after the access's first step,
// with the step of the value's copy weight. False: no value.
Result<bool> read_stepped_prop(PropReads& props, TxnRef txn, PropSlot& slot, const Binding& entity,
                               PropertyValue& out, ExecutionGuard& guard) {
  auto present = props.binding_prop_into(txn, *slot.access, entity, slot.key, out);
  if (!present || !*present) return present;
  if (const std::uint64_t weight = copy_weight(out); weight > 0) {
    if (auto go_on = guard.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
  }
  return true;
}

// probe = property_value_hash_key(value); a text key reuses the text buffer
// the probe held for the previous row. Inline: a stored key's read pays no call for it.
[[gnu::always_inline]] inline void set_probe_key(std::optional<HashKey>& probe, const PropertyValue& value) {
  // An integer key into the probe's integer, as a text into its text: the
  // key's kind mostly stays from row to row, and the probe is not remade.
  if (const auto* integer = value.get_if<std::int64_t>()) {
    if (auto* held = probe ? std::get_if<HashKey::Int>(&probe->v) : nullptr) {
      held->value = *integer;
      return;
    }
  }
  const auto* text = value.get_if<std::string>();
  auto* held = probe && text != nullptr ? std::get_if<HashKey::String>(&probe->v) : nullptr;
  if (held != nullptr) {
    held->bytes.assign(*text);
  } else {
    probe = property_value_hash_key(value);
  }
}

// probe = binding_hash_key(binding), without a call for a node, a
// relationship or a scalar held in place, the keys most rows give.
Result<void> set_binding_probe(std::optional<HashKey>& probe, const Binding& binding) {
  if (const auto* node = binding.get_if<Binding::Node>()) {
    if (auto* held = probe ? std::get_if<HashKey::Node>(&probe->v) : nullptr) {
      held->id = node->id;
    } else {
      probe.emplace(HashKey{HashKey::Node{node->id}});
    }
  } else if (const auto* edge = binding.get_if<Binding::Edge>()) {
    if (auto* held = probe ? std::get_if<HashKey::Edge>(&probe->v) : nullptr) {
      held->id = edge->id;
    } else {
      probe.emplace(HashKey{HashKey::Edge{edge->id}});
    }
  } else if (binding.is_stored()) {
    PropertyValue scratch;
    set_probe_key(probe, *binding.stored_if(scratch));
  } else {
    auto hash = binding_hash_key(binding);
    if (!hash) return std::unexpected(std::move(hash.error()));
    probe = std::move(*hash);
  }
  return {};
}

// A read value (none when `present` is false) folded as eval_return_expr's value would be.
template <class Acc>
Result<void> fold_present(Acc& acc, bool present, PropertyValue& scratch) {
  if (!present || scratch.is<lumora_graph::Null>()) return {};
  if (scratch.tag() == PropertyValue::Tag::List) return acc.fold(property_value_to_value(std::move(scratch)));
  return acc.fold_stored(std::move(scratch));
}

// A property's stored bytes folded: an integer goes into the accumulator as
// it lies (it weighs nothing), anything else is decoded as read_stepped_prop
// decodes it.
template <class Acc>
[[gnu::always_inline]] inline Result<void> fold_found_raw(Acc& acc, lumora_graph::ByteSpan raw, ExecutionGuard& guard,
                                                          PropertyValue& scratch) {
  if (std::int64_t value = 0; lumora_graph::encode::raw_int(raw, value)) return acc.fold_int(value);
  if (auto decoded = lumora_graph::encode::decode_value_into(raw, scratch); !decoded) {
    return std::unexpected(graph_failure(std::move(decoded.error())));
  }
  if (const std::uint64_t weight = copy_weight(scratch); weight > 0) {
    if (auto go_on = guard.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
  }
  return fold_present(acc, true, scratch);
}

// Folds one row into one aggregate's accumulator (an AggAcc, or a NumAcc
// for an aggregate it can hold); count(*) and count of an entity go through
// fold_one.
template <class Acc>
Result<void> fold_row(PropReads& props, ExprEval& eval, const TxnRef& txn, AggNode& node, Acc& acc, const Row& row,
                      ExecutionGuard& guard, PropertyValue& scratch) {
  if constexpr (std::is_same_v<Acc, AggAcc>) {
    // A collect's list of millions of values grows by steps, as collected rows do.
    if (ValueList* values = acc.held_values()) {
      if (auto room = guard.make_room(*values); !room) return room;
    }
  }
  const E& arg = node.call->args.front();
  if (node.arg.access != nullptr && node.kind != AggNode::Kind::Percentile) {
    // Read as eval_return_expr reads an entity's property, without the value in between.
    if (const Binding* entity = entity_of(row, node.arg.access->var, node.arg.var)) {
      if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
      lumora_graph::ByteSpan raw;
      auto found = props.binding_prop_raw(txn, *node.arg.access, *entity, node.arg.key, raw);
      if (!found) return std::unexpected(std::move(found.error()));
      Result<bool> present = false;
      switch (*found) {
        case RawProp::Missing: return {};
        case RawProp::Unavailable:
          present = read_stepped_prop(props, txn, node.arg, *entity, scratch, guard);
          break;
        case RawProp::Found: return fold_found_raw(acc, raw, guard, scratch);
      }
      if (!present) return std::unexpected(std::move(present.error()));
      return fold_present(acc, *present, scratch);
    }
  }
  auto value = eval.eval_return_expr(txn, arg, row, guard);
  if (!value) return std::unexpected(std::move(value.error()));
  if (node.kind == AggNode::Kind::Percentile) {
    if constexpr (std::is_same_v<Acc, AggAcc>) {
      auto percentile = eval.eval_return_expr(txn, node.call->args[1], row, guard);  // every row, null or not
      if (!percentile) return std::unexpected(std::move(percentile.error()));
      if (value->is_null()) return {};
      return acc.fold_percentile(*value, *percentile);
    } else {
      projection_invariant_broken("a percentile aggregate is never held flat");
    }
  }
  if (value->is_null()) return {};
  return acc.fold(*value);
}

// One row folded into one accumulator: count(*), and count(v) of a node or
// relationship by its id (the entity is not read), inline, so that a row
// pays no call for them; every other aggregate through fold_row.
template <class Acc>
[[gnu::always_inline]] inline Result<void> fold_one(PropReads& props, ExprEval& eval, const TxnRef& txn, AggNode& node,
                                                    Acc& acc, const Row& row, ExecutionGuard& guard,
                                                    PropertyValue& scratch) {
  if (node.kind == AggNode::Kind::CountStar) return acc.fold_count_row();
  if (node.count_source != nullptr && node.count_source->kind != 0) [[unlikely]] {
    return acc.fold_count_entity(node.count_source->kind == 1, node.count_source->id);
  }
  if (node.count_var != nullptr) {
    if (const Binding* binding = bound(row, node.count_var->name, node.arg.var)) {
      if (const auto* n = binding->get_if<Binding::Node>()) return acc.fold_count_entity(true, n->id);
      if (const auto* e = binding->get_if<Binding::Edge>()) return acc.fold_count_entity(false, e->id);
      // A null (an OPTIONAL MATCH's miss) is not counted: only the step its evaluation counts.
      if (binding->is_null()) return guard.step();
    }
  }
  return fold_row(props, eval, txn, node, acc, row, guard, scratch);
}

// Rewrites an aggregating item in place, on a copy of its expression.
class ItemRewriter {
 public:
  ItemRewriter(NodeReads& nodes, TxnRef txn, std::span<const ast::ReturnItem> items,
               std::span<const std::optional<Binding>> keys, std::span<AggAcc> accs, ProjectedRow& env)
      : nodes_(nodes), txn_(txn), items_(items), keys_(keys), accs_(accs), env_(env) {
    grouping_.reserve(items.size());
    for (const auto& item : items) grouping_.push_back(!check::contains_aggregate(item.expr));
  }

  // Positions where the checker guarantees every leaf is a grouping key.
  Result<void> top(E& e) {
    if (e.is<E::Var>() || e.is<E::Prop>()) {
      auto done = leaf(e);
      if (!done) return std::unexpected(std::move(done.error()));
      if (!*done) projection_invariant_broken("validate_return_items already checked this leaf matches a grouping-key item");
      return {};
    }
    if (e.is<E::CountStar>() || is_aggregate_call(e)) {
      if (next_acc_ >= accs_.size()) projection_invariant_broken("accs is aligned with this same expr's collect_agg_nodes traversal order");
      e = E::Var{slot(std::move(accs_[next_acc_++]).finish())};
      return {};
    }
    if (auto* test = e.as<E::HasLabel>()) return label_test(*test);
    if (auto* comp = e.as<E::ListComp>()) {
      if (auto r = top(*comp->source); !r) return r;
      return comprehension_body(comp->var, {&comp->where_clause, &comp->project}, {});
    }
    if (auto* q = e.as<E::Quantifier>()) {
      if (auto r = top(*q->source); !r) return r;
      return comprehension_body(q->var, {&q->where_clause}, {});
    }
    return each_searched_child(e, [this](E& child) { return top(child); });
  }

 private:
  using Shadowed = std::set<std::string, std::less<>>;

  static Result<void> ignore_match(Result<bool> matched) {
    if (!matched) return std::unexpected(std::move(matched.error()));
    return {};
  }

  static bool is_aggregate_call(const E& e) {
    const auto* call = e.as<E::Call>();
    return call != nullptr && ast::is_aggregate_name(call->name);
  }

  // Inside a comprehension body: grouping keys that are not hidden by a
  // comprehension variable become slots; everything else stays.
  Result<void> body(E& e, const Shadowed& hidden) {
    if (const auto* var = e.as<E::Var>()) {
      if (hidden.contains(var->name)) return {};
      return ignore_match(leaf(e));
    }
    if (const auto* prop = e.as<E::Prop>()) {
      if (hidden.contains(prop->access.var)) return {};
      return ignore_match(leaf(e));
    }
    if (auto* test = e.as<E::HasLabel>()) {
      if (hidden.contains(test->var)) return {};
      return label_test(*test);
    }
    if (e.is<E::CountStar>() || is_aggregate_call(e)) return {};
    if (auto* comp = e.as<E::ListComp>()) {
      if (auto r = body(*comp->source, hidden); !r) return r;
      return comprehension_body(comp->var, {&comp->where_clause, &comp->project}, hidden);
    }
    if (auto* q = e.as<E::Quantifier>()) {
      if (auto r = body(*q->source, hidden); !r) return r;
      return comprehension_body(q->var, {&q->where_clause}, hidden);
    }
    return each_searched_child(e, [this, &hidden](E& child) { return body(child, hidden); });
  }

  Result<void> comprehension_body(const std::string& var, std::initializer_list<std::optional<E::E>*> parts,
                                  Shadowed hidden) {
    hidden.insert(var);
    for (auto* part : parts) {
      if (*part) {
        if (auto r = body(***part, hidden); !r) return r;
      }
    }
    return {};
  }

  // A variable or property leaf: the grouping item it names becomes a slot.
  // For v.p where only v is a grouping item, v becomes the slot. False when
  // no grouping item matches.
  Result<bool> leaf(E& e) {
    auto whole = key_slot(e);
    if (!whole) return std::unexpected(std::move(whole.error()));
    if (*whole) {
      e = E::Var{std::move(**whole)};
      return true;
    }
    auto* prop = e.as<E::Prop>();
    if (prop == nullptr) return false;
    auto base = key_slot(E(E::Var{prop->access.var}));
    if (!base) return std::unexpected(std::move(base.error()));
    if (!*base) return false;
    prop->access.var = std::move(**base);
    return true;
  }

  Result<void> label_test(E::HasLabel& test) {
    auto base = key_slot(E(E::Var{test.var}));
    if (!base) return std::unexpected(std::move(base.error()));
    if (*base) test.var = std::move(**base);
    return {};
  }

  // The slot of the first grouping item that supplies `leaf`; none when no
  // grouping item does.
  Result<std::optional<std::string>> key_slot(const E& leaf) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!grouping_[i] || !check::item_matches_leaf(leaf, i, items_[i])) continue;
      if (i >= keys_.size() || !keys_[i]) projection_invariant_broken("a non-aggregating item always has a key binding");
      auto value = nodes_.binding_to_value(txn_, *keys_[i]);
      if (!value) return std::unexpected(std::move(value.error()));
      return slot(std::move(*value));
    }
    return std::nullopt;
  }

  std::string slot(Value value) {
    std::string name = fmt::format("__slot{}", env_.size());
    env_.emplace(name, std::move(value));
    return name;
  }

  NodeReads& nodes_;
  TxnRef txn_;
  std::span<const ast::ReturnItem> items_;
  std::span<const std::optional<Binding>> keys_;
  std::span<AggAcc> accs_;
  std::size_t next_acc_ = 0;
  ProjectedRow& env_;
  std::vector<bool> grouping_;
};

}  // namespace

void projection_invariant_broken(std::string_view what) {
  lumora_base::fatal(fmt::format("internal error: entered unreachable code: {}", what));
}

Result<HashKey> binding_hash_key(const Binding& binding) {
  return binding.visit(
      [](const auto& b) -> Result<HashKey> {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Binding::Node>) {
          return HashKey{HashKey::Node{b.id}};
        } else if constexpr (std::is_same_v<T, Binding::Edge>) {
          return HashKey{HashKey::Edge{b.id}};
        } else if constexpr (std::is_same_v<T, Binding::Stored>) {
          return property_value_hash_key(b.value);
        } else if constexpr (std::is_same_v<T, Binding::List>) {
          return list_hash_key(b.items);
        } else if constexpr (std::is_same_v<T, Binding::Map>) {
          return map_hash_key(b.entries);
        } else {
          HashKey::Path path;
          path.elements.reserve(b.elements.size());
          for (const PathBinding& element : b.elements) {
            if (const auto* n = std::get_if<PathBinding::Node>(&element.element)) {
              path.elements.push_back(HashKey{HashKey::Node{n->id}});
            } else {
              path.elements.push_back(HashKey{HashKey::Edge{std::get<PathBinding::Edge>(element.element).id}});
            }
          }
          return HashKey{std::move(path)};
        }
      });
}

Result<ast::ReturnExpr> rewrite_composed_item(NodeReads& nodes, TxnRef txn, const ast::ReturnExpr& expr,
                                              std::span<const ast::ReturnItem> items,
                                              std::span<const std::optional<Binding>> key_bindings,
                                              std::span<AggAcc> accs, ProjectedRow& env) {
  ast::ReturnExpr out = expr;
  ItemRewriter rewriter(nodes, txn, items, key_bindings, accs, env);
  if (auto done = rewriter.top(out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

struct RowGrouper::State {
  State(StatementParts parts, TxnRef txn, std::span<const ast::ReturnItem> items, ExecutionGuard& guard,
        std::size_t expected_rows, bool by_stored_bytes)
      : statement(parts.statement),
        nodes(parts.reads.nodes()),
        props(parts.reads.props()),
        eval(parts.eval),
        txn(txn),
        items(items),
        guard(guard),
        plans(plan_items(items)),
        keyed(std::ranges::any_of(plans, [](const ItemPlan& p) { return !p.aggregating; })),
        keys(items.size()),
        probe(items.size()),
        stored_keys(items.size()),
        key_is_stored(items.size()),
        probe_held(items.size()),
        key_vars(items.size()),
        key_var_slots(items.size()) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (!plans[i].aggregating) {
        key_items.push_back(i);
        key_vars[i] = items[i].expr.as<E::Var>();
      }
      first_fold.push_back(folds.size());
      for (std::size_t k = 0; k < plans[i].aggregates.size(); ++k) folds.push_back({i, k, &plans[i].aggregates[k]});
      const E& expr = items[i].expr;
      const auto* call = expr.as<E::Call>();
      bare.push_back(expr.is<E::CountStar>() || (call != nullptr && ast::is_aggregate_name(call->name)));
    }
    for (const Fold& fold : folds) {
      const AggNode& node = plans[fold.item].aggregates[fold.aggregate];
      auto acc = node.call ? NumAcc::identity(node.call->name, node.call->distinct) : NumAcc::identity("count", false);
      if (!acc) {
        fresh_nums.clear();
        break;
      }
      fresh_nums.push_back(*acc);
    }
    flat = !folds.empty() && fresh_nums.size() == folds.size();
    if (keyed) row_steps += key_items.size();
    numbering.resize(key_items.size());
    number_keys.resize(key_items.size());
    numbers.resize(key_items.size());
    known.resize(key_items.size());
    for (const std::size_t i : key_items) {
      const E& expr = items[i].expr;
      const auto* var = expr.as<E::Var>();
      const auto* prop = expr.as<E::Prop>();
      if (var == nullptr && prop == nullptr) {
        sources.clear();
        break;
      }
      const std::string_view name = var != nullptr ? std::string_view(var->name) : std::string_view(prop->access.var);
      const bool repeats = std::ranges::any_of(sources, [&](const Source& earlier) { return earlier.var == name; });
      sources.push_back({name, {}, {}, {}, repeats});
    }
    for (AggNode& node : plans | std::views::transform(&ItemPlan::aggregates) | std::views::join) {
      const auto source = std::ranges::find_if(
          sources, [&](const Source& s) { return node.count_var != nullptr && s.var == node.count_var->name; });
      if (source != sources.end()) node.count_source = &source->current;
    }
    counts_rows = flat && std::ranges::all_of(folds, [](const Fold& fold) {
      return fold.node->kind == AggNode::Kind::CountStar || fold.node->count_var != nullptr;
    });
    for (const Fold& fold : folds) {
      if (counts_rows && fold.node->count_var != nullptr && fold.node->count_source == nullptr) {
        counted_vars.push_back(fold.node);
      }
    }
    counts_every_row = counts_rows && counted_vars.empty();
    run_fold = !flat              ? RunFold::Group
               : counts_every_row ? RunFold::Count
               : counts_rows      ? RunFold::CountEntities
                                  : RunFold::Flat;
    if (!sources.empty() && std::ranges::all_of(sources | std::views::drop(1), &Source::repeats)) {
      one_source = true;
      node_groups.emplace();
    } else if (!sources.empty()) {
      node_keys.resize(sources.size());
    }
    numbered_bytes = by_stored_bytes && key_items.size() > 1 &&
                     std::ranges::all_of(key_items, [&](std::size_t i) { return plans[i].key.access != nullptr; });
    if (numbered_bytes) key_memos.resize(items.size());
    numbered = !node_keys.empty() || numbered_bytes;
    text_probes = numbered || key_items.size() == 1;
    if (!numbered && key_items.size() == 1) {
      lone_key = true;
      lone_index = LoneKeyIndex(expected_rows);
    } else if (!numbered) {
      index = GroupIndex(keyed ? expected_rows : 0);
    } else {
      numbered_index = NumberedGroups(key_items.size(), expected_rows);
    }
    if (by_stored_bytes && std::ranges::count_if(plans, [](const ItemPlan& p) { return !p.aggregating; }) == 1) {
      const auto lone = std::ranges::find_if(plans, [](const ItemPlan& p) { return !p.aggregating; });
      if (lone->key.access != nullptr) memo.emplace();
    }
  }

  StatementContext& statement;
  NodeReads& nodes;
  PropReads& props;
  ExprEval& eval;
  TxnRef txn;
  std::span<const ast::ReturnItem> items;
  ExecutionGuard& guard;
  std::vector<ItemPlan> plans;  // their key ids filled in on first use
  // The grouping items, and every aggregate as (item, aggregate), in item
  // order: a row walks these instead of every item's plan.
  std::vector<std::size_t> key_items;
  struct Fold {
    std::size_t item;
    std::size_t aggregate;
    AggNode* node;  // plans[item].aggregates[aggregate], which stay put
  };
  std::vector<Fold> folds;
  std::vector<std::size_t> first_fold;  // per item, its first aggregate's place in folds
  // Per item, whether it is one aggregate and nothing else: its value is
  // the accumulator's, with no expression around it to evaluate.
  std::vector<char> bare;
  // When every grouping item is a node or relationship variable or a
  // property of one, the entity each item's key came from in the last row,
  // and that row's group: a row with the same entities falls in the same
  // group, as no property changes while rows are grouped (writes take every
  // row before them). Empty when some item is anything else.
  // An item whose entity is the last row's keeps its key from that row too
  // (its probe, and its binding or stored value), unless the memo keys it:
  // a memo hit leaves the probe unset.
  struct Source {
    std::string_view var;
    NameSlot slot;
    EntityId last;
    EntityId current;  // the current row's, found once per row by see_entities
    bool repeats = false;  // an earlier item's key comes from the same variable
  };
  std::vector<Source> sources;
  bool one_source = false;  // every source after the first repeats it: the rows' keys come from one entity
  // Whether the row holds the last row's entities where the last row held
  // them: looked at by place only, and nothing noted, as a row of a run
  // leaves every source as it found it. False sends the row the general way.
  [[gnu::always_inline]] bool same_place_entities(const Row& row) const {
    if (one_source) {
      const Source& source = sources.front();
      const std::size_t at = row.slot_index(source.slot);
      return at != row.size() && holds_entity(row.binding_at(at), source.last);
    }
    for (const Source& source : sources) {
      if (source.repeats) continue;
      const std::size_t at = row.slot_index(source.slot);
      if (at == row.size() || entity_id(&row.binding_at(at)) != source.last) return false;
    }
    return true;
  }
  // Where the rows of the run hold each counted variable (kNowhere: the row
  // that set them held none), on the names run_names saw (found by the first
  // counted variable); run_counted_set is false when that one was not in the
  // row. Set when a run begins, and again when a row of it comes on other names.
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::vector<std::size_t> run_counted;
  NameSlot run_names;
  bool run_counted_set = false;
  // entities_counted(row) for a row of the run, by place when the row is on run_names' names.
  [[gnu::always_inline]] bool counted_in_run(const Row& row, bool& by_place) const {
    const std::size_t size = row.size();
    by_place = run_counted_set && row.slot_index(run_names) != size;
    if (!by_place) return false;
    if (run_counted.size() == 1) return run_counted.front() < size && is_entity(row.binding_at(run_counted.front()));
    for (const std::size_t at : run_counted) {
      if (at >= size) return false;
      if (!is_entity(row.binding_at(at))) return false;
    }
    return true;
  }
  [[gnu::always_inline]] static bool is_entity(const Binding& binding) {
    return binding.holds<Binding::Node>() || binding.holds<Binding::Edge>();
  }
  // Also set without a grouping item: the one group, once it is made.
  std::optional<std::size_t> last_group;
  // The steps of a row of the last row's group: its push, and one per key.
  std::size_t row_steps = 1;
  // What a row of last_group counts and folds into, set by the first such
  // row (no group is added until the next is looked for): the steps
  // step_push(groups, row_steps) counts, and, held flat, the group's
  // accumulators. Unset until then: most rows may find their groups anew.
  bool in_run = false;
  std::uint64_t run_steps = 1;
  NumAcc* run_accs = nullptr;
  // Held flat, whether every aggregate counts each row of last_group once
  // (count(*), a count of a key's own entity, which such a row repeats, or
  // a count of another variable, in counted_vars, while it holds a node or
  // relationship): those rows are then only counted in run_rows, and added
  // to the group's counts when another group is looked for or the rows end.
  bool counts_rows = false;
  std::vector<AggNode*> counted_vars;
  bool counts_every_row = false;  // counts_rows, with no counted_vars to look at
  // What fold_run does with a run's row, from the flags above: folds it into
  // the group's accumulators (not flat, or flat), counts it, or counts it
  // when its counted variables hold entities.
  enum class RunFold : std::uint8_t { Group, Count, CountEntities, Flat };
  RunFold run_fold = RunFold::Group;
  std::uint64_t run_rows = 0;
  // With sources, every key read from one node: its group by node id.
  std::optional<NodeMemo<std::size_t>> node_groups;
  // With sources from more than one variable: per key item (as sources),
  // the key each node gave, kept as made for a new group.
  std::vector<NodeMemo<KnownKey>> node_keys;
  // When every aggregate is a count, sum or avg without DISTINCT, the
  // groups' accumulators are NumAccs in one array, folds.size() per group in
  // group order (the groups' own accs stay empty until finish); a new group
  // appends fresh_nums.
  bool flat = false;
  std::vector<NumAcc> fresh_nums;
  std::vector<NumAcc> nums;
  // Without a grouping item every row folds into the one group: no key to hash.
  const bool keyed;
  GroupIndex index;
  // With one grouping item (and no key numbers), the groups found by that
  // item's key alone: no list of keys is made for each new group.
  using LoneKeyIndex = HeldKeyIndex;
  bool lone_key = false;
  LoneKeyIndex lone_index;
  // Item i's key for its HeldKeyIndex: a text is viewed where it is held
  // (see text_probes), anything else is its probe.
  HeldKeyIndex::Probe item_probe(std::size_t i) const {
    if (probe_held[i] && probe[i]) return HeldKeyIndex::probe_of(*probe[i]);
    if (key_in_raw && key_is_stored[i]) return HeldKeyIndex::probe_of(raw_key);
    const std::string* text = nullptr;
    if (key_is_stored[i]) {
      text = stored_keys[i].get_if<std::string>();
    } else if (keys[i] && keys[i]->boxed()) {
      // A new group took the text from stored_keys.
      PropertyValue unused;
      const PropertyValue* stored = keys[i]->stored_if(unused);
      text = stored != nullptr ? stored->get_if<std::string>() : nullptr;
    }
    if (text == nullptr) projection_invariant_broken("a grouped row's key is read before its group is found");
    return HeldKeyIndex::probe_of(*text);
  }
  HeldKeyIndex::Probe lone_probe() const { return item_probe(key_items.front()); }
  // Whether a stored text key is looked up where it lies, not copied into
  // its probe: all but the whole-key index (one item, or key numbers).
  bool text_probes = false;
  // Where the current row's find in its index missed, when it did: a new
  // group is added there.
  bool missed = false;
  GroupIndex::Miss miss;
  LoneKeyIndex::Miss lone_miss;
  NumberedGroups::Miss numbered_miss;
  // With keys of more than one variable (node_keys), a row keeps the keys
  // of the variables it shares with the row before, and finds its group by
  // key numbers instead: per grouping item (as key_items), its keys
  // numbered, and the current row's number. Keys found by their stored
  // bytes (numbered_bytes) are numbered too, whatever their variables.
  bool numbered = false;
  NumberedGroups numbered_index;
  std::vector<KeyNumbering> numbering;
  KeyNumbers numbers;
  // Per grouping item (as key_items), per key number, the binding every
  // node giving that key shares when it is a stored key of one value (see
  // same_value_per_key): a node met first makes no binding of its own. A
  // deque, as `known` points into it.
  std::vector<std::deque<std::optional<Binding>>> number_keys;
  // Per grouping item (as key_items), the node memo's binding of the
  // current row's key when the memo gave it; null when keys[i] holds it.
  // An entry stays put until the item is read again.
  std::vector<const Binding*> known;
  std::vector<Group> groups;
  // With a lone key, per group, whether its key is a text held in the
  // index alone, its binding made when it is asked for: most groups' keys
  // are only compared (the page's few are output).
  std::vector<char> key_in_index;
  // Group g's key bindings: items.size() from g * items.size(), one per
  // item, none for an aggregating one.
  std::vector<std::optional<Binding>> group_keys;
  // The current row's keys, reused from row to row: only a new group copies them.
  std::vector<std::optional<Binding>> keys;
  GroupKey probe;
  // A key read from the store is held here as stored until its group is new.
  std::vector<PropertyValue> stored_keys;
  std::vector<char> key_is_stored;  // per item, for the current row
  // With a lone key read as stored, a text key viewed where the read left
  // it instead of in stored_keys: found in the index by that view, and
  // copied once, into the index, by a new group. Valid until the next read.
  bool key_in_raw = false;
  std::string_view raw_key;
  // Per item, whether probe holds the current row's key; else (text_probes)
  // the key is a text in stored_keys, or in keys once a new group took it.
  std::vector<char> probe_held;
  // Per item, a grouping item that is a variable (else null), and where it
  // sat in the last row: kept apart from the plans, which a stored read walks.
  std::vector<const E::Var*> key_vars;
  std::vector<NameSlot> key_var_slots;
  PropertyValue scratch;  // an aggregate argument read from the store
  // With one grouping item, a property read: its groups by encoded bytes.
  std::optional<RawKeyMemo> memo;
  // With several grouping items, every one a property read, by stored
  // bytes: per item (empty for an aggregating one), its key numbers by the
  // key's encoded bytes, so that a key seen before is neither decoded nor
  // hashed as a value. Only a key whose number shares one binding (see
  // number_keys) is learnt, as a hit makes no binding of its own.
  bool numbered_bytes = false;
  std::vector<RawKeyMemo> key_memos;
  // The current item's key number when its memo knew the key's bytes.
  std::optional<std::size_t> memo_number;
  // The current row's group when the memo knew its key.
  std::optional<std::size_t> memo_group;
  // A key the memo missed, to learn once the row's group is known.
  bool memo_teach = false;
  std::string memo_bytes;
  std::uint64_t memo_hash = 0;
  std::uint64_t memo_weight = 0;
  // A label scan's rows (see scanning()) whose lone key, if any, the memo
  // keys, and whose aggregates are count(*) or read a property of the
  // scanned node: a row whose key the memo knows is folded from the node's
  // raw reads, with no row or binding looked at. Each argument's key id
  // (none: count(*)) is taken once every read's id is known.
  bool scan_shape = false;
  bool scan_ids_known = false;
  KeyIdSlot* scan_key = nullptr;
  std::uint32_t scan_key_id = 0;
  std::uint16_t scan_key_at = 0;  // the key's place in the directory of the last record read
  struct ScanArg {
    KeyIdSlot* slot;  // null: count(*)
    std::uint32_t id = 0;
    std::uint16_t at = 0;  // as scan_key_at
  };
  std::vector<ScanArg> scan_args;  // in folds order
};

RowGrouper::RowGrouper(StatementParts parts, TxnRef txn, std::span<const ast::ReturnItem> items,
                       ExecutionGuard& guard, std::size_t expected_rows, bool by_stored_bytes)
    : state_(std::make_unique<State>(parts, txn, items, guard, expected_rows, by_stored_bytes)) {}

RowGrouper::~RowGrouper() {
  // A stopped collect's list may hold millions of values: it is let go as
  // the statement's rows are, not freed before the statement reports.
  if (!state_->guard.stopping()) return;
  for (Group& group : state_->groups) {
    for (auto& accs : group.accs) {
      for (AggAcc& acc : accs) {
        if (ValueList* values = acc.held_values()) state_->guard.let_go(*values);
      }
    }
  }
}

[[gnu::always_inline]] inline bool RowGrouper::see_entities(const Row& row) {
  bool same = true;
  for (State::Source& source : state_->sources) {
    source.current = entity_id(bound(row, source.var, source.slot));
    // A variable seen for an earlier item holds the entity compared there.
    same = same && (source.repeats || source.current == source.last);
  }
  return same;
}

[[gnu::always_inline]] inline bool RowGrouper::entities_counted(const Row& row) {
  for (AggNode* node : state_->counted_vars) {
    const Binding* binding = bound(row, node->count_var->name, node->arg.var);
    if (binding == nullptr || !(binding->holds<Binding::Node>() || binding->holds<Binding::Edge>())) return false;
  }
  return true;
}

[[gnu::always_inline]] inline std::optional<NodeId> RowGrouper::source_node(std::size_t k) const {
  const EntityId& current = state_->sources[k].current;
  if (current.kind != 1) return std::nullopt;
  return NodeId{current.id};
}

// Inline, as find_group_by_keys: rows whose groups alternate (an expansion's
// far ends) look a group up on every row, and the calls cost as much as the lookup.
[[gnu::always_inline]] inline Result<std::size_t> RowGrouper::find_group(const Row& row) {
  State& s = *state_;
  const auto node = s.node_groups && s.node_groups->on() ? source_node(0) : std::nullopt;
  if (!node) return find_group_by_keys(row);
  if (const std::size_t* group = s.node_groups->find(*node)) {
    // A step per key, as each key's read counts one.
    if (auto go_on = s.guard.step(s.key_items.size()); !go_on) return std::unexpected(std::move(go_on.error()));
    return *group;
  }
  auto found = find_group_by_keys(row);
  if (found) s.node_groups->add(*node, *found);
  return found;
}

[[gnu::always_inline]] inline void RowGrouper::remember_entities(std::size_t group) {
  State& s = *state_;
  bool all = !s.sources.empty() || !s.keyed;
  for (State::Source& source : s.sources) {
    source.last = source.current;
    all = all && source.last;
  }
  s.last_group = all ? std::optional<std::size_t>(group) : std::nullopt;
  s.in_run = false;
  s.run_accs = nullptr;
}

void RowGrouper::start_run(const Row& row) {
  State& s = *state_;
  s.run_steps = s.groups.size() == s.groups.capacity() ? s.groups.size() + s.row_steps : s.row_steps;
  if (s.flat) s.run_accs = s.nums.data() + *s.last_group * s.fresh_nums.size();
  s.in_run = true;
  set_run_places(row);
}

void RowGrouper::set_run_places(const Row& row) {
  State& s = *state_;
  s.run_counted_set = false;
  if (s.counted_vars.empty()) return;
  // Each variable found by its own slot, which the rows before mostly left on these names.
  s.run_counted.clear();
  for (AggNode* node : s.counted_vars) {
    const auto it = row.find(node->count_var->name, node->arg.var);
    s.run_counted.push_back(it == row.end() ? State::kNowhere : it.index());
  }
  s.run_counted_set = row.find(s.counted_vars.front()->count_var->name, s.run_names) != row.end();
}

[[gnu::always_inline]] inline Result<void> RowGrouper::fold(std::size_t position, const Row& row) {
  State& s = *state_;
  if (s.flat) {
    // A group's accumulators are as many as a new group appends.
    NumAcc* accs = s.nums.data() + position * s.fresh_nums.size();
    for (const State::Fold& fold : s.folds) {
      if (auto folded = fold_one(s.props, s.eval, s.txn, *fold.node, *accs++, row, s.guard, s.scratch);
          !folded) {
        return folded;
      }
    }
    return {};
  }
  Group& group = s.groups[position];
  for (const State::Fold& fold : s.folds) {
    if (auto folded =
            fold_one(s.props, s.eval, s.txn, *fold.node, group.accs[fold.item][fold.aggregate], row, s.guard, s.scratch);
        !folded) {
      return folded;
    }
  }
  return {};
}

// A row of the run whose steps are counted: only counted when that is all
// it does to the group, else folded into the group's accumulators.
[[gnu::always_inline]] inline Result<void> RowGrouper::fold_run(const Row& row) {
  State& s = *state_;
  if (s.run_fold == State::RunFold::Count) [[likely]] {
    ++s.run_rows;
    return {};
  }
  if (s.run_fold == State::RunFold::Group) return fold(*s.last_group, row);
  if (s.run_fold == State::RunFold::CountEntities) {
    bool by_place = false;
    if (s.counted_in_run(row, by_place) || (!by_place && entities_counted(row))) {
      ++s.run_rows;
      return {};
    }
  }
  NumAcc* accs = s.run_accs;
  for (const State::Fold& fold : s.folds) {
    if (auto folded = fold_one(s.props, s.eval, s.txn, *fold.node, *accs++, row, s.guard, s.scratch); !folded) {
      return folded;
    }
  }
  return {};
}

// Rows of one group mostly come one after another: such a row, and any row
// without a grouping item, is folded here with no key looked at. Inline in
// add_all, which pulls most rows.
[[gnu::always_inline]] inline Result<void> RowGrouper::add_row(const Row& row) {
  State& s = *state_;
  // A run under way (only while the last row's group holds it) continues
  // with the least looked at: the steps, then a count or a fold.
  if (s.in_run && s.same_place_entities(row) && s.guard.step_unpolled(s.run_steps)) [[likely]] {
    return fold_run(row);
  }
  std::size_t position = 0;
  if (see_entities(row) && s.last_group) {
    // A run that goes on in a row on other names looks at that row's places.
    if (!s.in_run) [[unlikely]] {
      start_run(row);
    } else {
      set_run_places(row);
    }
    // The row's steps in one check when they neither poll nor fail.
    if (s.guard.step_unpolled(s.run_steps)) return fold_run(row);
    position = *s.last_group;
  } else if (s.keyed || s.groups.empty()) {
    return add_finding_group(row);
  }
  // The row's push, and a step per key, as each key's read counts one.
  if (auto go_on = s.guard.step_push(s.groups, s.row_steps); !go_on) {
    return std::unexpected(std::move(go_on.error()));
  }
  return fold(position, row);
}

Result<void> RowGrouper::add(const Row& row) { return add_row(row); }

Result<void> RowGrouper::add_counted_rows() {
  State& s = *state_;
  if (s.run_rows == 0) return {};
  const std::uint64_t rows = std::exchange(s.run_rows, 0);
  for (NumAcc* acc = s.run_accs; acc != s.run_accs + s.folds.size(); ++acc) {
    if (auto added = acc->count_rows(rows); !added) return added;
  }
  return {};
}

Result<void> RowGrouper::add_finding_group(const Row& row) {
  State& s = *state_;
  // Before the group is looked for: a new group may move the counts.
  if (s.run_rows != 0) {
    if (auto added = add_counted_rows(); !added) return added;
  }
  if (auto go_on = s.guard.step_push(s.groups); !go_on) return std::unexpected(std::move(go_on.error()));
  auto found = find_group(row);
  if (!found) return std::unexpected(std::move(found.error()));
  remember_entities(*found);
  return fold(*found, row);
}

[[gnu::always_inline]] inline Result<std::size_t> RowGrouper::find_group_by_keys(const Row& row) {
  State& s = *state_;
  s.memo_group.reset();
  s.memo_teach = false;
  const bool numbered = s.numbered;
  for (std::size_t k = 0; k < s.key_items.size(); ++k) {
    const std::size_t i = s.key_items[k];
    if (!s.sources.empty() && !s.memo) {
      State::Source& source = s.sources[k];
      if (source.last && source.current == source.last) {
        // The key read from this entity for the last row: the step its read counts.
        if (auto go_on = s.guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
        continue;
      }
    }
    s.key_is_stored[i] = false;
    s.key_in_raw = false;
    if (!numbered) {
      if (auto read = read_key(i, row); !read) return std::unexpected(std::move(read.error()));
      continue;
    }
    s.known[k] = nullptr;
    // A plain id and flag: an optional here trips g++'s maybe-uninitialized check.
    const std::optional<NodeId> source =
        !s.node_keys.empty() && s.node_keys[k].on() ? source_node(k) : std::nullopt;
    const bool by_node = source.has_value();
    const NodeId node = source.value_or(NodeId{});
    if (by_node) {
      if (const KnownKey* known = s.node_keys[k].find(node)) {
        if (auto go_on = s.guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
        s.numbers[k] = known->number;
        s.known[k] = known->key ? &*known->key : known->shared;
        continue;
      }
    }
    s.memo_number.reset();
    if (auto read = read_key(i, row); !read) return std::unexpected(std::move(read.error()));
    if (s.memo_number) {
      s.numbers[k] = *s.memo_number;
      s.known[k] = &*s.number_keys[k][s.numbers[k]];
    } else {
      s.numbers[k] = key_number(k);
      if (s.memo_teach && s.number_keys[k][s.numbers[k]]) {
        s.key_memos[i].add(std::move(s.memo_bytes), s.memo_hash, s.numbers[k], s.memo_weight);
      }
      s.memo_teach = false;
    }
    if (by_node && s.number_keys[k][s.numbers[k]]) {
      s.node_keys[k].add(node, KnownKey{s.numbers[k], std::nullopt, &*s.number_keys[k][s.numbers[k]]});
    } else if (by_node) {
      Binding key = s.key_is_stored[i] ? Binding{Binding::Stored{s.stored_keys[i]}} : *s.keys[i];
      s.node_keys[k].add(node, KnownKey{s.numbers[k], std::move(key)});
    }
  }
  std::optional<std::size_t> position = s.memo_group;
  s.missed = false;
  if (position) {
  } else if (s.keyed) {
    position = numbered     ? s.numbered_index.find(s.numbers, s.numbered_miss)
               : s.lone_key ? s.lone_index.find(s.lone_probe(), s.lone_miss)
                            : s.index.find(s.probe, s.miss);
    s.missed = !position;
  } else if (!s.groups.empty()) {
    position = 0;
  }
  if (!position) position = add_group();
  if (s.memo_teach) s.memo->add(std::move(s.memo_bytes), s.memo_hash, *position, s.memo_weight);
  return *position;
}

std::size_t RowGrouper::key_number(std::size_t k) {
  State& s = *state_;
  KeyNumbering& numbering = s.numbering[k];
  const std::size_t i = s.key_items[k];
  const HeldKeyIndex::Probe probe = s.item_probe(i);
  KeyNumbering::Miss miss;
  if (const auto number = numbering.find(probe, miss)) return *number;
  const bool shared = s.key_is_stored[i] && same_value_per_key(s.stored_keys[i]);
  s.number_keys[k].push_back(shared ? std::optional<Binding>(Binding{Binding::Stored{s.stored_keys[i]}}) : std::nullopt);
  return numbering.add_missed(probe, miss);
}

// A new group for the current row's keys, which keeps the row's key bindings.
std::size_t RowGrouper::add_group() {
  State& s = *state_;
  std::size_t position = 0;
  if (s.numbered) {
    position = s.missed ? s.numbered_index.add_missed(s.numbers, s.numbered_miss)
                        : s.numbered_index.find_or_add(s.numbers).first;
  } else if (s.lone_key) {
    position = s.missed ? s.lone_index.add_missed(s.lone_probe(), s.lone_miss)
                        : s.lone_index.find_or_add(s.lone_probe()).first;
  } else {
    position = s.missed ? s.index.add_missed(s.probe, s.miss) : s.index.find_or_add(s.probe).first;
  }
  bool in_index = false;
  if (s.lone_key) {
    if (position != s.groups.size()) projection_invariant_broken("a lone key's index numbers the groups");
    const std::size_t i = s.key_items.front();
    // The text stays where it was read, for the next row's read to reuse.
    in_index = s.key_is_stored[i] && (s.key_in_raw || s.stored_keys[i].is<std::string>());
    s.key_in_index.push_back(in_index ? 1 : 0);
  }
  // Keys held nowhere else get their cells now; close() gives the others
  // theirs at once, rather than growing the cells group by group.
  const std::size_t width = s.items.size();
  std::optional<Binding>* keys = nullptr;
  if (!in_index && !s.key_items.empty()) {
    s.group_keys.resize((s.groups.size() + 1) * width);
    keys = s.group_keys.data() + s.groups.size() * width;
  }
  for (std::size_t k = 0; k < s.key_items.size() && !in_index; ++k) {
    const std::size_t i = s.key_items[k];
    if (s.known[k] != nullptr) {
      keys[i] = *s.known[k];
      continue;
    }
    if (s.key_is_stored[i]) {
      s.keys[i] = Binding{Binding::Stored{std::move(s.stored_keys[i])}};
      s.key_is_stored[i] = false;  // keys[i] holds it now, for a row that keeps it
    }
    keys[i] = s.keys[i];
  }
  if (s.flat) {
    s.groups.emplace_back();
    s.nums.insert(s.nums.end(), s.fresh_nums.begin(), s.fresh_nums.end());
  } else {
    s.groups.push_back(Group{fresh_accumulators(s.plans)});
  }
  return position;
}

// Whether group g's key of `item` is a text held in the lone key's index alone.
bool RowGrouper::key_in_index(std::size_t group, std::size_t item) const {
  const State& s = *state_;
  return group < s.key_in_index.size() && s.key_in_index[group] && item == s.key_items.front();
}

// Group g's key binding, made from the index's text when it is held there.
std::optional<Binding>& RowGrouper::held_key(std::size_t group, std::size_t item) const {
  State& s = *state_;
  std::optional<Binding>& key = s.group_keys[group * s.items.size() + item];
  if (!key && key_in_index(group, item)) {
    const auto text = s.lone_index.text(group);
    if (!text) projection_invariant_broken("a group's key held in the index is a text");
    key = Binding{Binding::Stored{PropertyValue(std::string(*text))}};
    s.key_in_index[group] = 0;
  }
  return key;
}

void RowGrouper::scanning(std::string_view var) {
  State& s = *state_;
  if (!s.flat || s.key_items.size() > 1) return;
  if (s.key_items.size() == 1) {
    PropSlot& key = s.plans[s.key_items.front()].key;
    if (!s.memo || key.access == nullptr || key.access->var != var) return;
    s.scan_key = &key.key;
  }
  std::vector<State::ScanArg> args;
  for (const State::Fold& fold : s.folds) {
    AggNode& node = s.plans[fold.item].aggregates[fold.aggregate];
    if (node.kind == AggNode::Kind::CountStar) {
      args.push_back({nullptr});
      continue;
    }
    if (node.kind == AggNode::Kind::Percentile || node.arg.access == nullptr || node.arg.access->var != var) {
      s.scan_key = nullptr;
      return;
    }
    args.push_back({&node.arg.key});
  }
  s.scan_args = std::move(args);
  s.scan_shape = true;
}

// Whether every key id the scan's rows read is known and in the catalog.
bool RowGrouper::scan_ready() {
  State& s = *state_;
  if (s.scan_ids_known) return true;
  const auto known = [](const KeyIdSlot* slot) { return slot == nullptr || (slot->known && slot->id); };
  if (!known(s.scan_key) || !std::ranges::all_of(s.scan_args, [&](const State::ScanArg& a) { return known(a.slot); })) {
    return false;
  }
  if (s.scan_key != nullptr) s.scan_key_id = *s.scan_key->id;
  for (State::ScanArg& arg : s.scan_args) {
    if (arg.slot != nullptr) arg.id = *arg.slot->id;
  }
  s.scan_ids_known = true;
  return true;
}

Result<void> RowGrouper::add_scanned(NodeId node, const Row& row, const lumora_graph::NodePropReader& walk) {
  State& s = *state_;
  if (!s.scan_shape || !s.props.node_raw_reads_ready(s.txn) || (!s.scan_ids_known && !scan_ready())) return add(row);
  std::size_t position = 0;
  std::uint64_t key_weight = 0;
  if (s.scan_key != nullptr) {
    // Only a key the memo knows is folded here. Any other row goes to add(),
    // which reads the key again after the row's steps, so a failure of the
    // read comes where it comes there.
    if (!s.memo->on()) return add(row);
    lumora_graph::ByteSpan raw;
    // Most rows find the key in the record the walk stands on, with no
    // result made; any other answer is the read's own.
    if (!walk.standing_raw(node, s.scan_key_id, raw, s.scan_key_at)) {
      auto found = s.props.read_node_raw(node, s.scan_key_id, raw, s.scan_key_at);
      if (!found || *found != RawProp::Found) return add(row);
    }
    if (!RawKeyMemo::may_hold(raw.size())) return add(row);
    const RawKeyMemo::Entry* seen = s.memo->find(raw, RawKeyMemo::hash(raw));
    if (seen == nullptr) return add(row);
    position = seen->group;
    key_weight = seen->weight;
  } else if (s.groups.empty()) {
    return add(row);
  }
  // The steps add() and read_stored_key count before the aggregates.
  if (auto go_on = s.guard.step_push(s.groups); !go_on) return std::unexpected(std::move(go_on.error()));
  if (s.scan_key != nullptr) {
    if (auto go_on = s.guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    if (key_weight > 0) {
      if (auto go_on = s.guard.step(key_weight); !go_on) return std::unexpected(std::move(go_on.error()));
    }
  }
  NumAcc* acc = s.nums.data() + position * s.folds.size();
  for (State::ScanArg& arg : s.scan_args) {
    NumAcc& into = *acc++;
    if (arg.slot == nullptr) {
      if (auto folded = into.fold_count_row(); !folded) return folded;
      continue;
    }
    // As fold_row folds a property of the row's node.
    if (auto go_on = s.guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    lumora_graph::ByteSpan raw;
    if (!walk.standing_raw(node, arg.id, raw, arg.at)) {
      auto found = s.props.read_node_raw(node, arg.id, raw, arg.at);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found != RawProp::Found) continue;
    }
    if (auto folded = fold_found_raw(into, raw, s.guard, s.scratch); !folded) return folded;
  }
  return {};
}

// Item i's key read into the probe, and into keys[i] or held as stored.
Result<void> RowGrouper::read_key(std::size_t i, const Row& row) {
  State& s = *state_;
  if (auto read = read_stored_key(i, row); !read) {
    return std::unexpected(std::move(read.error()));
  } else if (*read) {
    return {};
  }
  const E::Var* var = s.key_vars[i];
  // A variable's binding as item_binding gives it, found by its place in the row.
  if (const Binding* held = var != nullptr ? bound(row, var->name, s.key_var_slots[i]) : nullptr) {
    s.keys[i] = *held;
  } else {
    auto binding = s.eval.item_binding(s.txn, s.items[i].expr, row, s.guard);
    if (!binding) return std::unexpected(std::move(binding.error()));
    s.keys[i] = std::move(*binding);
  }
  if (auto set = set_binding_probe(s.probe[i], *s.keys[i]); !set) return set;
  s.probe_held[i] = true;
  return {};
}

// Item i's key when it is a scalar property of an entity, read as
// item_binding reads it but kept as stored: the binding is made only for a
// new group. False: the item is not such a read (nothing was stepped).
Result<bool> RowGrouper::read_stored_key(std::size_t i, const Row& row) {
  State& s = *state_;
  PropSlot& slot = s.plans[i].key;
  if (slot.access == nullptr) return false;
  const Binding* entity = entity_of(row, slot.access->var, slot.var);
  if (entity == nullptr) return false;
  PropertyValue& value = s.stored_keys[i];
  if (auto go_on = s.guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
  Result<bool> present = false;
  RawKeyMemo* memo = s.memo ? &*s.memo : s.numbered_bytes ? &s.key_memos[i] : nullptr;
  if (memo != nullptr) {
    lumora_graph::ByteSpan raw;
    auto found = s.props.binding_prop_raw(s.txn, *slot.access, *entity, slot.key, raw);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == RawProp::Found && memo->on() && RawKeyMemo::may_hold(raw.size())) {
      const std::uint64_t hash = RawKeyMemo::hash(raw);
      if (const RawKeyMemo::Entry* seen = memo->find(raw, hash)) {
        // The steps the read below would count.
        if (seen->weight > 0) {
          if (auto go_on = s.guard.step(seen->weight); !go_on) return std::unexpected(std::move(go_on.error()));
        }
        (s.memo ? s.memo_group : s.memo_number) = seen->group;
        return true;
      }
      if (memo->wants(raw.size())) {
        s.memo_teach = true;
        s.memo_bytes.assign(lumora_base::as_string_view(raw));
        s.memo_hash = hash;
      }
    }
    if (std::string_view text; s.lone_key && *found == RawProp::Found && lumora_graph::encode::raw_text(raw, text)) {
      // The text decode_value_into would copy, weighed as copy_weight weighs it.
      const std::uint64_t weight = text.size() / kCopyBytesPerStep;
      if (weight > 0) {
        if (auto go_on = s.guard.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
      }
      if (s.memo_teach) s.memo_weight = weight;
      s.key_in_raw = true;
      s.raw_key = text;
      s.probe_held[i] = false;
      s.key_is_stored[i] = true;
      return true;
    }
    // The read just made, decoded as read_stepped_prop would read it again.
    present = s.props.prop_into_from_raw(std::move(found), raw, s.txn, *slot.access, *entity, value);
    if (present && *present) {
      if (const std::uint64_t weight = copy_weight(value); weight > 0) {
        if (auto go_on = s.guard.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
      }
    }
  } else {
    present = read_stepped_prop(s.props, s.txn, slot, *entity, value, s.guard);
  }
  if (!present) return std::unexpected(std::move(present.error()));
  if (s.memo_teach) s.memo_weight = *present ? copy_weight(value) : 0;
  if (!*present) {
    s.keys[i] = Binding::null();
  } else if (const auto tag = value.tag(); tag == PropertyValue::Tag::List || tag == PropertyValue::Tag::Map) {
    // Stored lists and maps become list and map bindings, as item_binding makes them.
    s.keys[i] = value_to_item_binding(property_value_to_value(std::move(value)));
  } else {
    s.probe_held[i] = !s.text_probes || !value.is<std::string>();
    if (s.probe_held[i]) set_probe_key(s.probe[i], value);
    s.key_is_stored[i] = true;
    return true;
  }
  auto hash = binding_hash_key(*s.keys[i]);
  if (!hash) return std::unexpected(std::move(hash.error()));
  s.probe[i] = std::move(*hash);
  s.probe_held[i] = true;
  return true;
}

Result<void> RowGrouper::add_all(RowStream& rows) {
  std::optional<QueryError> failed;
  while (const Row* row = rows.lend(failed)) {
    if (auto added = add_row(*row); !added) return added;
  }
  if (failed) return std::unexpected(std::move(*failed));
  return add_counted_rows();
}

std::size_t RowGrouper::close() {
  State& s = *state_;
  if (s.run_rows != 0) projection_invariant_broken("the rows only counted are added before the groups are closed");
  if (s.groups.empty() && s.key_items.empty()) s.groups.push_back(Group{fresh_accumulators(s.plans)});
  s.group_keys.resize(s.groups.size() * s.items.size());
  return s.groups.size();
}

bool RowGrouper::aggregating(std::size_t item) const { return state_->plans[item].aggregating; }

const Binding& RowGrouper::key(std::size_t group, std::size_t item) const {
  const std::optional<Binding>& key = held_key(group, item);
  if (!key) projection_invariant_broken("a grouping item always has its key");
  return *key;
}

bool RowGrouper::stored_key(std::size_t group, std::size_t item) const {
  return key_in_index(group, item) || key(group, item).holds<Binding::Stored>();
}

Binding RowGrouper::take_key(std::size_t group, std::size_t item) {
  std::optional<Binding>& key = held_key(group, item);
  if (!key) projection_invariant_broken("a grouping item's key is taken once");
  Binding out = std::move(*key);
  key.reset();
  return out;
}

void RowGrouper::unflatten(std::size_t group) {
  State& s = *state_;
  Group& held = s.groups[group];
  if (!s.flat || !held.accs.empty()) return;  // not flat, or the one group of identities
  held.accs.resize(s.items.size());
  const NumAcc* nums = s.nums.data() + group * s.folds.size();
  for (const State::Fold& fold : s.folds) held.accs[fold.item].push_back(nums++->general());
}

Result<Binding> RowGrouper::aggregate(std::size_t group, std::size_t item) {
  State& s = *state_;
  Group& held = s.groups[group];
  if (s.bare[item]) {
    // A count, sum or avg is a scalar or null: its binding holds it in place.
    if (auto number = held_number(group, item)) return Binding{Binding::Stored{std::move(*number)}};
    return value_to_item_binding(std::move(held.accs[item].front()).finish());
  }
  unflatten(group);
  if (s.lone_key) held_key(group, s.key_items.front());
  ProjectedRow env;
  const auto keys = std::span<const std::optional<Binding>>(s.group_keys).subspan(group * s.items.size(), s.items.size());
  auto rewritten = rewrite_composed_item(s.nodes, s.txn, s.items[item].expr, s.items, keys, held.accs[item], env);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  auto value = eval_projected_expr(s.statement, s.nodes, s.txn, *rewritten, env);
  if (!value) return std::unexpected(std::move(value.error()));
  return value_to_item_binding(*value);
}

const NumAcc* RowGrouper::held_acc(std::size_t group, std::size_t item) const {
  const State& s = *state_;
  if (!s.bare[item] || !s.flat || !s.groups[group].accs.empty()) return nullptr;
  return &s.nums[group * s.folds.size() + s.first_fold[item]];
}

std::optional<PropertyValue> RowGrouper::held_number(std::size_t group, std::size_t item) const {
  const NumAcc* acc = held_acc(group, item);
  if (acc == nullptr) return std::nullopt;
  return acc->finish_stored();
}

std::optional<ScalarView> RowGrouper::held_view(std::size_t group, std::size_t item) const {
  const NumAcc* acc = held_acc(group, item);
  if (acc == nullptr) return std::nullopt;
  return acc->finish_view();
}

Result<std::vector<std::vector<Binding>>> RowGrouper::finish() && {
  State& s = *state_;
  if (auto added = add_counted_rows(); !added) return std::unexpected(std::move(added.error()));
  const std::size_t n = s.items.size();
  const std::size_t groups = close();
  std::vector<std::vector<Binding>> out;
  out.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    // Every aggregate before the keys it may read are taken.
    std::vector<std::optional<Binding>> computed(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!s.plans[i].aggregating) continue;
      auto value = aggregate(g, i);
      if (!value) return std::unexpected(std::move(value.error()));
      computed[i] = std::move(*value);
    }
    std::vector<Binding> row;
    row.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row.push_back(s.plans[i].aggregating ? std::move(*computed[i]) : take_key(g, i));
    out.push_back(std::move(row));
  }
  return out;
}

Result<std::vector<std::vector<Binding>>> resolve_grouped_rows(StatementParts parts, TxnRef txn,
                                                               std::span<const ast::ReturnItem> items,
                                                               std::span<const Row> rows, bool by_stored_bytes,
                                                               ExecutionGuard& guard) {
  RowGrouper grouper(parts, txn, items, guard, rows.size(), by_stored_bytes);
  for (const Row& row : rows) {
    if (auto added = grouper.add(row); !added) return std::unexpected(std::move(added.error()));
  }
  return std::move(grouper).finish();
}

}  // namespace lumora_query::exec
