// The MATCH clause driver: runs the clauses of one Match statement in order
// over a materialised list of working rows (only the rows of one MATCH
// pattern are produced lazily), then turns the rows into the result through
// the statement tail. A last MATCH feeding an aggregating RETURN folds its
// rows into groups as they are produced, and a lone count of a label or type
// is read from the store's totals.

#include <algorithm>
#include <limits>

#include "check/projection.h"
#include "exec/executor_core.h"
#include "exec/fast_count.h"
#include "exec/named_path.h"
#include "exec/projection_order.h"
#include "exec/shortest_path.h"
#include "exec/write_clauses.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"

namespace lumora_query::exec {
namespace {

using C = ast::QueryClause;
using lumora_graph::GraphStore;

// The write clauses never reach a read transaction: is_read_only keeps every
// statement with one of them in a write transaction.
void require_write(TxnRef txn) {
  if (txn.kind() != TxnKind::Write) write_clause_in_read_transaction();
}

bool any_aggregate(std::span<const ast::ReturnItem> items) {
  return std::ranges::any_of(items, [](const ast::ReturnItem& item) { return check::contains_aggregate(item.expr); });
}

bool tail_distinct(const std::optional<ast::Tail>& tail) {
  if (!tail) return false;
  return std::visit(
      [](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ast::Tail::Return> || std::is_same_v<T, ast::Tail::ReturnStar>) {
          return t.distinct;
        } else {
          return t.returns && t.returns->distinct;
        }
      },
      tail->node);
}

class MatchDriver {
 public:
  MatchDriver(ExecutorCore& core, TxnRef txn, const std::vector<ast::QueryClause>& clauses,
              const std::optional<ast::Tail>& tail, const Paging& paging, ExecutionGuard& guard)
      : core_(core),
        txn_(txn),
        clauses_(clauses),
        tail_(tail),
        paging_(paging),
        guard_(guard),
        frame_{clauses, tail ? &*tail : nullptr, paging.order_by, paging.skip, paging.limit} {}

  Result<QueryResult> run(const Row* seed) {
    rows_.push_back(seed ? *seed : Row{});
    if (seed) {
      for (const auto& [name, binding] : *seed) bound_.insert(name);
    }
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
      if (auto ok = run_clause(i); !ok) return std::unexpected(std::move(ok.error()));
      if (auto ok = guard_.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
      if (answered_) return checked(page_after(std::move(*answered_), true));
      if (auto ok = guard_.check_intermediate_rows(rows_.size()); !ok) return std::unexpected(std::move(ok.error()));
    }
    return run_tail();
  }

 private:
  Result<void> run_clause(std::size_t i) {
    const C& clause = clauses_[i];
    if (const auto* match = clause.as<C::Match>()) return run_match(match->part, i);
    if (const auto* with = clause.as<C::With>()) return carry(&with->clause, NameSet{});
    if (const auto* unwind = clause.as<C::Unwind>()) return run_unwind(unwind->clause);
    if (const auto* call = clause.as<C::Call>()) return run_call(call->clause);
    require_write(txn_);
    if (const auto* merge = clause.as<C::Merge>()) return run_merge(merge->clause);
    if (const auto* set = clause.as<C::Set>()) return set_items(set->items);
    if (const auto* del = clause.as<C::Delete>()) {
      return delete_targets(core_, txn_, del->items, rows_, del->detach, guard_);
    }
    if (const auto* remove = clause.as<C::Remove>()) return remove_items(remove->items);
    return create(std::get<C::Create>(clause.node).patterns);
  }

