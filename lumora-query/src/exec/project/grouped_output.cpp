#include "exec/project/grouped_output.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <span>

#include "check/projection.h"
#include "exec/expr/expr_children.h"
#include "exec/project/group_key.h"
#include "exec/project/grouping.h"
#include "exec/project/projection_order.h"
#include "exec/rows/hash_key.h"
#include "lumora_base/checked_math.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;

// An extra ORDER BY key is computed from the working rows, where the items'
// aliases do not exist: each bare variable naming an item becomes that
// item's expression (so `ORDER BY k + 1` with `count(*) AS k` aggregates).
Result<void> expand_aliases(E& e, std::span<const ast::ReturnItem> items) {
  if (const auto* var = e.as<E::Var>()) {
    for (const ast::ReturnItem& item : items) {
      if (item.alias && *item.alias == var->name) {
        e = item.expr;
        break;
      }
    }
    return {};
  }
  if (auto* comp = e.as<E::ListComp>()) return expand_aliases(*comp->source, items);
  if (auto* q = e.as<E::Quantifier>()) return expand_aliases(*q->source, items);
  return each_searched_child(e, [&items](E& child) { return expand_aliases(child, items); });
}

// The items the groups are made of: the projection's, then one hidden item
// per ORDER BY entry that names none; `sources` is each entry's item.
struct Combined {
  std::vector<ast::ReturnItem> items;
  std::vector<std::size_t> sources;
};

const ast::OrderBy kNoOrder;

Result<Combined> combined_items(std::span<const ast::ReturnItem> items, const ast::OrderBy* order_by) {
  Combined out;
  out.items.assign(items.begin(), items.end());
  if (order_by == nullptr) order_by = &kNoOrder;
  for (const auto& [expr, dir] : *order_by) {
    std::optional<std::size_t> source;
    const auto* var = expr.as<E::Var>();
    for (std::size_t i = 0; i < items.size() && !source; ++i) {
      if (items[i].expr == expr || (var != nullptr && check::item_output_name(i, items[i]) == var->name)) source = i;
    }
    if (!source) {
      source = out.items.size();
      E extra = expr;
      (void)expand_aliases(extra, items);
      out.items.push_back(ast::ReturnItem{std::move(extra), std::nullopt});
    }
    out.sources.push_back(*source);
  }
  if (auto valid = validate_aggregating_items(out.items); !valid) return std::unexpected(std::move(valid.error()));
  return out;
}

std::vector<std::size_t> all_positions(std::size_t n) {
  std::vector<std::size_t> out(n);
  std::iota(out.begin(), out.end(), std::size_t{0});
  return out;
}

// The groups of a stream's rows, made item by item: an aggregate that is
// an ORDER BY key is computed once for the key and kept for the output.
class GroupedItems {
 public:
  GroupedItems(StatementParts parts, TxnRef txn, const Combined& combined, bool by_stored_bytes,
               ExecutionGuard& guard)
      : nodes_(parts.reads.nodes()), txn_(txn), combined_(combined), guard_(guard),
        grouper_(parts, txn, combined.items, guard, 0, by_stored_bytes), slot_(combined.items.size(), kNone) {
    for (const std::size_t source : combined.sources) {
      if (grouper_.aggregating(source) && slot_[source] == kNone) slot_[source] = slots_++;
    }
  }
  GroupedItems(const GroupedItems&) = delete;
  GroupedItems& operator=(const GroupedItems&) = delete;
  ~GroupedItems() { guard_.let_go(kept_); }

  Result<void> fold(RowStream& rows) {
    if (auto added = grouper_.add_all(rows); !added) return added;
    groups_ = grouper_.close();
    return {};
  }
  std::size_t size() const noexcept { return groups_; }

