#include "exec/project/projection_order.h"

#include <set>
#include <utility>

#include "check/mentions.h"
#include "check/projection.h"
#include "exec/project/group_key.h"
#include "exec/project/grouping.h"
#include "exec/project/projected_eval.h"
#include "exec/read/scans.h"
#include "plan/physical.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;
using Names = std::set<std::string, std::less<>>;

// Where one ORDER BY entry takes its key from: a position among the values
// the routine already has, or none (the key is evaluated).
using KeySource = std::optional<std::size_t>;

// The first item whose expression is the entry's.
KeySource repeated_item(const E& entry, std::span<const ast::ReturnItem> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].expr == entry) return i;
  }
  return std::nullopt;
}

// The variables the evaluated entries name: the only ones worth converting.
Names evaluated_names(const ast::OrderBy& order_by, std::span<const KeySource> sources) {
  check::Mentions mentions;
  for (std::size_t e = 0; e < order_by.size(); ++e) {
    if (!sources[e]) check::collect_mentions(order_by[e].first, mentions);
  }
  return std::move(mentions.names);
}

Result<std::vector<ResultRow>> group_values(NodeReads& nodes, TxnRef txn,
                                            Result<std::vector<std::vector<Binding>>> groups) {
  if (!groups) return std::unexpected(std::move(groups.error()));
  std::vector<ResultRow> out;
  out.reserve(groups->size());
  for (const auto& group : *groups) {
    auto row = binding_values(nodes, txn, group);
    if (!row) return std::unexpected(std::move(row.error()));
    out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace

std::vector<std::string> output_names(std::span<const ast::ReturnItem> items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) names.push_back(check::item_output_name(i, items[i]));
  return names;
}

Result<std::vector<HashKey>> distinct_key(const Row& row, std::span<const std::string> names, WorkMeter& meter) {
  if (auto go_on = meter.step(); !go_on) return std::unexpected(std::move(go_on.error()));
  std::vector<HashKey> key;
  key.reserve(names.size());
  for (const std::string& name : names) {
    const auto it = row.find(name);
    if (it == row.end()) {
      projection_invariant_broken(fmt::format("DISTINCT row missing its own projected column '{}'", name));
    }
    auto k = binding_hash_key(it->second);
    if (!k) return std::unexpected(std::move(k.error()));
    key.push_back(std::move(*k));
  }
  return key;
}

Result<void> validate_aggregating_items(std::span<const ast::ReturnItem> items) {
  for (const auto& item : items) {
    if (!check::contains_aggregate(item.expr)) continue;
    if (auto valid = check::validate_composed_expr(item.expr, items); !valid) return valid;
  }
  return {};
}

Result<ResultRow> binding_values(NodeReads& nodes, TxnRef txn, std::span<const Binding> bindings) {
  ResultRow row;
  row.reserve(bindings.size());
  for (const Binding& binding : bindings) {
    auto value = nodes.binding_to_value(txn, binding);
    if (!value) return std::unexpected(std::move(value.error()));
    row.push_back(std::move(*value));
  }
  return row;
}

namespace {

// Where an ordered projection's keys come from. A key that repeats an item,
// or is the bare name of one, is that item's value; the others are evaluated
// on the row the items were made from, where an item's name hides a
// variable: `named` are the items whose bindings must be laid over it (those
// not just the variable of their own name).
struct KeyPlan {
  KeyPlan(std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by) : names(output_names(items)) {
    for (const auto& [expr, dir] : order_by) {
      KeySource source = repeated_item(expr, items);
      if (const auto* var = expr.as<E::Var>(); !source && var != nullptr) source = named_item(var->name);
      sources.push_back(source);
    }
    for (const std::string& name : evaluated_names(order_by, sources)) {
      const KeySource item = named_item(name);
      const auto* var = item ? items[*item].expr.as<E::Var>() : nullptr;
      if (item && (var == nullptr || var->name != name)) named.push_back(*item);
    }
  }

  bool any_evaluated() const { return std::ranges::any_of(sources, [](const KeySource& s) { return !s; }); }

  // The item whose output name is `name`; of two, the later.
  KeySource named_item(std::string_view name) const {
    for (std::size_t i = names.size(); i-- > 0;) {
      if (names[i] == name) return i;
    }
    return std::nullopt;
  }

  std::vector<std::string> names;   // the items' output names
  std::vector<KeySource> sources;   // per ORDER BY entry: the item it takes, if any
  std::vector<std::size_t> named;
};

}  // namespace

namespace {

// Where one key or item that reads a property found it on the last row;
// for one that runs patterns per row, where each found its kept plan.
struct PropRead {
  KeyIdSlot key;
  NameSlot var;
  std::optional<HeldConstants> held;  // made at the first row the expression is evaluated on
};

// The memory of `expr`'s pattern sites kept in `read`; null when it runs none.
HeldConstants* sites_of(const E& expr, PropRead& read) {
  if (!read.held) read.held.emplace(expr);
  return read.held->has_sites() ? &*read.held : nullptr;
}

// eval_return_expr of `expr` on `row`, the same value and steps; a property
// of a node or relationship is read raw (through the open node reader in a
// read transaction), its key id kept in `read`, as the streamed RETURN does.
Result<Value> eval_read(ExprEval& eval, PropReads& props, TxnRef txn, const E& expr, const Row& row, PropRead& read,
                        ExecutionGuard& guard) {
  const auto* prop = expr.as<E::Prop>();
  const auto it = prop != nullptr ? row.find(prop->access.var, read.var) : row.end();
  const Binding* entity = it != row.end() ? &it->second : nullptr;
  if (entity == nullptr || !(entity->holds<Binding::Node>() || entity->holds<Binding::Edge>())) {
    return eval.eval_return_expr(txn, expr, row, guard, sites_of(expr, read));
  }
  if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
  PropertyValue stored;
  lumora_graph::ByteSpan raw;
  auto found = props.binding_prop_raw(txn, prop->access, *entity, read.key, raw);
  auto present = props.prop_into_from_raw(std::move(found), raw, txn, prop->access, *entity, stored);
  if (!present) return std::unexpected(std::move(present.error()));
  if (!*present) return Value();
  if (const std::uint64_t weight = copy_weight(stored); weight > 0) {
    if (auto go_on = guard.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
  }
  const auto tag = stored.tag();
  if (tag == PropertyValue::Tag::Null || tag == PropertyValue::Tag::List) return property_value_to_value(std::move(stored));
  return Value(std::move(stored));
}

// The view of a stored integer, float, boolean, text or temporal value
// (a date-time in a named zone aside) from its encoded bytes, as view_of
// gives it for the decoded value but with no value behind it; false for any
// other value, which is compared decoded.
bool raw_scalar_view(lumora_graph::ByteSpan raw, ScalarView& out) {
  namespace encode = lumora_graph::encode;
  using Tag = PropertyValue::Tag;
  if (raw.empty()) return false;
  out.tag = static_cast<Tag>(std::to_integer<std::uint8_t>(raw[0]));
  switch (out.tag) {
    case Tag::Int: return encode::raw_int(raw, out.i);
    case Tag::Float: return encode::raw_float(raw, out.f);
    case Tag::Bool: return encode::raw_bool(raw, out.b);
    case Tag::String: return encode::raw_text(raw, out.s);
    case Tag::Date:
    case Tag::LocalTime:
    case Tag::Time:
    case Tag::LocalDateTime:
    case Tag::DateTime: return encode::raw_temporal(raw, out.i, out.n);
    default: return false;
  }
}

// compare_raw of a date or a local time against a bound of its kind: both
// ordered by their integer alone (the other part is 0 for these kinds). Out
// of line, so that the integer's comparison stays small where it is inlined.
[[gnu::noinline]] bool compare_raw_temporal(lumora_graph::ByteSpan raw, const ScalarView& bound,
                                            std::weak_ordering& order) {
  std::int64_t whole = 0;
  std::int32_t part = 0;
  if (!lumora_graph::encode::raw_temporal(raw, whole, part)) return false;
  order = whole <=> bound.i;
  return true;
}

// compare_raw of the kinds it does not compare in the bytes: through a
// view. Out of line, so that the common kinds' comparison stays small.
[[gnu::noinline]] bool compare_raw_view(lumora_graph::ByteSpan raw, const ScalarView& bound,
                                        std::weak_ordering& order) {
  ScalarView view;
  if (!raw_scalar_view(raw, view)) return false;
  order = compare_key_views(view, bound);
  return true;
}

// `raw` (a stored value's bytes) against `bound` into `order`, as
// compare_key_views orders their views; false where the bytes have no view.
// An integer, a date, a local time or a text against a bound of its own
// kind is compared in the bytes with no view made: the many rows a top-k
// refuses on their first key pay for nothing more. Out parameters, as the
// raw reads take them.
[[gnu::always_inline]] inline bool compare_raw(lumora_graph::ByteSpan raw, const ScalarView& bound,
                                               std::weak_ordering& order) {
  namespace encode = lumora_graph::encode;
  using Tag = PropertyValue::Tag;
  const Tag tag = raw.empty() ? Tag::Null : static_cast<Tag>(std::to_integer<std::uint8_t>(raw[0]));
  if (tag == bound.tag && tag == Tag::Int) {
    std::int64_t i = 0;
    if (!encode::raw_int(raw, i)) return false;
    order = i <=> bound.i;
    return true;
  }
  if (tag == bound.tag && (tag == Tag::Date || tag == Tag::LocalTime)) return compare_raw_temporal(raw, bound, order);
  if (tag == bound.tag && tag == Tag::String) {
    std::string_view s;
    if (!encode::raw_text(raw, s)) return false;
    order = compare_text(s, bound.s);
    return true;
  }
  return compare_raw_view(raw, bound, order);
}

// Where a row's keys come against a bound: before it, after it, equal to
// it (Tied, on one key), or not known without making them; Failed when a
// read failed (the error is kept aside, see ReturnOrder::failure).
enum class KeyRank : std::uint8_t { Before, After, Tied, Unknown, Failed };

// A working row held for ordering, with the bindings of the items a key
// reads by their names (see ReturnOrder).
struct HeldRow {
  Row row;
  std::vector<Binding> named;
};

// How an ordered RETURN takes its keys from a working row (see KeyPlan):
// an item a key is, is evaluated once and becomes that key; the named items'
// bindings are laid over a copy of the row.
class ReturnOrder {
 public:
  ReturnOrder(ExprEval& eval, ReadCaches& reads, TxnRef txn, std::span<const ast::ReturnItem> items,
              const ast::OrderBy& order_by, ExecutionGuard& guard)
      : eval_(eval),
        nodes_(reads.nodes()),
        props_(reads.props()),
        txn_(txn),
        items_(items),
        order_by_(order_by),
        guard_(guard),
        plan_(items, order_by),
        item_reads_(items.size()),
        key_reads_(order_by.size()) {
    for (const KeySource& source : sources_) evaluated_at_.push_back(source ? 0 : evaluated_width_++);
    for (std::size_t e = 0; e < order_by.size(); ++e) raw_keys_.push_back(raw_key(e));
  }

  // Row `row`'s keys into `keys`, one per ORDER BY entry; the bindings of
  // the named items go to `named`.
  Result<void> keys(const Row& row, SortKeys& keys, std::vector<Binding>& named) {
    bool any_evaluated = false;
    for (std::size_t e = 0; e < order_by_.size(); ++e) {
      if (!sources_[e]) {
        any_evaluated = true;
        continue;
      }
      const auto first = std::ranges::find(sources_, sources_[e]) - sources_.begin();
      if (static_cast<std::size_t>(first) < e) {
        keys[e] = keys[static_cast<std::size_t>(first)];
        continue;
      }
      auto value = eval_read(eval_, props_, txn_, items_[*sources_[e]].expr, row, item_reads_[*sources_[e]], guard_);
      if (!value) return std::unexpected(std::move(value.error()));
      keys[e] = std::move(*value);
    }
    if (!any_evaluated) return {};
    if (auto bound = named_bindings(row, named); !bound) return bound;
    return evaluated_keys(row, named, [&keys](std::size_t e, Value key) { keys[e] = std::move(key); });
  }

  // Where `row` comes against `worst` (the views of the keys of the worst
  // row a top-k keeps, worst_views), found with no value made: its keys are
  // compared one by one in their stored bytes until one differs. Unknown as
  // soon as a key is not a node's stored number, boolean or text read raw,
  // or the worst key has no view: the row's keys are then made and compared
  // in full. `scanned`, when given, is the node a label scan bound to its
  // variable in `row` (see scanning).
  //
  // The first key alone decides for most rows: it is ranked inline, the
  // later keys only on a tie, out of line. A plain value, not a Result, so
  // that the many rows refused carry no error through the stack; Failed
  // leaves the error to failure().
  [[gnu::always_inline]] KeyRank rank_against(const Row& row, const NodeId* scanned,
                                              std::span<const std::optional<ScalarView>> worst,
                                              std::span<const ast::SortDir> dirs) {
    if (worst.empty() || !props_.node_raw_reads_ready(txn_)) return KeyRank::Unknown;
    const KeyRank first = rank_key(row, scanned, 0, worst.front(), dirs.front());
    if (first == KeyRank::Tied) [[unlikely]] return rank_later(row, scanned, worst, dirs);
    return first;
  }

  // What rank_against looks up to rank the first key, fixed while the worst
  // kept row stays: found once per worst row instead of on every row.
  struct FirstKey {
    const ast::PropAccess* access;
    PropRead* read;
    bool scanned;
    std::uint32_t key_id;
    ScalarView bound;
    ast::SortDir dir;
  };

  // The first key's lookups against `worst` (see worst_views); none where
  // rank_key would give Unknown before its step on every row.
  std::optional<FirstKey> first_key(std::span<const std::optional<ScalarView>> worst,
                                    std::span<const ast::SortDir> dirs) const {
    if (worst.empty() || dirs.empty() || raw_keys_.empty() || !worst.front()) return std::nullopt;
    const RawKey& key = raw_keys_.front();
    if (key.access == nullptr || !key.read->key.known || !key.read->key.id) return std::nullopt;
    return FirstKey{key.access, key.read, key.scanned, *key.read->key.id, *worst.front(), dirs.front()};
  }

  // rank_against with the first key's lookups made already: the same rank,
  // steps and reads. `walk`, when given, is the open reader a label scan
  // walks (see fold_label_scan), read through directly.
  [[gnu::always_inline]] KeyRank rank_against(const Row& row, const NodeId* scanned,
                                              lumora_graph::NodePropReader* walk, const FirstKey& first,
                                              const std::vector<std::optional<ScalarView>>& worst,
                                              std::span<const ast::SortDir> dirs) {
    // `worst` whole, not a span: its size is worked out only for a tie.
    if (walk == nullptr && !props_.node_raw_reads_ready(txn_)) return KeyRank::Unknown;
    const KeyRank rank = rank_read(row, scanned, walk, first.access, *first.read, first.scanned, first.key_id,
                                   first.bound, first.dir);
    if (rank == KeyRank::Tied) [[unlikely]] return rank_later(row, scanned, worst, dirs);
    return rank;
  }

  // Whether the node a label scan's walk stands on is refused on the first
  // key alone, as rank_against would rank it After: its key read in the
  // record the walk met, the scanned variable's property of a kind
  // compare_raw reads. Then the row's `steps` and the key's read are taken,
  // true only when none of them polls. False for anything else (a tie, a
  // missing property, a damaged record), with nothing counted: the row is
  // then offered as usual and reads the node again.
  [[gnu::always_inline]] bool refused(NodeId node, const lumora_graph::NodePropReader& walk, const FirstKey& first,
                                      std::uint64_t steps) {
    lumora_graph::ByteSpan raw;
    if (!first.scanned || !walk.standing_raw(node, first.key_id, raw, first.read->key.at)) return false;
    if (!after_bound(raw, first)) return false;
    return guard_.step_unpolled(steps + 1);
  }

  // Whether `raw` comes after the first key's bound under its direction, as
  // compare_raw orders it; false for a tie, left to the later keys, and
  // where compare_raw has no answer. A stored integer against an integer
  // bound, the most common key, is compared with no ordering made.
  [[gnu::always_inline]] static bool after_bound(lumora_graph::ByteSpan raw, const FirstKey& first) {
    const bool descending = first.dir == ast::SortDir::Desc;
    if (first.bound.tag == PropertyValue::Tag::Int) {
      std::int64_t i = 0;
      // Any other kind of value is left to compare_raw, which orders it against the integer.
      if (lumora_graph::encode::raw_int(raw, i)) return descending ? i < first.bound.i : i > first.bound.i;
    }
    std::weak_ordering c = std::weak_ordering::equivalent;
    if (!compare_raw(raw, first.bound, c)) return false;
    return descending ? c < 0 : c > 0;
  }

  // The error of the read that made rank_against Failed.
  QueryError failure() {
    if (!failed_) projection_invariant_broken("a top-k ranking failed without an error");
    return std::move(*std::exchange(failed_, std::nullopt));
  }

  // Rows come from a label scan binding `var`: rank_against takes a key of
  // it from the node the scan hands over instead of looking in the row.
  void scanning(std::string_view var) {
    for (RawKey& key : raw_keys_) key.scanned = key.access != nullptr && key.access->var == var;
  }

  // The views rank_against compares with, of the keys `worst`; they stay
  // valid while the keys stay in place (the top-k's next add moves them).
  static void worst_views(const SortKeys& worst, std::vector<std::optional<ScalarView>>& views) {
    views.clear();
    for (const Value& key : worst) views.push_back(sort_key_view(key));
  }

  // The bindings of the named items on `row`, into `named`.
  Result<void> named_bindings(const Row& row, std::vector<Binding>& named) {
    for (const std::size_t item : named_) {
      auto binding = eval_.item_binding(txn_, items_[item].expr, row, guard_);
      if (!binding) return std::unexpected(std::move(binding.error()));
      named.push_back(std::move(*binding));
    }
    return {};
  }

  // The keys that are no item, each given to `put` with its entry, evaluated
  // on `row` with the named items' bindings laid over it.
  template <class Put>
  Result<void> evaluated_keys(const Row& row, std::span<const Binding> named, const Put& put) {
    std::optional<Row> scope;
    if (!named_.empty()) {
      scope = row;
      for (std::size_t n = 0; n < named_.size() && n < named.size(); ++n) scope->insert_or_assign(names_[named_[n]], named[n]);
    }
    for (std::size_t e = 0; e < order_by_.size(); ++e) {
      if (sources_[e]) continue;
      auto value = eval_read(eval_, props_, txn_, order_by_[e].first, scope ? *scope : row, key_reads_[e], guard_);
      if (!value) return std::unexpected(std::move(value.error()));
      put(e, std::move(*value));
    }
    return {};
  }

  // Pulls every row of `rows` and projects its items (project_row), then
  // hands take(row, named, projected) the working row, its named items'
  // bindings and the projected row; the first failure stops.
  template <class Take>
  Result<void> each_projected(RowStream& rows, const Take& take) {
    std::vector<Binding> named;
    // The rows are only read: each is lent, not copied out of its stream.
    std::optional<QueryError> failed;
    while (const Row* item = rows.lend(failed)) {
      if (auto go_on = guard_.step(); !go_on) return go_on;
      named.clear();
      if (auto bound = named_bindings(*item, named); !bound) return bound;
      auto row = project_row(*item, named);
      if (!row) return std::unexpected(std::move(row.error()));
      if (auto taken = take(*item, std::span<const Binding>(named), *row); !taken) return taken;
    }
    if (failed) return std::unexpected(std::move(*failed));
    return {};
  }

  // Every item of `row`: a named item's value from its binding in `named`.
  Result<ResultRow> project_row(const Row& row, std::span<const Binding> named) {
    ResultRow out;
    out.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto n = std::ranges::find(named_, i);
      auto value = n != named_.end() ? nodes_.binding_to_value(txn_, named[static_cast<std::size_t>(n - named_.begin())])
                                     : eval_read(eval_, props_, txn_, items_[i].expr, row, item_reads_[i], guard_);
      if (!value) return std::unexpected(std::move(value.error()));
      out.push_back(std::move(*value));
    }
    return out;
  }

  // Entry `e`'s key for a result row made by project_row: its item's column,
  // else its place among the row's `evaluated` keys.
  const Value* key_of(const ResultRow& row, const Value* evaluated, std::size_t e) const {
    if (!sources_[e]) return evaluated + evaluated_at_[e];
    return *sources_[e] < row.size() ? &row[*sources_[e]] : nullptr;
  }

  // How many keys are no item.
  std::size_t evaluated_width() const { return evaluated_width_; }

  // Entry `e`'s column in a row of the items followed by the keys that are
  // no item.
  std::size_t key_column(std::size_t e) const { return sources_[e] ? *sources_[e] : items_.size() + evaluated_at_[e]; }

  // The result row of a kept row: an item a key holds is taken from it, an
  // item bound for the keys is converted, the others are evaluated.
  Result<ResultRow> project(KeyedRow<HeldRow>& kept) {
    ResultRow out;
    out.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (const auto e = std::ranges::find(sources_, KeySource(i)); e != sources_.end()) {
        out.push_back(std::move(kept.keys[static_cast<std::size_t>(e - sources_.begin())]));
        continue;
      }
      const auto n = std::ranges::find(named_, i);
      auto value = n != named_.end()
                       ? nodes_.binding_to_value(txn_, kept.row.named[static_cast<std::size_t>(n - named_.begin())])
                       : eval_read(eval_, props_, txn_, items_[i].expr, kept.row.row, item_reads_[i], guard_);
      if (!value) return std::unexpected(std::move(value.error()));
      out.push_back(std::move(*value));
    }
    return out;
  }

  const std::vector<std::string>& names() const { return plan_.names; }

 private:
  // Where entry `e`'s key is read raw from a row: a property of one of the
  // row's own variables. Fixed by the plan, so it is found once rather than
  // on every row rank_against tries.
  struct RawKey {
    const ast::PropAccess* access = nullptr;  // none: the key is never viewed raw
    PropRead* read = nullptr;
    bool scanned = false;  // a property of the label scan's variable (see scanning)
  };

  RawKey raw_key(std::size_t e) {
    // An evaluated key sees the named items laid over the row: only the
    // row's own variables are read raw.
    if (!sources_[e] && !named_.empty()) return {};
    const E& expr = sources_[e] ? items_[*sources_[e]].expr : order_by_[e].first;
    const auto* prop = expr.as<E::Prop>();
    if (prop == nullptr) return {};
    return {&prop->access, sources_[e] ? &item_reads_[*sources_[e]] : &key_reads_[e]};
  }

  // Where key `e` of `row`, read in its stored bytes, comes against `bound`
  // under `dir`: Tied when equal. The read counts the step its evaluation
  // counts; Unknown (before any step) when the key is no property of a node
  // read raw with its key id known (its first read learns it) or the worst
  // key has no view, and (after the step) when the node lacks the property
  // or its value has no view. REQUIRES: node_raw_reads_ready.
  [[gnu::always_inline]] KeyRank rank_key(const Row& row, const NodeId* scanned, std::size_t e,
                                          const std::optional<ScalarView>& bound, ast::SortDir dir) {
    const RawKey& key = raw_keys_[e];
    if (key.access == nullptr || !bound) return KeyRank::Unknown;
    PropRead& read = *key.read;
    if (!read.key.known || !read.key.id) return KeyRank::Unknown;
    return rank_read(row, scanned, nullptr, key.access, read, key.scanned, *read.key.id, *bound, dir);
  }

  // rank_key past its lookups: property `key_id` of the node `access` names
  // in `row` (the scanned node when `scanned_var`), read raw against `bound`,
  // through `walk` when given (the reader of read_node_raw, known open).
  [[gnu::always_inline]] KeyRank rank_read(const Row& row, const NodeId* scanned, lumora_graph::NodePropReader* walk,
                                           const ast::PropAccess* access, PropRead& read, bool scanned_var,
                                           std::uint32_t key_id, const ScalarView& bound, ast::SortDir dir) {
    NodeId node = 0;
    if (scanned_var && scanned != nullptr) {
      node = *scanned;
    } else {
      const auto it = row.find(access->var, read.var);
      const auto* bound_node = it != row.end() ? it->second.get_if<Binding::Node>() : nullptr;
      if (bound_node == nullptr) return KeyRank::Unknown;
      node = bound_node->id;
    }
    if (!guard_.step_unpolled()) [[unlikely]] {
      if (auto go_on = guard_.step(); !go_on) return fail(std::move(go_on.error()));
    }
    lumora_graph::ByteSpan raw;
    std::weak_ordering c = std::weak_ordering::equivalent;
    if (walk != nullptr) {
      // The reader's answer taken as it comes: no Result made for a row refused.
      using Found = lumora_graph::NodePropReader::Found;
      auto found = walk->read_raw_standing(node, key_id, raw, read.key.at);
      if (!found || *found == Found::NoNode) [[unlikely]] return fail_read(std::move(found));
      if (*found != Found::Value || !compare_raw(raw, bound, c)) return KeyRank::Unknown;
    } else {
      auto found = props_.read_node_raw(node, key_id, raw, read.key.at);
      if (!found) [[unlikely]] return fail(std::move(found.error()));
      if (*found != RawProp::Found || !compare_raw(raw, bound, c)) return KeyRank::Unknown;
    }
    if (c == 0) return KeyRank::Tied;
    return directed(c, dir) < 0 ? KeyRank::Before : KeyRank::After;
  }

  // rank_against's keys after the first, which tied.
  [[gnu::noinline]] KeyRank rank_later(const Row& row, const NodeId* scanned,
                                       std::span<const std::optional<ScalarView>> worst,
                                       std::span<const ast::SortDir> dirs) {
    const std::size_t width = std::min(raw_keys_.size(), worst.size());
    for (std::size_t e = 1; e < width; ++e) {
      const KeyRank rank = rank_key(row, scanned, e, worst[e], dirs[e]);
      if (rank != KeyRank::Tied) return rank;
    }
    return KeyRank::After;  // equal keys: the worst row came first and keeps its place
  }

  // fail with the error read_node_raw makes of a reader's failed read.
  [[gnu::cold]] [[gnu::noinline]] KeyRank fail_read(lumora_graph::GraphResult<lumora_graph::NodePropReader::Found> found) {
    auto read = PropReads::raw_read_result(std::move(found));
    if (read) projection_invariant_broken("a top-k ranking read failed without an error");
    return fail(std::move(read.error()));
  }

  [[gnu::cold]] [[gnu::noinline]] KeyRank fail(QueryError error) {
    failed_ = std::move(error);
    return KeyRank::Failed;
  }

  ExprEval& eval_;
  NodeReads& nodes_;
  PropReads& props_;
  TxnRef txn_;
  std::span<const ast::ReturnItem> items_;
  const ast::OrderBy& order_by_;
  ExecutionGuard& guard_;
  const KeyPlan plan_;
  const std::vector<KeySource>& sources_ = plan_.sources;
  const std::vector<std::size_t>& named_ = plan_.named;
  const std::vector<std::string>& names_ = plan_.names;
  std::vector<PropRead> item_reads_;
  std::vector<PropRead> key_reads_;
  std::vector<std::size_t> evaluated_at_;  // per entry that is no item: its place among a row's evaluated keys
  std::size_t evaluated_width_ = 0;
  std::vector<RawKey> raw_keys_;  // per entry
  std::optional<QueryError> failed_;  // see failure()
};

// ordered_return without LIMIT, or with one that lets many rows through:
// each row is projected as it comes, in the order the store gives them
// (reads in sorted order would jump about the store), and beside the result
// rows only the keys that are no item are held.
Result<QueryResult> ordered_all(ReturnOrder& order, RowStream& rows, std::span<const ast::SortDir> dirs,
                                std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                ExecutionGuard& guard, TopKStats* stats) {
  QueryResult result;
  result.columns = order.names();
  std::vector<Value> evaluated;
  // A stopped statement lets go of what it holds: it is freed once the statement has reported.
  auto fail = [&](QueryError error) -> Result<QueryResult> {
    guard.let_go(evaluated);
    guard.let_go(result.rows);
    return std::unexpected(std::move(error));
  };
  std::optional<QueryError> failed;
  const auto put = [&](std::size_t, Value key) {
    if (auto room = guard.make_room(evaluated); !room) failed = std::move(room.error());
    if (!failed) evaluated.push_back(std::move(key));
  };
  auto pulled = order.each_projected(rows, [&](const Row& row, std::span<const Binding> named,
                                               ResultRow& projected) -> Result<void> {
    if (order.evaluated_width() > 0) {
      if (auto made = order.evaluated_keys(row, named, put); !made) return made;
      if (failed) return std::unexpected(std::move(*failed));
    }
    if (auto room = guard.make_room(result.rows); !room) return room;
    result.rows.push_back(std::move(projected));
    return {};
  });
  if (!pulled) return fail(std::move(pulled.error()));
  const std::size_t width = order.evaluated_width();
  const auto key = [&](std::size_t r, std::size_t e) {
    return order.key_of(result.rows[r], evaluated.data() + r * width, e);
  };
  auto positions = ordered_positions(result.rows.size(), key, dirs, page_count(skip), page_count(limit), guard, stats);
  if (!positions) return fail(std::move(positions.error()));
  guard.let_go(evaluated);
  std::vector<ResultRow> ordered;
  ordered.reserve(positions->size());
  for (const std::size_t r : *positions) ordered.push_back(std::move(result.rows[r]));
  guard.let_go(result.rows);  // the rows SKIP and LIMIT dropped
  result.rows = std::move(ordered);
  return result;
}

// ordered_all with the rows held compactly, each made again only as it is
// handed out: the projected rows, with the keys that are no item as columns
// after them, go into `held` as they come, and only their positions are
// sorted.
Result<void> ordered_all_held(ReturnOrder& order, RowStream& rows, std::span<const ast::SortDir> dirs,
                              std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                              ExecutionGuard& guard, TopKStats* stats, OrderedRows& held) {
  held.columns = order.names();
  held.rows = CompactRows(held.columns.size() + order.evaluated_width());
  // A stopped statement lets go of what it holds: it is freed once the statement has reported.
  auto fail = [&](QueryError error) -> Result<void> {
    held.rows.let_go(guard);
    return std::unexpected(std::move(error));
  };
  auto pulled = order.each_projected(rows, [&](const Row& row, std::span<const Binding> named,
                                               ResultRow& projected) -> Result<void> {
    if (order.evaluated_width() > 0) {
      projected.resize(held.rows.width());
      const auto put = [&](std::size_t e, Value key) { projected[order.key_column(e)] = std::move(key); };
      if (auto made = order.evaluated_keys(row, named, put); !made) return made;
    }
    held.rows.add(projected);
    return {};
  });
  if (!pulled) return fail(std::move(pulled.error()));
  std::vector<std::size_t> key_columns;
  for (std::size_t e = 0; e < dirs.size(); ++e) key_columns.push_back(order.key_column(e));
  auto positions = ordered_positions(held.rows, key_columns, dirs, page_count(skip), page_count(limit), guard, stats);
  if (!positions) return fail(std::move(positions.error()));
  held.order = std::move(*positions);
  return {};
}

// ordered_return under a LIMIT that lets few rows through: the working rows
// are offered one at a time, and only those that may still be let through
// are held, with their keys; the items are made for the kept rows alone.
class LimitedOrder {
 public:
  LimitedOrder(ReturnOrder& order, const ast::OrderBy& order_by, std::span<const ast::SortDir> dirs,
               std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit, ExecutionGuard& guard)
      : order_(order), dirs_(dirs), guard_(guard), width_(order_by.size()), top_(dirs, page_count(skip), page_count(limit)),
        keys_(width_) {}

  // Offers `row`; take() gives the row to hold when it is kept (a copy, or
  // the row moved out of its stream). `scanned`: see ReturnOrder::rank_against.
  // `walk`: the reader a label scan walks, when the rows are its (see
  // fold_label_scan).
  template <class Take>
  Result<void> offer(const Row& row, const Take& take, const NodeId* scanned = nullptr,
                     lumora_graph::NodePropReader* walk = nullptr) {
    if (auto go_on = guard_.step(); !go_on) return go_on;
    // Most rows lose against the worst row kept on their first key: they
    // are refused before any key is made.
    KeyRank rank = KeyRank::Unknown;
    if (const SortKeys* worst_keys = top_.worst_keys()) {
      if (!std::exchange(worst_viewed_, true)) {
        ReturnOrder::worst_views(*worst_keys, worst_);
        first_ = order_.first_key(worst_, dirs_);
      }
      rank = first_ ? order_.rank_against(row, scanned, walk, *first_, worst_, dirs_)
                    : order_.rank_against(row, scanned, worst_, dirs_);
      if (rank == KeyRank::After) return {};
      if (rank == KeyRank::Failed) [[unlikely]] return std::unexpected(order_.failure());
    }
    return consider(row, rank, take);
  }

  // Whether a label scan's node is refused before its row is made, the
  // row's `steps` and offer's own taken (see ReturnOrder::refused); false
  // leaves it to offer.
  [[gnu::always_inline]] bool refused(NodeId node, const lumora_graph::NodePropReader& walk, std::uint64_t steps) {
    return worst_viewed_ && first_ && order_.refused(node, walk, *first_, steps + 1);
  }

 private:
  // offer() of a row the worst kept row's views did not refuse: its keys
  // are made and compared in full. Apart, so that the many rows refused
  // before it pay for none of its work.
  template <class Take>
  [[gnu::noinline]] Result<void> consider(const Row& row, KeyRank rank, const Take& take) {
    // A row's keys are made in the cells of the last refused row's.
    named_.clear();
    if (auto made = order_.keys(row, keys_, named_); !made) return made;
    if (rank != KeyRank::Before && !top_.wanted(keys_)) return {};
    if (auto room = guard_.make_room(top_.held()); !room) return room;
    HeldRow held{take(), std::exchange(named_, {})};
    worst_viewed_ = false;
    return top_.add({std::exchange(keys_, SortKeys(width_)), std::move(held)}, guard_);
  }

 public:
  // The rows let through, projected, in order.
  Result<QueryResult> finish(TopKStats* stats) {
    auto kept = top_.finish(guard_, stats);
    if (!kept) return std::unexpected(std::move(kept.error()));
    QueryResult result;
    result.columns = order_.names();
    // The kept rows are projected in the order they came, which reads the
    // store in its own order; each goes to its place in the result.
    std::vector<std::pair<std::size_t, std::size_t>> places;  // held position, result position
    places.reserve(kept->size());
    for (std::size_t at = 0; at < kept->size(); ++at) places.emplace_back((*kept)[at], at);
    std::ranges::sort(places);
    result.rows.resize(kept->size());
    for (const auto& [held, at] : places) {
      auto projected = order_.project(top_.held()[held]);
      if (!projected) {
        guard_.let_go(result.rows);
        return std::unexpected(std::move(projected.error()));
      }
      result.rows[at] = std::move(*projected);
    }
    let_go();
    return result;
  }

  // Lets go of the held rows: a stopped statement frees them once it has reported.
  void let_go() { guard_.let_go(top_.held()); }

 private:
  ReturnOrder& order_;
  std::span<const ast::SortDir> dirs_;
  ExecutionGuard& guard_;
  std::size_t width_;
  TopK<HeldRow> top_;
  SortKeys keys_;
  std::vector<Binding> named_;
  // The worst kept row's key views, made once per add rather than per row refused.
  std::vector<std::optional<ScalarView>> worst_;
  std::optional<ReturnOrder::FirstKey> first_;  // its first key's lookups, made with worst_
  bool worst_viewed_ = false;
};

}  // namespace