  Result<void> run_unwind(const ast::UnwindClause& unwind) {
    auto rows = unwind_rows(core_, txn_, unwind, rows_, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (unwind.where_clause) {
      std::vector<Row> kept;
      for (Row& row : *rows) {
        auto keep = core_.eval_with_expr(txn_, *unwind.where_clause, row, guard_);
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (keep->value_or(false)) kept.push_back(std::move(row));
      }
      *rows = std::move(kept);
    }
    rows_ = std::move(*rows);
    return carry(unwind.with ? &*unwind.with : nullptr, NameSet{unwind.var});
  }

  Result<void> run_call(const ast::CallClause& call) {
    NameSet yielded;
    auto rows = call_rows(core_, txn_, call, rows_, yielded, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    return carry(call.with ? &*call.with : nullptr, yielded);
  }

  Result<void> run_merge(const ast::MergeClause& merge) {
    auto rows = merge_rows(core_, txn_, merge, rows_, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    NameSet new_names = planner::pattern_all_vars(merge.pattern);
    if (merge.path_var) new_names.insert(*merge.path_var);
    return carry(merge.with ? &*merge.with : nullptr, new_names);
  }

  Result<void> set_items(const std::vector<ast::SetItem>& items) {
    for (const Row& row : rows_) {
      if (auto ok = guard_.step(); !ok) return ok;
      for (const ast::SetItem& item : items) {
        if (auto ok = apply_set_item(core_, txn_, row, item, guard_); !ok) return ok;
      }
    }
    return {};
  }

  Result<void> remove_items(const std::vector<ast::RemoveItem>& items) {
    for (const Row& row : rows_) {
      if (auto ok = guard_.step(); !ok) return ok;
      for (const ast::RemoveItem& item : items) {
        if (auto ok = apply_remove_item(core_, txn_, row, item); !ok) return ok;
      }
    }
    return {};
  }

  // CREATE binds every variable of its patterns directly, without a carry.
  Result<void> create(const std::vector<ast::Pattern>& patterns) {
    auto rows = materialize_create(core_, txn_, patterns, std::move(rows_), guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    for (const ast::Pattern& pattern : patterns) bound_.merge(planner::pattern_all_vars(pattern));
    return {};
  }

  Result<void> carry(const ast::WithClause* with, const NameSet& new_names) {
    auto rows = core_.apply_with_or_carry(txn_, with, std::move(rows_), new_names, bound_, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    return {};
  }

  Result<void> run_match(const ast::QueryPart& part, std::size_t i) {
    if (!part.continues_clause) scope_ = planner::MatchClauseScope{};
    planner::GraphStatistics stats{txn_.txn()};
    auto planned = planner::plan_match_part(frame_, i, bound_, scope_, stats);
    if (!planned) return std::unexpected(std::move(planned.error()));
    core_.note_plan(*planned);
    if (const auto* count = planned->plan ? planned->plan->as<ir::ExpandCount>() : nullptr) {
      return run_count(*count);
    }
    if (const auto* count = planned->plan ? planned->plan->as<ir::StoredCount>() : nullptr) {
      return run_stored_count(*count);
    }

    Result<std::vector<Row>> matched = std::vector<Row>{};
    if (part.shortest_path) {
      matched = match_shortest_path(part);
    } else if (part.path_var) {
      matched = match_named_path(part, *planned);
    } else if (part.optional) {
      matched = core_.eval_optional_part(txn_, *planned->plan, rows_, planner::pattern_new_vars(part.pattern, bound_),
                                         guard_);
    } else if (const auto* items = grouping_return(i)) {
      return group_stream(*planned->plan, *items);
    } else {
      matched = collect(*planned->plan, planned->row_budget);
    }
    if (!matched) return std::unexpected(std::move(matched.error()));
    rows_ = std::move(*matched);

    NameSet new_names = planner::pattern_all_vars(part.pattern);
    if (part.path_var) new_names.insert(*part.path_var);
    return carry(part.with ? &*part.with : nullptr, new_names);
  }

  // The two-hop count shortcut answers the part and its WITH (or the
  // statement's RETURN) together.
  Result<void> run_count(const ir::ExpandCount& count) {
    lumora_base::ensure(rows_.size() == 1 && rows_.front().empty(), "a count shortcut starts from one empty row");
    auto rows = run_expand_count(core_, txn_, count, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (count.answers_return) {
      QueryResult result;
      result.columns = count.names;
      result.rows.reserve(rows->size());
      for (const Row& row : *rows) {
        auto& values = result.rows.emplace_back();
        for (const std::string& name : count.names) {
          auto value = core_.binding_to_value(txn_, row.at(name));
          if (!value) return std::unexpected(std::move(value.error()));
          values.push_back(std::move(*value));
        }
      }
      answered_ = std::move(result);
      return {};
    }
    rows_ = std::move(*rows);
    bound_ = NameSet(count.names.begin(), count.names.end());
    return {};
  }

  // The items of the aggregating RETURN the part at `i` feeds directly, when
  // its rows can be folded into groups as they are matched (no ORDER BY or
  // DISTINCT needs them afterwards); null otherwise.
  const std::vector<ast::ReturnItem>* grouping_return(std::size_t i) const {
    const ast::QueryPart& part = clauses_[i].as<C::Match>()->part;
    if (i + 1 != clauses_.size() || part.with || paging_.order_by != nullptr) return nullptr;
    const auto* ret = tail_ ? tail_->as<ast::Tail::Return>() : nullptr;
    if (ret == nullptr || ret->distinct || !any_aggregate(ret->items)) return nullptr;
    return &ret->items;
  }

  // The last MATCH folded into the RETURN's groups, row by row.
  Result<void> group_stream(const ir::LogicalPlan& plan, const std::vector<ast::ReturnItem>& items) {
    auto stream = core_.stream_plan(txn_, plan, rows_, guard_, std::nullopt);
    auto grouped = aggregate_stream_rows(core_, txn_, items, *stream, guard_);
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    QueryResult result;
    result.columns.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) result.columns.push_back(check::item_output_name(k, items[k]));
    result.rows = std::move(*grouped);
    answered_ = std::move(result);
    return {};
  }

  // The whole statement from the store's totals.
  Result<void> run_stored_count(const ir::StoredCount& count) {
    const lumora_graph::Txn txn = txn_.txn();
    auto total = count.relationships ? GraphStore::rel_type_count_in_txn(txn, count.name)
                                     : GraphStore::label_count_in_txn(txn, count.name);
    if (!total) return std::unexpected(graph_failure(std::move(total.error())));
    if (*total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(QueryError::type("count() overflow"));
    }
    const Value value(PropertyValue(static_cast<std::int64_t>(*total)));
    QueryResult result;
    result.columns = count.names;
    result.rows.emplace_back(count.names.size(), value);
    answered_ = std::move(result);
    return {};
  }

  // shortestPath((a)-[*]-(b)) between nodes bound before, then the part's WHERE.
  Result<std::vector<Row>> match_shortest_path(const ast::QueryPart& part) {
    auto rows = eval_shortest_path_part(txn_, part, std::move(rows_), guard_);
    if (!rows || !part.where_clause) return rows;
    return keep_where(std::move(*rows), *part.where_clause);
  }

  // The rows for which the predicate is true; false and null drop a row.
  Result<std::vector<Row>> keep_where(std::vector<Row> rows, const ast::Expr& predicate) {
    std::vector<Row> kept;
    for (Row& row : rows) {
      if (auto ok = guard_.step(); !ok) return std::unexpected(std::move(ok.error()));
      auto keep = core_.eval_expr(txn_, predicate, row, guard_);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (*keep == true) kept.push_back(std::move(row));
    }
    return kept;
  }

  // `p = ...`: every element named, the path assembled per row, and the
  // WHERE (which may read p) applied once the path exists. For an OPTIONAL
  // part it decides which matches count, before unmatched rows get nulls.
  Result<std::vector<Row>> match_named_path(const ast::QueryPart& part, const planner::PartPlan& planned) {
    const planner::NamedPattern& named = *planned.path;
    const auto finish = [&](Row& row) -> Result<bool> {
      bind_path(named.pattern, named.generated, *part.path_var, row);
      if (!part.where_clause) return true;
      auto keep = core_.eval_expr(txn_, *part.where_clause, row, guard_);
      if (!keep) return std::unexpected(std::move(keep.error()));
      return *keep == true;
    };
    if (part.optional) {
      NameSet new_vars = planner::pattern_new_vars(part.pattern, bound_);
      new_vars.insert(*part.path_var);
      return core_.eval_optional_part(txn_, *planned.plan, rows_, new_vars, guard_, finish);
    }
    auto rows = collect(*planned.plan, planned.row_budget);
    if (!rows) return rows;
    std::vector<Row> kept;
    for (Row& row : *rows) {
      if (auto ok = guard_.step(); !ok) return std::unexpected(std::move(ok.error()));
      auto keep = finish(row);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (*keep) kept.push_back(std::move(row));
    }
    return kept;
  }

  // The plan's rows over the working rows; with a budget, no more are pulled.
  Result<std::vector<Row>> collect(const ir::LogicalPlan& plan, std::optional<std::uint64_t> budget) {
    if (budget == std::uint64_t{0}) return std::vector<Row>{};
    auto stream = core_.stream_plan(txn_, plan, rows_, guard_, budget);
    return collect_rows(*stream, budget, guard_);
  }

  Result<QueryResult> run_tail() { return checked(project_tail()); }

  Result<QueryResult> checked(Result<QueryResult> result) {
    if (!result) return result;
    if (auto ok = guard_.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
    // The result fails at its first row over the maximum.
    const auto& max = guard_.options().max_result_rows;
    if (max && result->rows.size() > *max) {
      if (auto ok = guard_.check_result_rows(*max + 1); !ok) return std::unexpected(std::move(ok.error()));
    }
    return result;
  }

  Result<QueryResult> project_tail() {
    const ast::OrderBy* order_by = paging_.order_by;
    const bool distinct = tail_distinct(tail_);
    const auto* ret = tail_ ? tail_->as<ast::Tail::Return>() : nullptr;
    const auto* star = tail_ ? tail_->as<ast::Tail::ReturnStar>() : nullptr;
    const bool aggregating = ret && any_aggregate(ret->items);
    // SKIP and LIMIT page the returned rows only: a write tail acts on every
    // row and is paged after it has run.
    const bool writes = tail_ && !ret && !star;
    if (!order_by && !distinct && !aggregating && !writes) page_rows(rows_, paging_.skip, paging_.limit);
    if ((ret || star) && order_by && !distinct && !aggregating) {
      if (auto ok = check_known_result_size(); !ok) return std::unexpected(std::move(ok.error()));
    }

    Result<QueryResult> result = QueryResult{};
    if (ret || star) {
      std::vector<ast::ReturnItem> star_items;
      if (star) {
        if (bound_.empty()) return std::unexpected(QueryError::semantic("RETURN * needs at least one variable in scope"));
        star_items = check::star_items(std::vector<std::string>(bound_.begin(), bound_.end()));
      }
      const std::span<const ast::ReturnItem> items = ret ? std::span<const ast::ReturnItem>(ret->items) : star_items;
      if (order_by && aggregating) {
        return materialize_aggregating_return_with_order(core_, txn_, items, rows_, *order_by, paging_.skip,
                                                         paging_.limit, guard_);
      }
      const bool final_rows = !order_by && !distinct && !aggregating;
      result = core_.materialize_return(txn_, items, rows_, distinct, final_rows, guard_);
      if (!result || !order_by) return page_after(std::move(result), distinct || aggregating);
      if (distinct) {
        return apply_order_by_columns(core_, txn_, std::move(*result), *order_by, ret ? &ret->items : nullptr,
                                      paging_.skip, paging_.limit);
      }
      return apply_order_by_with_scope(core_, txn_, rows_, std::move(*result), ret ? &ret->items : &star_items,
                                       *order_by, paging_.skip, paging_.limit);
    }
    if (!writes) return result;  // no tail: no columns, no rows
    result = write_tail(*tail_);
    if (!result || !order_by) return page_after(std::move(result), true);
    return apply_order_by_columns(core_, txn_, std::move(*result), *order_by, nullptr, paging_.skip, paging_.limit);
  }

  // A mutating tail acts on every working row, then projects its RETURN
  // (if any) over the same rows, which still bind what it deleted.
  Result<QueryResult> write_tail(const ast::Tail& tail) {
    require_write(txn_);
    using T = ast::Tail;
    Result<void> done;
    const ast::ReturnTail* returns = nullptr;
    if (const auto* set = tail.as<T::Set>()) {
      done = set_items(set->items);
      returns = set->returns ? &*set->returns : nullptr;
    } else if (const auto* remove = tail.as<T::Remove>()) {
      done = remove_items(remove->items);
      returns = remove->returns ? &*remove->returns : nullptr;
    } else if (const auto* create_tail = tail.as<T::Create>()) {
      done = create(create_tail->patterns);
      returns = create_tail->returns ? &*create_tail->returns : nullptr;
    } else if (const auto* del = tail.as<T::Delete>()) {
      done = delete_targets(core_, txn_, del->items, rows_, false, guard_);
      returns = del->returns ? &*del->returns : nullptr;
    } else {
      const auto& detach = std::get<T::DetachDelete>(tail.node);
      done = delete_targets(core_, txn_, detach.items, rows_, true, guard_);
      returns = detach.returns ? &*detach.returns : nullptr;
    }
    if (!done) return std::unexpected(std::move(done.error()));
    if (returns == nullptr) return QueryResult{};
    return core_.materialize_return(txn_, returns->items, rows_, returns->distinct, false, guard_);
  }

  // An ordered RETURN without aggregates or DISTINCT returns one row per
  // working row in its page: a result over the maximum fails before it is
  // projected and sorted.
  Result<void> check_known_result_size() {
    const auto& max = guard_.options().max_result_rows;
    if (!max) return {};
    const std::uint64_t skip = paging_.skip.value_or(0);
    std::uint64_t count = rows_.size() > skip ? rows_.size() - skip : 0;
    if (paging_.limit) count = std::min(count, *paging_.limit);
    if (count > *max) return guard_.check_result_rows(*max + 1);
    return {};
  }

  Result<QueryResult> page_after(Result<QueryResult> result, bool page) {
    if (result && page) page_rows(result->rows, paging_.skip, paging_.limit);
    return result;
  }

  ExecutorCore& core_;
  TxnRef txn_;
  const std::vector<ast::QueryClause>& clauses_;
  const std::optional<ast::Tail>& tail_;
  const Paging& paging_;
  ExecutionGuard& guard_;
  std::vector<Row> rows_;
  // The statement's result when its last MATCH part answered it whole (a
  // stored count, or the RETURN's groups folded from the part's rows).
  std::optional<QueryResult> answered_;
  NameSet bound_;
  planner::MatchClauseScope scope_;
  planner::StatementFrame frame_;
};

}  // namespace

Result<QueryResult> ExecutorCore::execute_match_seeded(TxnRef txn, const std::vector<ast::QueryClause>& clauses,
                                                       const std::optional<ast::Tail>& tail, const Paging& paging,
                                                       const Row* seed, ExecutionGuard& guard) {
  MatchDriver driver(*this, txn, clauses, tail, paging, guard);
  return driver.run(seed);
}

}  // namespace lumora_query::exec