  // Every group's ORDER BY keys, a step each, and the groups that may be
  // paged. With `top` (SKIP + LIMIT) of an ORDER BY (its directions `dirs`)
  // whose later keys are grouping items, a group whose first key is worse
  // than the top-th best is no candidate: its first key is only viewed where
  // it lies, and its later keys are left unmade (those whose making may fail
  // are made still). The keys are the candidates', in their order.
  Result<std::vector<SortKeys>> sort_keys(std::vector<std::size_t>& candidates,
                                          std::span<const ast::SortDir> dirs = {},
                                          std::optional<std::uint64_t> top = std::nullopt) {
    kept_.resize(groups_ * slots_);
    if (bounds_first_key(dirs, top)) return bounded_sort_keys(candidates, dirs[0], *top);
    std::vector<SortKeys> keys(groups_);
    for (std::size_t g = 0; g < groups_; ++g) {
      if (auto go_on = guard_.step(); !go_on) return guard_.fail_letting_go(keys, std::move(go_on.error()));
      keys[g].reserve(combined_.sources.size());
      for (std::size_t k = 0; k < combined_.sources.size(); ++k) {
        if (auto made = add_key(g, k, keys[g]); !made) return guard_.fail_letting_go(keys, std::move(made.error()));
      }
    }
    candidates = all_positions(groups_);
    return keys;
  }