Result<QueryResult> ordered_return(ExprEval& eval, ReadCaches& reads, TxnRef txn, RowStream& rows,
                                   std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by,
                                   std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                   ExecutionGuard& guard, TopKStats* stats, std::optional<OrderedRows>* held) {
  ReturnOrder order(eval, reads, txn, items, order_by, guard);
  const auto dirs = sort_dirs(order_by);
  if (!planner::ordered_limit_held(skip, limit)) {
    if (held == nullptr) return ordered_all(order, rows, dirs, skip, limit, guard, stats);
    held->emplace();
    auto ordered = ordered_all_held(order, rows, dirs, skip, limit, guard, stats, **held);
    if (!ordered) {
      held->reset();
      return std::unexpected(std::move(ordered.error()));
    }
    QueryResult result;
    result.columns = (*held)->columns;
    return result;
  }
  LimitedOrder top(order, order_by, dirs, skip, limit, guard);
  // Most rows are refused: each is lent, and copied only when it is held.
  std::optional<QueryError> failed;
  while (const Row* item = rows.lend(failed)) {
    if (auto offered = top.offer(*item, [item] { return *item; }); !offered) {
      top.let_go();
      return std::unexpected(std::move(offered.error()));
    }
  }
  if (failed) {
    top.let_go();
    return std::unexpected(std::move(*failed));
  }
  return top.finish(stats);
}

