// The MATCH clause driver: runs the clauses of one Match statement in order,
// then turns the working rows into the result through the statement tail.
// Clauses that need only the row in hand (MATCH, UNWIND, WITH without
// grouping, DISTINCT or ORDER BY) are chained as row streams, so rows flow
// to the RETURN one at a time and a LIMIT or a row maximum stops the work
// behind it; an OPTIONAL MATCH makes each row's matches as they are pulled.
// A grouping WITH or RETURN folds each row into its group as it comes. The
// rest (writes, CALL, shortestPath, ordering) first take every row before
// them, as their meaning needs. A plain RETURN
// hands its rows out as they are pulled; a lone count of a label or type is
// read from the store's totals.

#include <algorithm>
#include <deque>
#include <limits>

#include "check/projection.h"
#include "exec/run/clause_streams.h"
#include "exec/run/executor_core.h"
#include "exec/count/count_shape.h"
#include "exec/count/fast_count.h"
#include "exec/rows/named_path.h"
#include "exec/project/grouped_output.h"
#include "exec/project/projection_order.h"
#include "exec/run/result_rows.h"
#include "exec/read/repeated_values.h"
#include "exec/read/shortest_path.h"
#include "exec/write/write_clauses.h"
#include "lumora_query/internal_error.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"
#include "plan/physical.h"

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
  MatchDriver(const MatchDriver&) = delete;
  MatchDriver& operator=(const MatchDriver&) = delete;
  // A stopped statement lets go of the rows it holds: they are freed once it has reported.
  ~MatchDriver() { guard_.let_go(rows_); }

  // Runs the clauses; the rows of the last one are left to pull. `kept`,
  // when given, is what the subquery keeps, found already by the caller.
  Result<void> open(const Row* seed, KeptSubquery* kept = nullptr) {
    std::vector<Row> start;
    start.push_back(seed ? *seed : Row{});
    if (seed) {
      for (const auto& [name, binding] : *seed) bound_.insert(name);
    }
    seeded_ = seed != nullptr && !seed->empty();
    kept_ = kept;
    // A subquery of a read-only statement plans its parts once for every row.
    if (kept_ == nullptr && seed != nullptr && core_.statement().read_only()) {
      kept_ = core_.inner_plans().subquery(
          SubquerySite{clauses_, tail_ ? &*tail_ : nullptr, paging_.order_by, paging_.skip, paging_.limit}, *seed);
    }
    frame_.mode = core_.run_mode(txn_, guard_.options(), seeded_);
    core_.statement().plan_expression_label_tests(planner::expression_label_members(frame_.mode));
    tail_plan_ = planner::choose_return_variants(frame_);
    input_ = owned_rows_stream(std::move(start));
    for (std::size_t i = 0; i < clauses_.size(); i = clause_end(i)) {
      if (auto ok = run_clause(i); !ok) return ok;
      if (auto ok = guard_.checkpoint(); !ok) return ok;
      if (answered_) return {};
    }
    return {};
  }

  Result<QueryResult> run(const Row* seed) {
    if (auto ok = open(seed); !ok) return std::unexpected(std::move(ok.error()));
    if (!streams_result()) return finish();
    QueryResult result;
    result.columns = result_columns();
    // Projected as a cursor projects, so that a RETURN's raw property reads
    // (and the values kept for a repeated node) serve a whole result too.
    for (;;) {
      std::vector<Value> row;
      auto more = next_result_row_into(row);
      if (!more) {
        guard_.let_go(result.rows);
        return std::unexpected(std::move(more.error()));
      }
      if (!*more) break;
      result.rows.push_back(std::move(row));
    }
    return result;
  }

  // Whether the subquery seeded with `seed` has a row: as run() finds
  // them, but the RETURN's items are evaluated only where one may fail (an
  // existence test needs no values).
  Result<bool> exists(const Row& seed, KeptSubquery* kept) {
    if (auto ok = open(&seed, kept); !ok) return std::unexpected(std::move(ok.error()));
    return has_row();
  }

  // exists() for the next seed, with the same names, over the streams the
  // last one built, started over: none, with nothing run, when they cannot
  // be (the driver is then to be made anew).
  Result<std::optional<bool>> restart_exists(const Row& seed) {
    if (answered_ || !input_ || !rows_.empty() || !streams_result() || label_scan_ != nullptr ||
        label_top_ != nullptr || !input_->restart(std::span<const Row>(&seed, 1))) {
      return std::optional<bool>();
    }
    skipped_ = 0;
    returned_ = 0;
    result_done_ = false;
    ended_by_.reset();
    // The checks open() makes after each clause.
    for (std::size_t i = 0; i < clauses_.size(); i = clause_end(i)) {
      if (auto ok = guard_.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
    }
    auto found = has_row();
    if (!found) return std::unexpected(std::move(found.error()));
    return std::optional<bool>(*found);
  }

  // A large ordered result made by finish() is left in `held`, compactly,
  // instead of in the result's rows (see ordered_return).
  void hold_ordered_in(std::optional<OrderedRows>* held) noexcept { held_ = held; }

  // Whether the result comes row by row from next_result_row: a RETURN with
  // nothing that needs every row first.
  bool streams_result() const {
    if (answered_ || paging_.order_by != nullptr || tail_distinct(tail_)) return false;
    if (tail_ && tail_->is<ast::Tail::ReturnStar>()) return true;
    const auto* ret = tail_ ? tail_->as<ast::Tail::Return>() : nullptr;
    return ret != nullptr && !any_aggregate(ret->items);
  }

  // The whole result of a statement that does not stream it.
  Result<QueryResult> finish() {
    if (answered_) return checked(page_after(std::move(*answered_), true));
    if (const auto* items = grouping_return()) return label_scan_ ? group_label_scan(*items) : group_stream(*items);
    if (label_top_ && ordered_return_streams()) return checked(order_label_scan());
    if (input_ && ordered_return_streams()) return checked(order_returned());
    if (auto ok = materialize(); !ok) return std::unexpected(std::move(ok.error()));
    return run_tail();
  }

  std::vector<std::string> result_columns() {
    std::vector<std::string> names;
    const auto items = return_items();
    names.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) names.push_back(check::item_output_name(k, items[k]));
    return names;
  }

  // The next working row to return, lent by the input (valid until its next
  // pull; the projection only reads it): SKIP's rows are dropped
  // unprojected, no row is pulled past LIMIT, and a row over the maximum
  // fails before it is made. Null after the last row, and on a failure, then
  // put in `failed` (passed empty).
  const Row* next_returned(std::optional<QueryError>& failed) {
    if (!may_pull()) {
      if (ended_by_) failed = std::move(*std::exchange(ended_by_, std::nullopt));
      return nullptr;
    }
    const Row* row = input_->lend(failed);
    if (row == nullptr) {
      if (failed) {
        result_done_ = true;
      } else if (auto ended = end_result(); !ended) {
        failed = std::move(ended.error());
      }
      return nullptr;
    }
    ++returned_;
    if (auto ok = guard_.check_result_rows(returned_); !ok) {
      result_done_ = true;
      failed = std::move(ok.error());
      return nullptr;
    }
    return row;
  }

  // The next returned row, projected.
  std::optional<Result<std::vector<Value>>> next_result_row() {
    using Out = Result<std::vector<Value>>;
    std::optional<QueryError> failed;
    const Row* row = next_returned(failed);
    if (failed) return Out(std::unexpected(std::move(*failed)));
    if (row == nullptr) return std::nullopt;
    const auto items = return_items();
    std::vector<Value> values;
    values.reserve(items.size());
    for (const ast::ReturnItem& item_expr : items) {
      auto value = core_.eval().eval_return_expr(txn_, item_expr.expr, *row, guard_);
      if (!value) {
        result_done_ = true;
        return Out(std::unexpected(std::move(value.error())));
      }
      values.push_back(std::move(*value));
    }
    return Out(std::move(values));
  }

  // has_row's answer over the opened clauses.
  Result<bool> has_row() {
    if (!streams_result()) {
      auto result = finish();
      if (!result) return std::unexpected(std::move(result.error()));
      return !result->rows.empty();
    }
    bool found = false;
    const auto items = return_items();
    for (;;) {
      std::optional<QueryError> failed;
      const Row* row = next_returned(failed);
      if (failed) return std::unexpected(std::move(*failed));
      if (row == nullptr) return found;
      found = true;
      for (const ast::ReturnItem& item : items) {
        if (auto ok = existence_item(item.expr, *row); !ok) {
          result_done_ = true;
          return std::unexpected(std::move(ok.error()));
        }
      }
    }
  }

  // An item of a row an existence test pulled: evaluated as run() would
  // when it may fail, else only its step counted. A literal never fails,
  // nor does a variable in a read transaction, where every entity exists.
  Result<void> existence_item(const ast::ReturnExpr& expr, const Row& row) {
    using E = ast::ReturnExpr;
    if (expr.as<E::Lit>() != nullptr || (expr.as<E::Var>() != nullptr && txn_.read() != nullptr)) {
      return guard_.step();
    }
    auto value = core_.eval().eval_return_expr(txn_, expr, row, guard_);
    if (!value) return std::unexpected(std::move(value.error()));
    return {};
  }

  // The general RETURN: each item evaluated.
  Result<bool> evaluated_row_into(std::span<const ast::ReturnItem> items, const Row& row,
                                                    std::vector<Value>& out) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      auto value = core_.eval().eval_return_expr(txn_, items[k].expr, row, guard_);
      if (!value) {
        result_done_ = true;
        return std::unexpected(std::move(value.error()));
      }
      out[k] = std::move(*value);
    }
    return true;
  }

  // As next_result_row, projected into `out`: true with a row, false after
  // the last. A cell keeps its value's storage from the row before, so a
  // property read again in the next row is decoded into it. A property read
  // raw is offered to `taker` first, if any.
  Result<bool> next_result_row_into(std::vector<Value>& out, StoredCellTaker* taker = nullptr) {
    taker_ = taker;
    std::optional<QueryError> failed;
    const Row* lent = next_returned(failed);
    if (failed) return std::unexpected(std::move(*failed));
    if (lent == nullptr) return false;
    if (!projected_) {
      projected_ = return_items();
      item_reads_.clear();
      item_reads_.resize(projected_->size());
      raw_return_ = return_variants().raw_return;
      lone_var_ = lone_prop_var(*projected_);
    }
    const std::span<const ast::ReturnItem> items = *projected_;
    out.resize(items.size());
    const Row& row = *lent;
    if (!raw_return_) return evaluated_row_into(items, row, out);
    if (lone_var_) {
      // Every item reads a property of one variable: it is found once, and
      // a node of a read transaction is read straight through the open reader.
      const Binding* entity = entity_in(row, *lone_var_, item_reads_.front().var);
      const auto* node = entity != nullptr ? entity->get_if<Binding::Node>() : nullptr;
      if (node != nullptr && core_.props().node_raw_reads_ready(txn_)) {
        for (std::size_t k = 0; k < items.size(); ++k) {
          if (auto ok = node_prop_into(k, items[k].expr, row, node->id, item_reads_[k], out[k]); !ok) {
            result_done_ = true;
            return std::unexpected(std::move(ok.error()));
          }
        }
        return true;
      }
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (auto ok = project_into(k, items[k].expr, row, item_reads_[k], out[k]); !ok) {
        result_done_ = true;
        return std::unexpected(std::move(ok.error()));
      }
    }
    return true;
  }

 private:
  struct ItemRead;

  // One returned item into `cell`, the value eval_return_expr gives, with
  // the same steps counted: a node or relationship property is read into
  // the stored value the cell holds already.
  [[gnu::always_inline]] Result<void> project_into(std::size_t column, const ast::ReturnExpr& expr, const Row& row,
                                                   ItemRead& read, Value& cell) {
    const auto* prop = expr.as<ast::ReturnExpr::Prop>();
    const Binding* entity = prop != nullptr ? entity_in(row, prop->access.var, read.var) : nullptr;
    if (entity == nullptr) {
      auto value = core_.eval().eval_return_expr(txn_, expr, row, guard_);
      if (!value) return std::unexpected(std::move(value.error()));
      cell = std::move(*value);
      return {};
    }
    if (auto go_on = guard_.step(); !go_on) return go_on;
    if (const auto* node = entity->get_if<Binding::Node>(); node != nullptr && txn_.read() != nullptr) {
      return node_item_into(column, prop->access, *entity, node->id, read, cell);
    }
    PropertyValue& stored = stored_cell(cell);
    lumora_graph::ByteSpan raw;
    auto found = core_.props().binding_prop_raw(txn_, prop->access, *entity, read.key, raw);
    return finish_cell(core_.props().prop_into_from_raw(std::move(found), raw, txn_, prop->access, *entity, stored), stored,
                       cell);
  }

  // project_into for a node's property in a read transaction. The value is
  // kept by the item and given again while rows come with the same node (an
  // expansion's start comes once per relationship), without finding its
  // record again; so are the values of nodes that come again later (an
  // expansion's far node, reached by many rows). Inline: a kept value costs
  // the offer alone.
  [[gnu::always_inline]] Result<void> node_item_into(std::size_t column, const ast::PropAccess& access,
                                                     const Binding& entity, NodeId node, ItemRead& read, Value& cell) {
    if (read.kept_node != node) {
      if (auto kept = keep_node_value(access, entity, node, read); !kept) return kept;
    }
    if (read.kept_offered && taker_ != nullptr) {
      auto taken = offer_cell(column, read.kept_cell);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) return {};
    }
    PropertyValue& stored = stored_cell(cell);
    if (read.kept_present) stored = read.kept;
    return finish_cell(read.kept_present, stored, cell);
  }

  // The item's value of `node`, found among the values held for nodes read
  // again or read from the store, kept with the cell it is offered as.
  [[gnu::noinline]] Result<void> keep_node_value(const ast::PropAccess& access, const Binding& entity, NodeId node,
                                                 ItemRead& read) {
    read.kept_node.reset();
    if (const auto held = read.repeated.find_into(node, read.kept); held != RepeatedValues::Held::No) {
      read.kept_present = held == RepeatedValues::Held::Value;
    } else {
      // A node of a read transaction is read through the inline raw read.
      lumora_graph::ByteSpan raw;
      auto found = core_.props().binding_prop_raw(txn_, access, entity, read.key, raw);
      auto present = core_.props().prop_into_from_raw(std::move(found), raw, txn_, access, entity, read.kept);
      if (!present) return std::unexpected(std::move(present.error()));
      read.kept_present = *present;
      read.repeated.read(node, *present ? &read.kept : nullptr);
    }
    read.kept_node = node;
    read.kept_offered = read.kept_present && cell_of(read.kept, read.kept_cell);
    return {};
  }

  // project_into for item `expr`, a property read of `node`, with the node
  // reader ready: the same read, value and steps.
  [[gnu::always_inline]] Result<void> node_prop_into(std::size_t column, const ast::ReturnExpr& expr, const Row& row,
                                                     NodeId node, ItemRead& read, Value& cell) {
    if (!read.key.known || !read.key.id) [[unlikely]] return project_into(column, expr, row, read, cell);
    if (auto go_on = guard_.step(); !go_on) return go_on;
    PropertyValue& stored = stored_cell(cell);
    lumora_graph::ByteSpan raw;
    // The reader answers Found or Missing (never Unavailable), so the bytes
    // are decoded here as prop_into_from_raw would.
    auto found = core_.props().read_node_raw(node, *read.key.id, raw, read.key.at);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found != RawProp::Found) return finish_cell(false, stored, cell);
    if (taker_ != nullptr) {
      auto taken = offer(column, raw, stored);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) return {};
    }
    if (auto decoded = lumora_graph::encode::decode_value_into(raw, stored); !decoded) [[unlikely]] {
      return std::unexpected(graph_failure(std::move(decoded.error())));
    }
    return finish_cell(true, stored, cell);
  }

  // Offers item `column`'s stored bytes `raw` to taker_ as the cell they
  // would make: true when taken, with the copy's steps counted as
  // finish_cell counts them. A kind read apart from the common four is
  // decoded into `stored` first. Null, lists and maps are not offered.
  [[gnu::always_inline]] Result<bool> offer(std::size_t column, lumora_graph::ByteSpan raw, PropertyValue& stored) {
    using Tag = PropertyValue::Tag;
    namespace encode = lumora_graph::encode;
    StoredCell cell;
    const auto tag = raw.empty() ? Tag::Null : static_cast<Tag>(std::to_integer<std::uint8_t>(raw[0]));
    bool read = false;
    switch (tag) {
      case Tag::Null:
      case Tag::List:
      case Tag::Map: return false;
      case Tag::Int: read = encode::raw_int(raw, cell.integer); break;
      case Tag::Float: read = encode::raw_float(raw, cell.real); break;
      case Tag::Bool: read = encode::raw_bool(raw, cell.boolean); break;
      case Tag::String: read = encode::raw_text(raw, cell.text); break;
      default:
        read = encode::decode_value_into(raw, stored).has_value() && stored.tag() == tag;
        cell.value = &stored;
        break;
    }
    // Bytes the fast reads refuse take the general decode, which names the fault.
    if (!read) return false;
    cell.tag = tag;
    return offer_cell(column, cell);
  }

  // The cell `value` is offered as (a view of it); false for null, lists
  // and maps, which are not offered.
  static bool cell_of(const PropertyValue& value, StoredCell& cell) {
    using Tag = PropertyValue::Tag;
    cell = StoredCell{};
    cell.tag = value.tag();
    switch (cell.tag) {
      case Tag::Null:
      case Tag::List:
      case Tag::Map: return false;
      case Tag::Int: cell.integer = *value.get_if<std::int64_t>(); break;
      case Tag::Float: cell.real = *value.get_if<double>(); break;
      case Tag::Bool: cell.boolean = *value.get_if<bool>(); break;
      case Tag::String: cell.text = *value.get_if<std::string>(); break;
      default: cell.value = &value; break;
    }
    return true;
  }

  [[gnu::always_inline]] Result<bool> offer_cell(std::size_t column, const StoredCell& cell) {
    if (!taker_->take(column, cell)) return false;
    if (const std::uint64_t weight = cell.text.size() / kCopyBytesPerStep; weight > 0) {
      if (auto go_on = guard_.step(weight); !go_on) return std::unexpected(std::move(go_on.error()));
    }
    return true;
  }

  // The stored value `cell` holds, made when it holds another kind.
  static PropertyValue& stored_cell(Value& cell) {
    auto* stored = std::get_if<PropertyValue>(&cell.payload());
    if (stored == nullptr) stored = &cell.payload().emplace<PropertyValue>();
    return *stored;
  }

  // A property read into `stored`, the value of `cell`, made what
  // eval_return_expr gives: none is null, and the copy's steps are counted.
  [[gnu::always_inline]] Result<void> finish_cell(Result<bool> present, PropertyValue& stored, Value& cell) {
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) {
      cell = Value();
      return {};
    }
    if (const std::uint64_t weight = copy_weight(stored); weight > 0) {
      if (auto go_on = guard_.step(weight); !go_on) return go_on;
    }
    // Null and lists are lifted, as eval_return_expr does; a scalar stays stored.
    const auto tag = stored.tag();
    if (tag == PropertyValue::Tag::Null || tag == PropertyValue::Tag::List) {
      cell = property_value_to_value(std::move(stored));
    }
    return {};
  }

  // The variable every item reads a property of; none when an item is
  // anything else or the items read more than one variable.
  static std::optional<std::string_view> lone_prop_var(std::span<const ast::ReturnItem> items) {
    std::optional<std::string_view> var;
    for (const ast::ReturnItem& item : items) {
      const auto* prop = item.expr.as<ast::ReturnExpr::Prop>();
      if (prop == nullptr || (var && *var != prop->access.var)) return std::nullopt;
      var = prop->access.var;
    }
    return var;
  }

  // Whether next_returned pulls a row: false once the result is done, or
  // when SKIP's rows ran out or LIMIT is reached (then done, with the
  // failure it ended on in ended_by_, if any).
  bool may_pull() {
    if (result_done_) return false;
    for (; skipped_ < paging_.skip.value_or(0); ++skipped_) {
      std::optional<QueryError> failed;
      if (input_->lend(failed) != nullptr) continue;
      if (failed) {
        result_done_ = true;
        ended_by_ = std::move(failed);
      } else if (auto ended = end_result(); !ended) {
        ended_by_ = std::move(ended.error());
      }
      return false;
    }
    if (paging_.limit && returned_ >= *paging_.limit) {
      if (auto ended = end_result(); !ended) ended_by_ = std::move(ended.error());
      return false;
    }
    return true;
  }

  // The result is done: the statement's last check.
  Result<void> end_result() {
    result_done_ = true;
    return guard_.checkpoint();
  }

  // The row's node or relationship bound to `var`; null for anything else.
  [[gnu::always_inline]] static const Binding* entity_in(const Row& row, std::string_view var, NameSlot& slot) {
    const std::size_t at = row.find(var, slot).index();
    if (at == row.size()) return nullptr;
    const Binding& binding = row.binding_at(at);
    return binding.holds<Binding::Node>() || binding.holds<Binding::Edge>() ? &binding : nullptr;
  }

  // The index after the clause at `i`: an OPTIONAL MATCH's comma-separated
  // parts run together, every other part on its own.
  std::size_t clause_end(std::size_t i) const {
    const auto* match = clauses_[i].as<C::Match>();
    if (match == nullptr || !match->part.optional) return i + 1;
    std::size_t end = i + 1;
    while (end < clauses_.size()) {
      const auto* next = clauses_[end].as<C::Match>();
      if (next == nullptr || !next->part.continues_clause) break;
      ++end;
    }
    return end;
  }

  Result<void> run_clause(std::size_t i) {
    const C& clause = clauses_[i];
    if (const auto* match = clause.as<C::Match>()) {
      if (match->part.optional && !match->part.shortest_path) return run_optional(i, clause_end(i));
      return run_match(match->part, i);
    }
    if (const auto* with = clause.as<C::With>()) return carry(&with->clause, NameSet{});
    if (const auto* unwind = clause.as<C::Unwind>()) return run_unwind(unwind->clause);
    // The rest take every row before them.
    if (auto ok = materialize(); !ok) return ok;
    if (auto ok = run_blocking(clause); !ok) return ok;
    if (auto ok = guard_.check_intermediate_rows(rows_.size()); !ok) return ok;
    resume();
    if (const auto* call = clause.as<C::Call>()) return carry(call->clause.with ? &*call->clause.with : nullptr, yielded_);
    if (const auto* merge = clause.as<C::Merge>()) {
      NameSet new_names = planner::pattern_all_vars(merge->clause.pattern);
      if (merge->clause.path_var) new_names.insert(*merge->clause.path_var);
      return carry(merge->clause.with ? &*merge->clause.with : nullptr, new_names);
    }
    return {};
  }

  // CALL and the write clauses, over rows_.
  Result<void> run_blocking(const C& clause) {
    if (const auto* call = clause.as<C::Call>()) return run_call(call->clause);
    require_write(txn_);
    if (const auto* merge = clause.as<C::Merge>()) return run_merge(merge->clause);
    if (const auto* set = clause.as<C::Set>()) return set_items(set->items);
    if (const auto* del = clause.as<C::Delete>()) {
      return delete_targets(core_.parts(), txn_, del->items, rows_, del->detach, guard_);
    }
    if (const auto* remove = clause.as<C::Remove>()) return remove_items(remove->items);
    return create(std::get<C::Create>(clause.node).patterns);
  }

  Result<void> run_unwind(const ast::UnwindClause& unwind) {
    input_ = counted_stream(unwind_stream(std::move(input_), core_.eval(), txn_, unwind, guard_), guard_);
    if (unwind.where_clause) {
      input_ = filter_stream(std::move(input_), [this, &unwind](Row& row) -> Result<bool> {
        auto keep = core_.eval().eval_with_expr(txn_, *unwind.where_clause, row, guard_);
        if (!keep) return std::unexpected(std::move(keep.error()));
        return keep->value_or(false);
      });
    }
    return carry(unwind.with ? &*unwind.with : nullptr, NameSet{unwind.var});
  }

  Result<void> run_call(const ast::CallClause& call) {
    yielded_.clear();
    auto rows = call_rows(core_.eval(), txn_, call, rows_, yielded_, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    return {};
  }

  Result<void> run_merge(const ast::MergeClause& merge) {
    auto rows = merge_rows(core_, txn_, merge, rows_, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    return {};
  }

  // Every row of the stream so far into rows_.
  Result<void> materialize() {
    if (!input_) return {};
    auto rows = collect_rows(*input_, std::nullopt, guard_);
    input_.reset();
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    return {};
  }

  // rows_ become the stream the next clause reads.
  void resume() {
    input_ = owned_rows_stream(std::move(rows_), &guard_);
    rows_.clear();
  }

  Result<void> set_items(const std::vector<ast::SetItem>& items) {
    const StatementParts parts = core_.parts();
    for (const Row& row : rows_) {
      if (auto ok = guard_.step(); !ok) return ok;
      for (const ast::SetItem& item : items) {
        if (auto ok = apply_set_item(parts, txn_, row, item, guard_); !ok) return ok;
      }
    }
    return {};
  }

  Result<void> remove_items(const std::vector<ast::RemoveItem>& items) {
    for (const Row& row : rows_) {
      if (auto ok = guard_.step(); !ok) return ok;
      for (const ast::RemoveItem& item : items) {
        if (auto ok = apply_remove_item(core_.statement(), core_.reads(), txn_, row, item); !ok) return ok;
      }
    }
    return {};
  }

  // CREATE binds every variable of its patterns directly, without a carry.
  Result<void> create(const std::vector<ast::Pattern>& patterns) {
    auto rows = materialize_create(core_.statement(), core_.eval(), txn_, patterns, std::move(rows_), guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    for (const ast::Pattern& pattern : patterns) bound_.merge(planner::pattern_all_vars(pattern));
    return {};
  }

  // A WITH (or, without one, the new names carried on). A WITH that needs
  // no other row than its own projects the rows as they pass.
  Result<void> carry(const ast::WithClause* with, const NameSet& new_names) {
    if (with != nullptr && !with->distinct && !with->order_by && !any_aggregate(with->items)) {
      const ast::WithClause* clause = with;
      if (with->star) {
        // WITH *: every visible name (sorted), then the clause's own items.
        clause = &expanded_.emplace_back(*with);
        expanded_.back().items = check::with_items(*with, bound_, new_names);
      }
      std::vector<std::string> names;
      for (std::size_t k = 0; k < clause->items.size(); ++k) names.push_back(check::item_output_name(k, clause->items[k]));
      bound_ = NameSet(names.begin(), names.end());
      input_ = counted_stream(with_stream(std::move(input_), core_.eval(), txn_, *clause, std::move(names), guard_),
                              guard_);
      return {};
    }
    if (with == nullptr) {
      bound_.insert(new_names.begin(), new_names.end());
      return {};
    }
    if (any_aggregate(with->items)) return group_with(*with, new_names);
    if (auto ok = materialize(); !ok) return ok;
    auto rows = core_.apply_with_or_carry(txn_, with, std::move(rows_), new_names, bound_, guard_);
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    if (auto ok = guard_.check_intermediate_rows(rows_.size()); !ok) return ok;
    resume();
    return {};
  }

  // An aggregating WITH: the rows folded into its groups as they come.
  Result<void> group_with(const ast::WithClause& with, const NameSet& new_names) {
    const ast::WithClause* clause = &with;
    if (with.star) {  // WITH * projects every name bound so far too
      clause = &expanded_.emplace_back(with);
      expanded_.back().items = check::with_items(with, bound_, new_names);
    }
    // The variants are chosen over all its items, as EXPLAIN chooses them.
    const planner::ProjectionPlan planned = planner::choose_with_variants(with, clause->items, frame_.mode);
    auto rows = grouped_with(core_.parts(), txn_, *clause, *input_, planned.stored_bytes_group, guard_);
    input_.reset();
    if (!rows) return std::unexpected(std::move(rows.error()));
    rows_ = std::move(*rows);
    bound_.clear();
    for (std::size_t k = 0; k < clause->items.size(); ++k) bound_.insert(check::item_output_name(k, clause->items[k]));
    if (auto ok = guard_.check_intermediate_rows(rows_.size()); !ok) return ok;
    resume();
    return {};
  }

  // A new MATCH clause: a scope of its own.
  void new_scope() {
    scope_ = planner::MatchClauseScope{};
    kept_scope_ = nullptr;
  }

  // The plan of the MATCH part at clause `i`: the one a subquery of a
  // read-only statement kept (its scope taken over only when a part after
  // it is planned), else planned now, and then kept when the subquery keeps
  // its plans.
  Result<const planner::PartPlan*> part_plan(std::size_t i) {
    if (const KeptSubquery::Part* part = kept_ != nullptr ? kept_->part(i) : nullptr) {
      kept_scope_ = &part->scope;
      return &part->plan;
    }
    if (kept_scope_ != nullptr) scope_ = *std::exchange(kept_scope_, nullptr);
    planner::GraphStatistics stats{txn_.txn(), core_.statement().shared_counts(txn_.read())};
    auto planned = planner::plan_match_part(frame_, i, bound_, scope_, stats);
    if (!planned) return std::unexpected(std::move(planned.error()));
    core_.statement().note_plan(*planned);
    if (kept_ != nullptr) return &kept_->keep(i, std::move(*planned), scope_).plan;
    return &plans_.emplace_back(std::move(*planned));
  }

  Result<void> run_match(const ast::QueryPart& part, std::size_t i) {
    if (!part.continues_clause) new_scope();
    auto planned = part_plan(i);
    if (!planned) return std::unexpected(std::move(planned.error()));
    const planner::PartPlan& plan = **planned;
    if (const auto* count = plan.plan ? plan.plan->as<ir::StoredCount>() : nullptr) return run_stored_count(*count);
    last_plan_ = &plan;
    if (const auto* count = plan.plan ? plan.plan->as<ir::ExpandCount>() : nullptr) {
      if (auto ok = materialize(); !ok) return ok;
      if (auto ok = run_count(*count); !ok) return ok;
      // Answering the RETURN leaves no working rows: the seed row is not one.
      if (!count->answers_return) {
        if (auto ok = guard_.check_intermediate_rows(rows_.size()); !ok) return ok;
      }
      resume();
      return {};
    }

    NameSet new_names = planner::pattern_all_vars(part.pattern);
    if (part.path_var) new_names.insert(*part.path_var);
    if (part.shortest_path) {
      if (auto ok = materialize(); !ok) return ok;
      Result<std::vector<Row>> matched = match_shortest_path(part);
      if (!matched) return std::unexpected(std::move(matched.error()));
      rows_ = std::move(*matched);
      if (auto ok = guard_.check_intermediate_rows(rows_.size()); !ok) return ok;
      resume();
    } else {
      input_ = plan_over_stream(std::move(input_), core_.parts(), txn_, *plan.plan, guard_, plan.row_budget,
                                plan.limited);
      if (part.path_var) input_ = filter_stream(std::move(input_), path_finisher(part, plan));
      label_scan_ = lone_label_scan(plan);
      label_top_ = plan.folded_scan_top ? plan.plan->as<ir::NodeByLabelScan>() : nullptr;
    }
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
          auto value = core_.nodes().binding_to_value(txn_, row.at(name));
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

  // The items of an aggregating RETURN whose groups can be folded from the
  // rows as they come; null otherwise. A DISTINCT without ORDER BY dedups
  // the projected rows afterwards; an ordered one orders the groups as they are.
  const std::vector<ast::ReturnItem>* grouping_return() const {
    const auto* ret = tail_ ? tail_->as<ast::Tail::Return>() : nullptr;
    if (ret == nullptr || (ret->distinct && paging_.order_by == nullptr) || !any_aggregate(ret->items)) return nullptr;
    return &ret->items;
  }

  // The label scan of `MATCH (n:L) RETURN <aggregating items>` in a read
  // transaction, whose rows can go to the groups without a stream between;
  // null for any other part.
  const ir::NodeByLabelScan* lone_label_scan(const planner::PartPlan& plan) const {
    return plan.folded_scan_group ? plan.plan->as<ir::NodeByLabelScan>() : nullptr;
  }

  // The RETURN's variants: the MATCH part feeding it directly records them
  // in its plan, else the statement's tail plan holds them.
  planner::ProjectionPlan return_variants() const {
    if (!planner::part_records_return(frame_) || last_plan_ == nullptr) return tail_plan_;
    return planner::ProjectionPlan{last_plan_->stored_bytes_group, last_plan_->raw_return};
  }

  bool stored_bytes_group() const { return return_variants().stored_bytes_group; }

  // The label scan's rows folded into the RETURN's groups as they are made.
  Result<QueryResult> group_label_scan(const std::vector<ast::ReturnItem>& items) {
    input_.reset();
    auto grouped = aggregate_label_scan_rows(core_.parts(), txn_, items, *label_scan_, last_plan_->row_budget,
                                             stored_bytes_group(), guard_);
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    QueryResult result;
    result.columns = result_columns();
    result.rows = std::move(*grouped);
    return checked(page_after(std::move(result), true));
  }

  // The rows folded into the RETURN's groups, row by row, then ordered and paged.
  Result<QueryResult> group_stream(const std::vector<ast::ReturnItem>& items) {
    auto grouped = grouped_return(core_.parts(), txn_, items, paging_.order_by, paging_.skip, paging_.limit, *input_,
                                  stored_bytes_group(), guard_);
    input_.reset();
    return checked(std::move(grouped));
  }

  // A RETURN with ORDER BY, without DISTINCT or aggregates.
  bool returns_ordered() const {
    if (paging_.order_by == nullptr || tail_distinct(tail_)) return false;
    if (tail_ && tail_->is<ast::Tail::ReturnStar>()) return true;
    const auto* ret = tail_ ? tail_->as<ast::Tail::Return>() : nullptr;
    return ret != nullptr && !any_aggregate(ret->items);
  }

  // Whether an ordered RETURN's rows can be ordered as they come: its LIMIT
  // keeps the result within the maximum, so no row need be counted first.
  bool ordered_return_streams() const {
    if (!returns_ordered()) return false;
    const auto left = guard_.result_rows_left();
    return !left || (paging_.limit && *paging_.limit <= *left);
  }

  // The ordered RETURN over the working rows, from input_ or else rows_.
  Result<QueryResult> order_returned() {
    if (tail_->is<ast::Tail::ReturnStar>() && bound_.empty()) {
      return std::unexpected(QueryError::semantic("RETURN * needs at least one variable in scope"));
    }
    if (!input_) input_ = owned_rows_stream(std::move(rows_), &guard_);
    auto result = ordered_return(core_.eval(), core_.reads(), txn_, *input_, return_items(), *paging_.order_by,
                                 paging_.skip, paging_.limit, guard_, nullptr, held_);
    input_.reset();
    return result;
  }

  // The ordered RETURN over the label scan's nodes as they are found (FoldedLabelScanTopK).
  Result<QueryResult> order_label_scan() {
    input_.reset();
    return ordered_label_scan_return(core_.parts(), txn_, *label_top_, last_plan_->row_budget, return_items(),
                                     *paging_.order_by, paging_.skip, paging_.limit, guard_);
  }

  // The items a streamed result projects.
  std::span<const ast::ReturnItem> return_items() {
    if (const auto* ret = tail_ ? tail_->as<ast::Tail::Return>() : nullptr) return ret->items;
    if (star_items_.empty()) star_items_ = check::star_items(std::vector<std::string>(bound_.begin(), bound_.end()));
    return star_items_;
  }

  Result<void> meet_plan_limits(const ir::StoredCount& count, std::uint64_t total) {
    if (!count.relationships) return counting::check_plan_rows(guard_, {total});
    auto nodes = GraphStore::node_count_in_txn(txn_.txn());
    if (!nodes) return std::unexpected(graph_failure(std::move(nodes.error())));
    if (auto ok = guard_.count_relationship_expansions(total); !ok) return ok;
    return counting::check_plan_rows(guard_, {*nodes, total});
  }

  // The whole statement from the store's totals.
  Result<void> run_stored_count(const ir::StoredCount& count) {
    const lumora_graph::Txn txn = txn_.txn();
    auto total = count.relationships ? GraphStore::rel_type_count_in_txn(txn, count.name)
                                     : GraphStore::label_count_in_txn(txn, count.name);
    if (!total) return std::unexpected(graph_failure(std::move(total.error())));
    // The limits stop it where they stop the plan it stands in for: a label
    // scan's rows, or every node scanned and each relationship one expansion.
    if (auto ok = meet_plan_limits(count, *total); !ok) return ok;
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
      auto keep = core_.eval().eval_expr(txn_, predicate, row, guard_);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (*keep == true) kept.push_back(std::move(row));
    }
    return kept;
  }

  // `p = ...`: every element named, the path assembled per row, and the
  // WHERE (which may read p) applied once the path exists. For an OPTIONAL
  // part it decides which matches count, before unmatched rows get nulls.
  RowCheck path_finisher(const ast::QueryPart& part, const planner::PartPlan& planned) {
    return [this, &part, &planned](Row& row) -> Result<bool> {
      if (auto ok = guard_.step(); !ok) return std::unexpected(std::move(ok.error()));
      bind_path(planned.path->pattern, planned.path->generated, *part.path_var, row);
      if (!part.where_clause) return true;
      auto keep = core_.eval().eval_expr(txn_, *part.where_clause, row, guard_);
      if (!keep) return std::unexpected(std::move(keep.error()));
      return *keep == true;
    };
  }

  // An OPTIONAL MATCH, parts [first, end): its comma-separated patterns and
  // its WHERE match as one, so an input row gets its row of nulls unless
  // every part matches. Each part is planned over the names of the parts
  // before it, as a MATCH's parts are; the rows are made as they are pulled.
  Result<void> run_optional(std::size_t first, std::size_t end) {
    new_scope();
    std::vector<const ir::LogicalPlan*> plans;
    NameSet new_vars;  // what the row of nulls sets
    NameSet new_names;
    for (std::size_t i = first; i < end; ++i) {
      const ast::QueryPart& part = clauses_[i].as<C::Match>()->part;
      bound_.insert(new_names.begin(), new_names.end());
      auto planned = part_plan(i);
      if (!planned) return std::unexpected(std::move(planned.error()));
      lumora_base::ensure((*planned)->plan.has_value(), "an OPTIONAL MATCH part has a plan");
      last_plan_ = *planned;
      plans.push_back(&*last_plan_->plan);
      new_vars.merge(planner::pattern_new_vars(part.pattern, bound_));
      new_names = planner::pattern_all_vars(part.pattern);
    }
    const ast::QueryPart& last = clauses_[end - 1].as<C::Match>()->part;
    RowCheck finish;
    if (last.path_var) {  // a named path is the clause's one part
      new_vars.insert(*last.path_var);
      new_names.insert(*last.path_var);
      finish = path_finisher(last, *last_plan_);
    }
    input_ = counted_stream(optional_stream(std::move(input_), core_.parts(), txn_, std::move(plans),
                                            std::move(new_vars), guard_, std::move(finish)),
                            guard_);
    return carry(last.with ? &*last.with : nullptr, new_names);
  }

  Result<QueryResult> run_tail() { return checked(project_tail()); }

  Result<QueryResult> checked(Result<QueryResult> result) {
    if (!result) return result;
    if (auto ok = guard_.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
    // The result fails at its first row over the maximum.
    const auto max = guard_.result_rows_left();
    const std::size_t rows = result->rows.size() + (held_ != nullptr && *held_ ? (*held_)->order.size() : 0);
    if (max && rows > *max) {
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
      return order_returned();
    }

    Result<QueryResult> result = QueryResult{};
    if (ret || star) {
      std::vector<ast::ReturnItem> star_items;
      if (star) {
        if (bound_.empty()) return std::unexpected(QueryError::semantic("RETURN * needs at least one variable in scope"));
        star_items = check::star_items(std::vector<std::string>(bound_.begin(), bound_.end()));
      }
      const std::span<const ast::ReturnItem> items = ret ? std::span<const ast::ReturnItem>(ret->items) : star_items;
      const bool final_rows = !order_by && !distinct && !aggregating;
      result = core_.materialize_return(txn_, items, rows_, distinct, final_rows, stored_bytes_group(), guard_);
      if (!result || !order_by) return page_after(std::move(result), distinct || aggregating);
      return apply_order_by_columns(core_.statement(), core_.nodes(), txn_, std::move(*result), *order_by,
                                    ret ? &ret->items : nullptr, paging_.skip, paging_.limit);
    }
    if (!writes) return result;  // no tail: no columns, no rows
    result = write_tail(*tail_);
    if (!result || !order_by) return page_after(std::move(result), true);
    return apply_order_by_columns(core_.statement(), core_.nodes(), txn_, std::move(*result), *order_by, nullptr,
                                  paging_.skip, paging_.limit);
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
      done = delete_targets(core_.parts(), txn_, del->items, rows_, false, guard_);
      returns = del->returns ? &*del->returns : nullptr;
    } else {
      const auto& detach = std::get<T::DetachDelete>(tail.node);
      done = delete_targets(core_.parts(), txn_, detach.items, rows_, true, guard_);
      returns = detach.returns ? &*detach.returns : nullptr;
    }
    if (!done) return std::unexpected(std::move(done.error()));
    if (returns == nullptr) return QueryResult{};
    return core_.materialize_return(txn_, returns->items, rows_, returns->distinct, false, stored_bytes_group(), guard_);
  }

  // An ordered RETURN without aggregates or DISTINCT returns one row per
  // working row in its page: a result over the maximum fails before it is
  // projected and sorted.
  Result<void> check_known_result_size() {
    const auto max = guard_.result_rows_left();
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
  // The working rows: a stream after a clause that hands them on one at a
  // time, else rows_ (taken by materialize, handed on by resume).
  RowStreamPtr input_;
  std::vector<Row> rows_;
  // What the streams borrow: the plans of the MATCH parts, WITH * clauses
  // with their items spelled out.
  std::deque<planner::PartPlan> plans_;
  const planner::PartPlan* last_plan_ = nullptr;  // the last MATCH part's, in plans_ or kept_
  // A subquery's plans kept for the statement (see part_plan); null when not kept.
  KeptSubquery* kept_ = nullptr;
  const planner::MatchClauseScope* kept_scope_ = nullptr;  // scope_ as the last kept part left it
  std::deque<ast::WithClause> expanded_;
  NameSet yielded_;  // the names the last CALL bound
  std::vector<ast::ReturnItem> star_items_;
  // How a streamed RETURN's property item reads: the key id, and where its
  // variable sat in the last row.
  struct ItemRead {
    KeyIdSlot key;
    NameSlot var;
    // A node's value as read for the last row (see node_item_into), and
    // the cell it is offered as when it is offered.
    std::optional<NodeId> kept_node;
    PropertyValue kept;
    StoredCell kept_cell;
    bool kept_present = false;
    bool kept_offered = false;
    RepeatedValues repeated;              // the values of nodes read again
  };
  std::vector<ItemRead> item_reads_;
  std::optional<std::string_view> lone_var_;  // see lone_prop_var
  StoredCellTaker* taker_ = nullptr;          // the current pull's, if any
  bool raw_return_ = false;  // the RETURN's plan is a RawPropReturn
  // The RETURN's variants when no MATCH part records them (see return_variants).
  planner::ProjectionPlan tail_plan_;
  // The items next_result_row_into projects, asked once: they stay as they
  // are while the result streams.
  std::optional<std::span<const ast::ReturnItem>> projected_;
  // The streamed result's progress.
  std::uint64_t skipped_ = 0;
  std::uint64_t returned_ = 0;
  bool result_done_ = false;
  std::optional<QueryError> ended_by_;  // see may_pull
  std::optional<OrderedRows>* held_ = nullptr;  // see hold_ordered_in
  // The statement's result when a stored count answered it whole.
  std::optional<QueryResult> answered_;
  // The input is one empty row unless a seed row gave it names.
  bool seeded_ = false;
  const ir::NodeByLabelScan* label_scan_ = nullptr;  // see lone_label_scan
  const ir::NodeByLabelScan* label_top_ = nullptr;   // the label scan of a FoldedLabelScanTopK
  NameSet bound_;
  planner::MatchClauseScope scope_;
  planner::StatementFrame frame_;
};

// A Match statement's result for the caller to pull: row by row when the
// driver streams it, else computed whole when opened.
class DriverRows final : public ResultRows {
 public:
  DriverRows(ExecutorCore& core, TxnRef txn, const std::vector<ast::QueryClause>& clauses,
             const std::optional<ast::Tail>& tail, const Paging& paging, ExecutionGuard& guard)
      : driver_(core, txn, clauses, tail, paging, guard) {}

  Result<void> open() {
    if (auto ok = driver_.open(nullptr); !ok) return ok;
    if (driver_.streams_result()) {
      columns_ = driver_.result_columns();
      return {};
    }
    driver_.hold_ordered_in(&held_);
    auto whole = driver_.finish();
    if (!whole) return std::unexpected(std::move(whole.error()));
    columns_ = std::move(whole->columns);
    if (!held_) whole_ = std::move(whole->rows);
    return {};
  }

  const std::vector<std::string>& columns() const override { return columns_; }
  bool streamed() const override { return !whole_ && !held_; }

  std::optional<Result<std::vector<Value>>> next() override {
    if (held_) {
      std::vector<Value> row;
      if (!held_row_into(row, nullptr)) return std::nullopt;
      return Result<std::vector<Value>>(std::move(row));
    }
    if (!whole_) return driver_.next_result_row();
    if (next_ >= whole_->size()) return std::nullopt;
    return Result<std::vector<Value>>(std::move((*whole_)[next_++]));
  }

  Result<bool> next_into(std::vector<Value>& row) override {
    if (held_) return held_row_into(row, nullptr);
    if (!whole_) return driver_.next_result_row_into(row);
    return ResultRows::next_into(row);
  }
  Result<bool> next_into(std::vector<Value>& row, StoredCellTaker& taker) override {
    if (held_) return held_row_into(row, &taker);
    if (!whole_) return driver_.next_result_row_into(row, &taker);
    return ResultRows::next_into(row);
  }

  std::optional<std::size_t> rows_ahead() const override {
    if (!held_) return std::nullopt;
    return held_->order.size() - next_;
  }
  void row_ahead(std::size_t k, std::vector<Value>& row, StoredCellTaker* taker) const override {
    if (!held_ || k >= held_->order.size() - next_) throw InternalError("a held row was read ahead past the last");
    held_->rows.row_into(held_->order[next_ + k], columns_.size(), row, taker);
  }
  // Over every held row, so also over those still to pull.
  std::optional<PropertyValue::Tag> sole_tag(std::size_t column) const override {
    if (!held_ || column >= columns_.size()) return std::nullopt;
    return held_->rows.sole_tag(column);
  }

 private:
  // The next held row into `row`; false after the last, when the held rows
  // are freed.
  bool held_row_into(std::vector<Value>& row, StoredCellTaker* taker) {
    if (next_ >= held_->order.size()) {
      held_->rows = CompactRows(0);
      std::vector<std::size_t>().swap(held_->order);
      next_ = 0;
      return false;
    }
    held_->rows.row_into(held_->order[next_++], columns_.size(), row, taker);
    return true;
  }

  MatchDriver driver_;
  std::vector<std::string> columns_;
  std::optional<std::vector<std::vector<Value>>> whole_;
  std::optional<OrderedRows> held_;  // a large ordered result, instead of whole_
  std::size_t next_ = 0;
};

}  // namespace

Result<bool> ResultRows::next_into(std::vector<Value>& row) {
  auto pulled = next();
  if (!pulled) return false;
  if (!*pulled) return std::unexpected(std::move(pulled->error()));
  row = std::move(**pulled);
  return true;
}

void ResultRows::row_ahead(std::size_t, std::vector<Value>&, StoredCellTaker*) const {
  throw InternalError("rows without a held result were read ahead");
}

Result<QueryResult> ExecutorCore::execute_match_seeded(TxnRef txn, const std::vector<ast::QueryClause>& clauses,
                                                       const std::optional<ast::Tail>& tail, const Paging& paging,
                                                       const Row* seed, ExecutionGuard& guard) {
  MatchDriver driver(*this, txn, clauses, tail, paging, guard);
  return driver.run(seed);
}

namespace {

// A subquery's driver kept across outer rows, over the subquery's kept copy
// (the tree it was found by may be freed before the next row).
class KeptDriver final : public SubqueryRun {
 public:
  KeptDriver(ExecutorCore& core, TxnRef txn, const KeptSubquery& kept, const Paging& paging, ExecutionGuard& guard)
      : paging_{paging.skip, paging.limit, kept.order_by()},
        driver_(core, txn, kept.clauses(), kept.tail(), paging_, guard) {}
  MatchDriver& driver() noexcept { return driver_; }

 private:
  Paging paging_;
  MatchDriver driver_;  // after what it borrows
};

}  // namespace

Result<bool> ExecutorCore::subquery_exists(TxnRef txn, const std::vector<ast::QueryClause>& clauses,
                                           const std::optional<ast::Tail>& tail, const Paging& paging,
                                           const Row& seed, ExecutionGuard& guard) {
  KeptSubquery* kept = nullptr;
  if (statement_.read_only()) {
    kept = inner_plans_.subquery(
        SubquerySite{clauses, tail ? &*tail : nullptr, paging.order_by, paging.skip, paging.limit}, seed);
  }
  KeptRun* slot = kept != nullptr && txn.read() != nullptr ? &kept->run() : nullptr;
  if (slot == nullptr || slot->busy || slot->unkept) {
    MatchDriver driver(*this, txn, clauses, tail, paging, guard);
    return driver.exists(seed, kept);
  }
  KeptInUse<KeptRun, &KeptRun::run> in_use(*slot);
  if (slot->run && slot->txn == txn.read() && slot->guard == &guard) {
    auto found = static_cast<KeptDriver&>(*slot->run).driver().restart_exists(seed);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) {
      in_use.ok = true;
      return **found;
    }
    // Its streams cannot start over: every row makes its own driver from now on.
    slot->unkept = true;
    slot->run.reset();
    MatchDriver driver(*this, txn, clauses, tail, paging, guard);
    return driver.exists(seed, kept);
  }
  slot->run.reset();
  auto made = std::make_unique<KeptDriver>(*this, txn, *kept, paging, guard);
  slot->txn = txn.read();
  slot->guard = &guard;
  auto found = made->driver().exists(seed, kept);
  slot->run = std::move(made);
  in_use.ok = found.has_value();
  return found;
}

Result<std::unique_ptr<ResultRows>> open_match_rows(ExecutorCore& core, TxnRef txn,
                                                    const std::vector<ast::QueryClause>& clauses,
                                                    const std::optional<ast::Tail>& tail, const Paging& paging,
                                                    ExecutionGuard& guard) {
  auto rows = std::make_unique<DriverRows>(core, txn, clauses, tail, paging, guard);
  if (auto ok = rows->open(); !ok) return std::unexpected(std::move(ok.error()));
  return rows;
}

}  // namespace lumora_query::exec