  // Group g's first `width` items into `out`; the group's keys are taken.
  // `out` is kept from group to group, so that a group costs no list.
  Result<void> bindings(std::size_t g, std::size_t width, std::vector<Binding>& out) {
    out.clear();
    out.resize(width);
    return bindings(g, out);
  }
  // Group g's first out.size() items into `out`, which holds nulls.
  Result<void> bindings(std::size_t g, std::span<Binding> out) {
    const std::size_t width = out.size();
    for (std::size_t i = 0; i < width; ++i) {
      if (!grouper_.aggregating(i)) continue;
      // A kept key is taken; a first key viewed as a held number is made here.
      if (slot_[i] != kNone && !kept_.empty() && kept_[g * slots_ + slot_[i]]) {
        out[i] = std::move(*kept_[g * slots_ + slot_[i]]);
        continue;
      }
      auto made = grouper_.aggregate(g, i);
      if (!made) return std::unexpected(std::move(made.error()));
      out[i] = std::move(*made);
    }
    for (std::size_t i = 0; i < width; ++i) {
      if (!grouper_.aggregating(i)) out[i] = grouper_.take_key(g, i);
    }
    return {};
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Group g's binding for its k-th ORDER BY key; an aggregate is made the
  // first time and kept for the output.
  Result<const Binding*> key_binding(std::size_t g, std::size_t k) {
    const std::size_t source = combined_.sources[k];
    if (slot_[source] == kNone) return &grouper_.key(g, source);
    std::optional<Binding>& kept = kept_[g * slots_ + slot_[source]];
    if (!kept) {
      auto made = grouper_.aggregate(g, source);
      if (!made) return std::unexpected(std::move(made.error()));
      kept = std::move(*made);
    }
    return &*kept;
  }

  // The k-th ORDER BY key of group g appended to `keys`.
  Result<void> add_key(std::size_t g, std::size_t k, SortKeys& keys) {
    auto binding = key_binding(g, k);
    if (!binding) return std::unexpected(std::move(binding.error()));
    auto value = nodes_.binding_to_value(txn_, **binding);
    if (!value) return std::unexpected(std::move(value.error()));
    keys.push_back(std::move(*value));
    return {};
  }

  // Group g's first ORDER BY key: a view of its binding, with the step
  // binding_to_value counts for it, or else its value appended to `values`
  // and a null view holding its place there (no key in place is viewed null).
  Result<void> first_key(std::size_t g, ScalarView& view, std::vector<Value>& values) {
    // A count, sum or avg viewed as the number it is: no binding is kept for
    // a group that is left out.
    if (std::optional<ScalarView> number = held_first_view(g); number && !number->is_null()) {
      // The step of the number's copy weight, which is none.
      if (auto go_on = guard_.step(0); !go_on) return std::unexpected(std::move(go_on.error()));
      view = *number;  // a number is viewed by its fields alone
      return {};
    }
    auto binding = key_binding(g, 0);
    if (!binding) return std::unexpected(std::move(binding.error()));
    const Binding& held = **binding;
    const std::optional<ScalarView> in_place = view_in_place(held);
    if (!in_place) {
      auto made = nodes_.binding_to_value(txn_, held);
      if (!made) return std::unexpected(std::move(made.error()));
      // Room for every group at once: its pages are touched only as values come.
      if (values.empty()) values.reserve(groups_ - g);
      view = ScalarView{};
      view.i = static_cast<std::int64_t>(values.size());
      values.push_back(std::move(*made));
      return {};
    }
    if (auto go_on = guard_.step(copy_weight(held)); !go_on) return std::unexpected(std::move(go_on.error()));
    view = *in_place;
    return {};
  }

  // The view of a key binding where it lies; none when its value would not
  // hold it as stored (a null or a list becomes a value of its own).
  static std::optional<ScalarView> view_in_place(const Binding& binding) {
    PropertyValue scratch;
    const PropertyValue* stored = binding.stored_if(scratch);
    if (stored == nullptr || stored->is<lumora_graph::Null>() || stored->is<lumora_graph::PropertyList>()) {
      return std::nullopt;
    }
    ScalarView view = view_of(*stored);
    // A scalar held in the binding itself is viewed by its fields alone.
    if (stored == &scratch) view.stored = nullptr;
    return view;
  }

  // A group's first ORDER BY key as a view; a null view's `i` is the place
  // of the key's value among those without a view.
  struct Ranked {
    ScalarView view;
    std::size_t group = 0;
  };

  // sort_keys under bounds_first_key: the top best first keys kept in a
  // heap as they are made, and aside, in group order, each first key that
  // was at least as good as the heap's worst when it came (the worst only
  // gets better, so no other group can be a candidate); of those, the ones
  // at least as good as the final worst are given whole keys. No list of
  // every group's view is held.
  Result<std::vector<SortKeys>> bounded_sort_keys(std::vector<std::size_t>& candidates, ast::SortDir dir,
                                                  std::uint64_t top) {
    std::vector<Value> values;  // the first keys that have no view in place
    const auto better = [&](const Ranked& a, const Ranked& b) { return order(a, b, values, dir) < 0; };
    std::vector<Ranked> best;  // a heap, the worst of the best first
    best.reserve(static_cast<std::size_t>(top));  // top < groups_ (bounds_first_key)
    std::vector<Ranked> maybe;
    for (std::size_t g = 0; g < groups_; ++g) {
      if (auto go_on = guard_.step(); !go_on) return guard_.fail_letting_go(values, std::move(go_on.error()));
      Ranked ranked{{}, g};
      if (auto made = first_key(g, ranked.view, values); !made) {
        return guard_.fail_letting_go(values, std::move(made.error()));
      }
      if (best.size() < top) {
        best.push_back(ranked);
        std::push_heap(best.begin(), best.end(), better);
      } else if (const std::weak_ordering c = order(ranked, best.front(), values, dir); c < 0) {
        std::pop_heap(best.begin(), best.end(), better);
        best.back() = ranked;
        std::push_heap(best.begin(), best.end(), better);
      } else if (c > 0) {
        continue;  // worse than the worst of the best: no candidate (one comparison, the order being total)
      }
      maybe.push_back(ranked);
    }
    const Ranked worst = best.front();
    best = {};
    std::erase_if(maybe, [&](const Ranked& r) { return better(worst, r); });
    std::vector<SortKeys> keys;
    keys.reserve(maybe.size());
    SortKeys unused;  // the later keys of a group that is no candidate, made only to fail as they would
    candidates.clear();
    candidates.reserve(maybe.size());
    auto next = maybe.begin();
    for (std::size_t g = 0; g < groups_; ++g) {
      const bool in = next != maybe.end() && next->group == g;
      if (in) {
        candidates.push_back(g);
        keys.emplace_back().reserve(combined_.sources.size());
        keys.back().push_back(next->view.is_null() ? std::move(values[static_cast<std::size_t>(next->view.i)])
                                                   : viewed_value(g));
        ++next;
      }
      for (std::size_t k = 1; k < combined_.sources.size(); ++k) {
        if (!in && grouper_.stored_key(g, combined_.sources[k])) continue;
        if (auto made = add_key(g, k, in ? keys.back() : unused); !made) {
          guard_.let_go(values);
          return guard_.fail_letting_go(keys, std::move(made.error()));
        }
        unused.clear();
      }
    }
    guard_.let_go(values);
    return keys;
  }

  // Group g's first ORDER BY key when it is an aggregate the grouper holds
  // as a number, unless a binding of it is kept; none otherwise.
  std::optional<PropertyValue> held_first_number(std::size_t g) const {
    if (first_number_unheld(g)) return std::nullopt;
    return grouper_.held_number(g, combined_.sources[0]);
  }

  // held_first_number(g) as a view, with no value made.
  std::optional<ScalarView> held_first_view(std::size_t g) const {
    if (first_number_unheld(g)) return std::nullopt;
    return grouper_.held_view(g, combined_.sources[0]);
  }

  // Whether group g's first ORDER BY key is no held number: a grouping key,
  // or an aggregate whose binding is kept.
  bool first_number_unheld(std::size_t g) const {
    const std::size_t source = combined_.sources[0];
    return slot_[source] == kNone || kept_[g * slots_ + slot_[source]];
  }

  // The binding of group g's first ORDER BY key, which first_key made.
  const Binding& first_binding(std::size_t g) const {
    const std::size_t source = combined_.sources[0];
    return slot_[source] == kNone ? grouper_.key(g, source) : *kept_[g * slots_ + slot_[source]];
  }

  // The value of group g's first ORDER BY key, which first_key viewed in
  // its binding or as a held number (its step counted there).
  Value viewed_value(std::size_t g) const {
    if (std::optional<PropertyValue> number = held_first_number(g)) return property_value_to_value(std::move(*number));
    return property_value_to_value(first_binding(g).stored_value());
  }

  // Whether only groups whose first key is at least as good as the top-th
  // best can be paged, and they may be fewer than all: the later keys must
  // all be grouping items, whose making for the others is skipped.
  bool bounds_first_key(std::span<const ast::SortDir> dirs, std::optional<std::uint64_t> top) const {
    if (!top || *top == 0 || *top >= groups_ || dirs.empty() || combined_.sources.size() < 2) return false;
    for (std::size_t k = 1; k < combined_.sources.size(); ++k) {
      if (grouper_.aggregating(combined_.sources[k])) return false;
    }
    return true;
  }

  // How two first keys order under `dir`: two views compared as views, else
  // as values (a viewed key's made again; a view and a value meet only when
  // the first keys mix kinds).
  std::weak_ordering order(const Ranked& a, const Ranked& b, const std::vector<Value>& values,
                           ast::SortDir dir) const {
    const auto value = [&](const Ranked& r) -> const Value& { return values[static_cast<std::size_t>(r.view.i)]; };
    const bool a_viewed = !a.view.is_null();
    const bool b_viewed = !b.view.is_null();
    std::weak_ordering c = std::weak_ordering::equivalent;
    if (a_viewed && b_viewed) {
      c = compare_key_views(a.view, b.view);
    } else if (!a_viewed && !b_viewed) {
      c = value_cmp::compare_non_null(value(a), value(b));
    } else {
      c = a_viewed ? value_cmp::compare_non_null(viewed_value(a.group), value(b))
                   : value_cmp::compare_non_null(value(a), viewed_value(b.group));
    }
    return c == 0 ? c : directed(c, dir);
  }

  NodeReads& nodes_;
  TxnRef txn_;
  const Combined& combined_;
  ExecutionGuard& guard_;
  RowGrouper grouper_;
  std::size_t groups_ = 0;
  // Per item, its place among the aggregates kept for the output (kNone:
  // not kept); kept_[g * slots_ + slot] is group g's.
  std::vector<std::size_t> slot_;
  std::size_t slots_ = 0;
  std::vector<std::optional<Binding>> kept_;
};

// The rows of `positions` whose DISTINCT keys came in no row before, a step
// each. A stopped statement lets go of the keys seen through `guard`.
Result<std::vector<std::size_t>> first_of_each(const std::vector<std::size_t>& positions, const std::vector<Row>& rows,
                                               std::span<const std::string> names, ExecutionGuard& guard) {
  KeyIndex<std::vector<HashKey>, HashKeyHash> seen(positions.size());
  std::vector<std::size_t> out;
  for (const std::size_t r : positions) {
    auto key = distinct_key(rows[r], names, guard);
    if (!key) return guard.fail_letting_go(seen.keys(), std::move(key.error()));
    if (seen.find_or_add(std::move(*key)).second) out.push_back(r);
  }
  return out;
}

// The groups of `candidates` (ascending; keys[i] is candidates[i]'s) that
// ORDER BY, SKIP and LIMIT let through, in order; ties keep position order.
// Each candidate weighed is a step. The keys are lent to the selection and
// given back, to be let go of by the caller.
Result<std::vector<std::size_t>> ordered_page(const std::vector<std::size_t>& candidates, std::vector<SortKeys>& keys,
                                              std::span<const ast::SortDir> dirs, std::optional<std::uint64_t> skip,
                                              std::optional<std::uint64_t> limit, WorkMeter& meter) {
  TopK<std::size_t> top(dirs, page_count(skip), page_count(limit));
  const auto give_back = [&] {
    for (KeyedRow<std::size_t>& held : top.held()) keys[held.row] = std::move(held.keys);
  };
  for (std::size_t at = 0; at < candidates.size(); ++at) {
    if (auto go_on = meter.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    if (!top.wanted(keys[at])) continue;
    if (auto added = top.add({std::move(keys[at]), at}, meter); !added) {
      give_back();
      return std::unexpected(std::move(added.error()));
    }
  }
  auto kept = top.finish(meter);
  std::vector<std::size_t> page;
  if (kept) {
    page.reserve(kept->size());
    for (const std::size_t at : *kept) page.push_back(candidates[top.held()[at].row]);
  }
  give_back();
  if (!kept) return std::unexpected(std::move(kept.error()));
  return page;
}

}  // namespace

Result<QueryResult> grouped_return(StatementParts parts, TxnRef txn, std::span<const ast::ReturnItem> items,
                                   const ast::OrderBy* order_by, std::optional<std::uint64_t> skip,
                                   std::optional<std::uint64_t> limit, RowStream& rows, bool by_stored_bytes,
                                   ExecutionGuard& guard) {
  auto combined = combined_items(items, order_by);
  if (!combined) return std::unexpected(std::move(combined.error()));
  GroupedItems groups(parts, txn, *combined, by_stored_bytes, guard);
  if (auto folded = groups.fold(rows); !folded) return std::unexpected(std::move(folded.error()));
  std::vector<std::size_t> page;
  if (order_by == nullptr) {
    page = all_positions(groups.size());
  } else {
    const std::vector<ast::SortDir> dirs = sort_dirs(*order_by);
    std::optional<std::uint64_t> top;
    if (limit) top = lumora_base::saturating_add(*limit, skip.value_or(0));
    std::vector<std::size_t> candidates;
    auto keys = groups.sort_keys(candidates, dirs, top);
    if (!keys) return std::unexpected(std::move(keys.error()));
    // The groups left out are weighed as the others are.
    if (auto go_on = guard.step(groups.size() - candidates.size()); !go_on) {
      guard.let_go(*keys);
      return std::unexpected(std::move(go_on.error()));
    }
    auto ordered = ordered_page(candidates, *keys, dirs, skip, limit, guard);
    guard.let_go(*keys);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    page = std::move(*ordered);
  }
  QueryResult result;
  result.columns = output_names(items);
  result.rows.reserve(page.size());
  std::vector<Binding> bindings;
  for (const std::size_t g : page) {
    if (auto made = groups.bindings(g, items.size(), bindings); !made) {
      return guard.fail_letting_go(result.rows, std::move(made.error()));
    }
    auto row = binding_values(parts.reads.nodes(), txn, bindings);
    if (!row) return guard.fail_letting_go(result.rows, std::move(row.error()));
    result.rows.push_back(std::move(*row));
  }
  if (order_by == nullptr) page_rows(result.rows, skip, limit);
  return result;
}

Result<std::vector<Row>> grouped_with(StatementParts parts, TxnRef txn, const ast::WithClause& clause,
                                      RowStream& rows, bool by_stored_bytes, ExecutionGuard& guard) {
  const ast::OrderBy* order_by = clause.order_by ? &*clause.order_by : nullptr;
  auto combined = combined_items(clause.items, order_by);
  if (!combined) return std::unexpected(std::move(combined.error()));
  GroupedItems groups(parts, txn, *combined, by_stored_bytes, guard);
  if (auto folded = groups.fold(rows); !folded) return std::unexpected(std::move(folded.error()));
  auto counts = parts.eval.resolve_skip_limit(txn, clause, guard);
  if (!counts) return std::unexpected(std::move(counts.error()));
  const std::vector<std::string> names = output_names(clause.items);
  std::vector<SortKeys> keys;
  if (order_by != nullptr) {
    std::vector<std::size_t> every;
    auto made = groups.sort_keys(every);
    if (!made) return std::unexpected(std::move(made.error()));
    keys = std::move(*made);
  }
  // Every group's row is made before ordering only when WHERE or DISTINCT
  // must see it.
  const bool made_first = order_by == nullptr || clause.where_clause || clause.distinct;
  std::vector<Row> made(made_first ? groups.size() : 0);
  auto fail = [&](QueryError error) -> Result<std::vector<Row>> {
    guard.let_go(keys);
    return guard.fail_letting_go(made, std::move(error));
  };
  const Row blank;  // the rows are copies of it, so that they share one name list
  // The first row binds the names; each later one is a copy of its shape
  // (the same names, every binding null) filled in place: no row searches
  // or appends a name.
  std::optional<Row> shape;
  std::vector<Binding> bindings;
  auto make_row = [&](std::size_t g) -> Result<Row> {
    if (shape) {
      Row row = *shape;
      if (auto made = groups.bindings(g, std::span<Binding>(&row.binding_at(0), row.size())); !made) {
        return std::unexpected(std::move(made.error()));
      }
      return row;
    }
    if (auto made = groups.bindings(g, names.size(), bindings); !made) return std::unexpected(std::move(made.error()));
    Row row = blank;
    for (std::size_t i = 0; i < names.size(); ++i) row.insert_or_assign(names[i], std::move(bindings[i]));
    // Names bound twice leave fewer places than items: such rows keep being made by name.
    if (!names.empty() && row.size() == names.size()) {
      shape = row;
      for (std::size_t i = 0; i < names.size(); ++i) shape->binding_at(i) = Binding();
    }
    return row;
  };
  std::vector<std::size_t> kept = all_positions(groups.size());
  if (made_first) {
    std::vector<std::size_t> passed;
    for (const std::size_t g : kept) {
      auto row = make_row(g);
      if (!row) return fail(std::move(row.error()));
      made[g] = std::move(*row);
      if (clause.where_clause) {
        auto keep = parts.eval.eval_with_expr(txn, *clause.where_clause, made[g], guard);
        if (!keep) return fail(std::move(keep.error()));
        if (*keep != true) continue;
      }
      passed.push_back(g);
    }
    kept = std::move(passed);
    if (clause.distinct) {
      auto unique = first_of_each(kept, made, names, guard);
      if (!unique) return fail(std::move(unique.error()));
      kept = std::move(*unique);
    }
  }
  if (order_by != nullptr) {
    // The keys of the groups kept, in their order (kept is ascending).
    if (kept.size() != keys.size()) {
      for (std::size_t at = 0; at < kept.size(); ++at) {
        if (kept[at] != at) keys[at] = std::move(keys[kept[at]]);
      }
      keys.resize(kept.size());
    }
    auto ordered = ordered_page(kept, keys, sort_dirs(*order_by), counts->skip, counts->limit, guard);
    if (!ordered) return fail(std::move(ordered.error()));
    kept = std::move(*ordered);
    guard.let_go(keys);
  } else {
    page_rows(kept, counts->skip, counts->limit);
  }
  // Every row kept, in the order made: no second list of them all.
  if (made_first && kept.size() == made.size() && std::ranges::is_sorted(kept)) return made;
  std::vector<Row> out;
  out.reserve(kept.size());
  for (const std::size_t g : kept) {
    if (made_first) {
      out.push_back(std::move(made[g]));
      continue;
    }
    auto row = make_row(g);
    if (!row) {
      guard.let_go(out);
      return fail(std::move(row.error()));
    }
    out.push_back(std::move(*row));
  }
  guard.let_go(made);
  return out;
}

}  // namespace lumora_query::exec