Result<QueryResult> ordered_label_scan_return(StatementParts parts, TxnRef txn, const ir::NodeByLabelScan& scan,
                                              std::optional<std::uint64_t> budget,
                                              std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by,
                                              std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                              ExecutionGuard& guard, TopKStats* stats) {
  if (!planner::ordered_limit_held(skip, limit)) {
    projection_invariant_broken("a folded label scan ordered under a LIMIT that holds every row");
  }
  ReturnOrder order(parts.eval, parts.reads, txn, items, order_by, guard);
  order.scanning(scan.var);
  const auto dirs = sort_dirs(order_by);
  LimitedOrder top(order, order_by, dirs, skip, limit, guard);
  // Most nodes lose on their first key: they are refused in the walk, before a row is made for them.
  struct Offer {
    LimitedOrder& top;
    Result<void> operator()(NodeId node, const Row& row, lumora_graph::NodePropReader& walk) const {
      return top.offer(row, [&row] { return row; }, &node, &walk);
    }
    [[gnu::noinline]] bool refused(NodeId node, const lumora_graph::NodePropReader& walk,
                                   std::uint64_t steps) const {
      return top.refused(node, walk, steps);
    }
  };
  auto scanned = fold_label_scan(parts, txn, scan, guard, budget, Offer{top});
  if (!scanned) {
    top.let_go();
    return std::unexpected(std::move(scanned.error()));
  }
  return top.finish(stats);
}

Result<std::vector<Row>> apply_order_by_bindings(ExprEval& eval, ReadCaches& reads, TxnRef txn,
                                                 std::vector<Row> rows, const std::vector<Row>* paired,
                                                 std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by,
                                                 std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                                 ExecutionGuard& guard) {
  if (paired && paired->size() != rows.size()) {
    projection_invariant_broken("a WITH ORDER BY row without its incoming row");
  }
  const KeyPlan plan(items, order_by);
  std::vector<PropRead> key_reads(order_by.size());
  const auto dirs = sort_dirs(order_by);
  TopK<Row> top(dirs, page_count(skip), page_count(limit));
  // A stopped statement lets go of what it holds: it is freed once the statement has reported.
  auto fail = [&](QueryError error) -> Result<std::vector<Row>> {
    guard.let_go(top.held());
    guard.let_go(rows);
    return std::unexpected(std::move(error));
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (auto go_on = guard.step(); !go_on) return fail(std::move(go_on.error()));
    Row& projected = rows[r];
    SortKeys keys(order_by.size());
    for (std::size_t e = 0; e < order_by.size(); ++e) {
      if (!plan.sources[e]) continue;
      const auto it = projected.find(plan.names[*plan.sources[e]]);
      if (it == projected.end()) continue;
      auto value = reads.nodes().binding_to_value(txn, it->second);
      if (!value) return fail(std::move(value.error()));
      keys[e] = std::move(*value);
    }
    if (plan.any_evaluated()) {
      // The keys see the incoming row with the projected names that differ from it laid over.
      std::optional<Row> scope;
      if (paired && !plan.named.empty()) {
        scope = (*paired)[r];
        for (const std::size_t item : plan.named) {
          const auto it = projected.find(plan.names[item]);
          if (it != projected.end()) scope->insert_or_assign(plan.names[item], it->second);
        }
      }
      const Row& row = scope ? *scope : paired ? (*paired)[r] : projected;
      for (std::size_t e = 0; e < order_by.size(); ++e) {
        if (plan.sources[e]) continue;
        auto key = eval_read(eval, reads.props(), txn, order_by[e].first, row, key_reads[e], guard);
        if (!key) return fail(std::move(key.error()));
        keys[e] = std::move(*key);
      }
    }
    if (!top.wanted(keys)) continue;
    if (auto room = guard.make_room(top.held()); !room) return fail(std::move(room.error()));
    if (auto added = top.add({std::move(keys), std::move(projected)}, guard); !added) {
      return fail(std::move(added.error()));
    }
  }
  guard.let_go(rows);
  auto kept = top.finish(guard);
  if (!kept) return fail(std::move(kept.error()));
  std::vector<Row> out;
  out.reserve(kept->size());
  for (const std::size_t i : *kept) out.push_back(std::move(top.held()[i].row));
  guard.let_go(top.held());
  return out;
}

Result<QueryResult> apply_order_by_columns(StatementContext& statement, NodeReads& nodes, TxnRef txn,
                                           QueryResult result, const ast::OrderBy& order_by,
                                           const std::vector<ast::ReturnItem>* items,
                                           std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit) {
  auto eval = [&statement, &nodes, txn](const ast::ReturnExpr& expr, const ProjectedRow& row) {
    return eval_projected_expr(statement, nodes, txn, expr, row);
  };
  auto rows = apply_order_by(result.rows, result.columns, order_by, items, page_count(skip), page_count(limit), eval,
                             statement.meter());
  // A stopped statement's rows are freed once it has reported.
  statement.let_go(result.rows);
  if (!rows) return std::unexpected(std::move(rows.error()));
  result.rows = std::move(*rows);
  return result;
}

Result<std::vector<ResultRow>> aggregate_return_rows(StatementParts parts, TxnRef txn,
                                                     std::span<const ast::ReturnItem> items,
                                                     std::span<const Row> rows, bool by_stored_bytes,
                                                     ExecutionGuard& guard) {
  if (auto valid = validate_aggregating_items(items); !valid) return std::unexpected(std::move(valid.error()));
  return group_values(parts.reads.nodes(), txn, resolve_grouped_rows(parts, txn, items, rows, by_stored_bytes, guard));
}

Result<std::vector<ResultRow>> aggregate_label_scan_rows(StatementParts parts, TxnRef txn,
                                                         std::span<const ast::ReturnItem> items,
                                                         const ir::NodeByLabelScan& scan,
                                                         std::optional<std::uint64_t> budget, bool by_stored_bytes,
                                                         ExecutionGuard& guard) {
  if (auto valid = validate_aggregating_items(items); !valid) return std::unexpected(std::move(valid.error()));
  RowGrouper grouper(parts, txn, items, guard, 0, by_stored_bytes);
  grouper.scanning(scan.var);
  auto scanned = fold_label_scan(parts, txn, scan, guard, budget,
                                 [&grouper](NodeId node, const Row& row, lumora_graph::NodePropReader& walk) {
                                   return grouper.add_scanned(node, row, walk);
                                 });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  return group_values(parts.reads.nodes(), txn, std::move(grouper).finish());
}

Result<std::vector<Row>> dedup_binding_rows(std::span<const ast::ReturnItem> items, std::vector<Row> rows,
                                            ExecutionGuard& guard) {
  const std::vector<std::string> names = output_names(items);
  return dedup_by_key(
      std::move(rows), [&](const Row& row) { return distinct_key(row, names, guard); },
      [&guard](auto& held) { guard.let_go(held); });
}

}  // namespace lumora_query::exec
