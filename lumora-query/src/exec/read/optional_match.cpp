// Patterns run on behalf of something else: OPTIONAL MATCH over a stream of
// working rows, patterns used as predicates, and pattern comprehensions.

#include <algorithm>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "exec/expr/first_match.h"
#include "exec/run/clause_streams.h"
#include "exec/run/executor_core.h"
#include "exec/rows/named_path.h"
#include "lumora_query/internal_error.h"
#include "plan/expression_patterns.h"
#include "plan/graph_statistics.h"

namespace lumora_query::exec {
namespace {

constexpr const char* kSeedIdx = "__seed_idx";

// `slot` keeps the tag's place from row to row: the rows of one plan put it
// in the same place.
std::size_t seed_index_of(Row& row, NameSlot& slot) {
  const auto it = row.find(kSeedIdx, slot);
  PropertyValue scratch;
  const PropertyValue* value = it == row.end() ? nullptr : it->second.stored_if(scratch);
  const auto* index = value ? value->get_if<std::int64_t>() : nullptr;
  if (index == nullptr || *index < 0) {
    throw InternalError(fmt::format(
        "internal error: entered unreachable code: __seed_idx tagged internally as Binding::Value(Int), got {}",
        it == row.end() ? std::string("None") : fmt::format("Some({})", debug_text(it->second))));
  }
  const auto position = static_cast<std::size_t>(*index);  // read before the erase frees the binding
  row.erase(it);
  return position;
}

}  // namespace

namespace {

using Item = std::optional<Result<Row>>;

// Input rows are matched this many at a time: one plan stream per chunk,
// so that a scan in the plan reads its ids once per chunk, not once per row.
constexpr std::size_t kOptionalChunkRows = 1024;

// Whether every stream of `plan` can start over on new input rows.
bool starts_over(const ir::LogicalPlan& plan) {
  return std::visit(
      [](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, ir::Seed>) {
          return true;
        } else if constexpr (std::is_same_v<T, ir::Expand> || std::is_same_v<T, ir::Filter>) {
          return starts_over(*op.input);
        } else {
          return false;
        }
      },
      plan.node);
}

// OPTIONAL MATCH over a row stream, input rows read a chunk at a time.
// A clause of one plan that starts over (no scan of its own) is matched row
// by row: its stream, made once a chunk, starts over on each input row, so
// every match is that row's and is lent as the stream lends it. Otherwise each
// chunk of input rows is tagged with its place in the chunk and matched by
// one stream of the clause's plans, each over the rows of the one before;
// every plan hands out each input row's matches before the next row's, so
// a match whose tag passes a row with none is preceded by that row's row of
// nulls.
class OptionalStream final : public RowStream {
 public:
  OptionalStream(RowStreamPtr input, StatementParts parts, TxnRef txn, std::vector<const ir::LogicalPlan*> plans,
                 NameSet new_vars, ExecutionGuard& guard, RowCheck finish)
      : input_(std::move(input)), parts_(parts), txn_(txn), plans_(std::move(plans)), counts_(plans_.size()),
        new_vars_(std::move(new_vars)), guard_(guard), finish_(std::move(finish)) {
    if (plans_.empty()) {
      throw InternalError("internal error: entered unreachable code: an OPTIONAL MATCH without a plan");
    }
    by_row_ = plans_.size() == 1 && starts_over(*plans_.front());
  }
  OptionalStream(const OptionalStream&) = delete;
  OptionalStream& operator=(const OptionalStream&) = delete;
  ~OptionalStream() override {
    current_.reset();  // it reads the chunk
    guard_.let_go(chunk_);
  }

  // One object returned on every path, so that it is made in the caller's place.
  Item next() override {
    Item item;
    if (by_row_) {
      next_by_row(item);
      return item;
    }
    while (!done_) {
      if (step(item)) return item;
    }
    item.reset();
    return item;
  }

  // The rows of nulls of rows without a match come where the tagged
  // matching gives them: before the next match of a later row, or at the
  // chunk's end, so a failure in between comes before them.
  const Row* lend(std::optional<QueryError>& failed) override {
    if (!by_row_) return RowStream::lend(failed);
    // The next match of a row that had one already, the commonest pull, goes straight through.
    if (running_ && next_ > row_) {
      if (const Row* match = lend_match(failed)) return lent(match);
      if (failed) {
        stop();
        return nullptr;
      }
    }
    return lend_in_order(failed);
  }

 private:
  // lend() past that: rows of nulls, a row's first match, the next row or chunk.
  [[gnu::noinline]] const Row* lend_in_order(std::optional<QueryError>& failed) {
    while (!done_) {
      if (next_ < row_ && (waiting_ != nullptr || row_ == chunk_.size())) return unmatched_in_place();
      if (waiting_ != nullptr) {
        next_ = row_ + 1;
        return lent(std::exchange(waiting_, nullptr));
      }
      if (running_) {
        if (const Row* match = lend_match(failed)) {
          if (next_ > row_) return lent(match);  // row_ matched before: no row of nulls waits
          waiting_ = match;
        } else if (failed) {
          break;
        }
      } else if (row_ < chunk_.size()) {
        start_row();
      } else if (!read_chunk(failed)) {
        break;
      }
    }
    if (failed) stop();
    return nullptr;
  }

  // next() of a clause matched row by row: a copy of a match the stream
  // lent, or the row itself when it is ours (a row of nulls, a finished match).
  [[gnu::noinline]] void next_by_row(Item& item) {
    std::optional<QueryError> failed;
    const Row* row = lend(failed);
    if (row == nullptr) {
      if (failed) item = Result<Row>(std::unexpected(std::move(*failed)));
      return;
    }
    if (row == own_) {
      item.emplace(std::move(*own_));
    } else {
      item.emplace(*row);
    }
  }

  // `row`, lent; own_ says whether it is ours (the finished match) or the stream's.
  const Row* lent(const Row* row) {
    own_ = row == &finished_ ? &finished_ : nullptr;
    return row;
  }

  // Row next_, which had no match, with nulls for the new variables. Nothing
  // reads it after this, so it takes them in place.
  const Row* unmatched_in_place() {
    Row& row = chunk_[next_++];
    for (const auto& name : new_vars_) row.insert_or_assign(name, Binding::null());
    own_ = &row;
    return &row;
  }

  // The next match of row row_ that finish_ keeps; null when the row is done
  // (then row_ moves on) or on a failure in `failed`.
  const Row* lend_match(std::optional<QueryError>& failed) {
    while (const Row* match = current_->lend(failed)) {
      if (!finish_) return match;
      finished_ = *match;
      auto keep = finish_(finished_);
      if (!keep) {
        failed = std::move(keep.error());
        return nullptr;
      }
      if (*keep) return &finished_;
    }
    if (!failed) {
      running_ = false;
      ++row_;
    }
    return nullptr;
  }

  // Starts the plan's stream over on row row_, made at the chunk's first.
  [[gnu::noinline]] void start_row() {
    running_ = true;
    const std::span<const Row> seed(&chunk_[row_], 1);
    if (!current_) {
      current_ = stream_plan_counted(parts_, txn_, *plans_.front(), seed, guard_, std::nullopt, false, &counts_.front());
    } else if (!current_->restart(seed)) {
      throw InternalError("internal error: entered unreachable code: an OPTIONAL MATCH stream that cannot start over");
    }
  }

  // Reads the next chunk of input rows; false at the end of the input, or
  // on a failure then in `failed`, which comes after the rows before it.
  // The stream is made anew for each chunk, as the tagged matching makes
  // its own: what an expansion learns about its reads (when a pass over
  // the whole table pays) is weighed per chunk either way.
  [[gnu::noinline]] bool read_chunk(std::optional<QueryError>& failed) {
    current_.reset();  // it reads the chunk
    chunk_.clear();
    next_ = 0;
    row_ = 0;
    if (pending_) {
      failed = std::move(*pending_);
      pending_.reset();
      return false;
    }
    while (!input_done_ && chunk_.size() < kOptionalChunkRows) {
      Item in = input_->next();
      Item item;
      if (!take_input(in, item)) {
        failed = std::move(item->error());
        return false;
      }
    }
    if (chunk_.empty() && !pending_) {
      done_ = true;
      return false;
    }
    return true;
  }

  // One step towards the next row: true when `item` is what next() returns.
  // A chain of OPTIONAL MATCH clauses pulls through step() and next_chunk()
  // once a clause: they keep no locals but the pulled row, and whatever else
  // a step needs is made out of line, off that path.
  [[gnu::noinline]] bool step(Item& item) {
    if (held_) return give_held(item);
    if (current_) return pull_match(item);
    if (next_ < chunk_.size()) return give_chunk_row(item);
    return next_chunk(item);
  }

  // The chunk's stream is gone, so its rows are ours to take.
  [[gnu::noinline]] bool give_chunk_row(Item& item) {
    const bool unmatched = !matched_;
    advance();
    if (unmatched) item = Result<Row>(unmatched_row(std::move(chunk_[next_ - 1])));
    return unmatched;
  }

  // The held match once every row before it has had its row of nulls.
  bool give_held(Item& item) {
    if (next_ < held_at_) {
      const bool unmatched = !matched_;
      advance();
      if (unmatched) item = Result<Row>(unmatched_row(chunk_[next_ - 1]));  // the stream may still read it
      return unmatched;
    }
    matched_ = true;
    item = Result<Row>(std::move(*held_));
    held_.reset();
    return true;
  }

  bool pull_match(Item& item) {
    item = current_->next();
    if (!item) {
      current_.reset();
      return false;
    }
    if (!*item) return stop();
    Row& row = **item;
    const std::size_t at = seed_index_of(row, seed_slot_);
    if (at >= chunk_.size() || at < next_) {
      throw InternalError(fmt::format("internal error: entered unreachable code: __seed_idx {} out of order", at));
    }
    if (finish_) {
      auto keep = finish_(row);
      if (!keep) {
        item = Result<Row>(std::unexpected(std::move(keep.error())));
        return stop();
      }
      if (!*keep) return false;
    }
    if (at == next_) {
      matched_ = true;
      return true;
    }
    held_ = std::move(row);
    held_at_ = at;
    return false;
  }

  // Reads the next chunk and starts its plan stream; at the end of the
  // input, the end or the input's failure, which comes after the rows before it.
  [[gnu::noinline]] bool next_chunk(Item& item) {
    chunk_.clear();
    next_ = 0;
    matched_ = false;
    if (pending_) return fail_pending(item);
    while (!input_done_ && chunk_.size() < kOptionalChunkRows) {
      Item in = input_->next();
      if (!take_input(in, item)) return stop();
    }
    return start_chunk(item);
  }

  [[gnu::noinline]] bool fail_pending(Item& item) {
    item = Result<Row>(std::unexpected(std::move(*pending_)));
    return stop();
  }

  // Puts a pulled input row into the chunk; false when `item` took a failure.
  [[gnu::noinline]] bool take_input(Item& in, Item& item) {
    if (!in) {
      input_done_ = true;
    } else if (!*in) {
      input_done_ = true;
      pending_ = std::move(in->error());
    } else if (auto ok = guard_.check_intermediate_rows(++taken_); !ok) {
      item = Result<Row>(std::unexpected(std::move(ok.error())));
      return false;
    } else {
      Row& row = chunk_.emplace_back(std::move(**in));
      if (!by_row_) {
        row.insert_or_assign(kSeedIdx,
                             Binding{Binding::Stored{PropertyValue(static_cast<std::int64_t>(chunk_.size() - 1))}});
      }
    }
    return true;
  }

  // Starts the chunk's plan stream; at the end of the input, the end.
  [[gnu::noinline]] bool start_chunk(Item& item) {
    if (!chunk_.empty()) {
      current_ =
          stream_plan_counted(parts_, txn_, *plans_.front(), chunk_, guard_, std::nullopt, false, &counts_.front());
      for (std::size_t k = 1; k < plans_.size(); ++k) {
        current_ = plan_over_stream(std::move(current_), parts_, txn_, *plans_[k], guard_, std::nullopt, false,
                                    &counts_[k]);
      }
    } else if (!pending_) {
      done_ = true;
      item.reset();
      return true;
    }
    return false;
  }

  void advance() {
    ++next_;
    matched_ = false;
  }

  // An input row without a match: its tag dropped, nulls for the new variables.
  Row unmatched_row(Row row) {
    static_cast<void>(seed_index_of(row, seed_slot_));
    for (const auto& name : new_vars_) row.insert_or_assign(name, Binding::null());
    return row;
  }

  // After `item` took the failure: it is the last.
  bool stop() {
    done_ = true;
    current_.reset();
    held_.reset();
    running_ = false;
    waiting_ = nullptr;
    return true;
  }

  RowStreamPtr input_;
  StatementParts parts_;
  TxnRef txn_;
  const std::vector<const ir::LogicalPlan*> plans_;
  std::vector<PlanCounts> counts_;  // each plan's rows over every chunk, against the maximum
  const NameSet new_vars_;
  ExecutionGuard& guard_;
  RowCheck finish_;
  std::vector<Row> chunk_;   // the tagged input rows current_ matches
  RowStreamPtr current_;
  std::size_t next_ = 0;     // the first row of the chunk not yet given out
  bool matched_ = false;     // whether row next_ had a match
  std::optional<Row> held_;  // a match of a later row than next_
  std::size_t held_at_ = 0;
  NameSlot seed_slot_;  // the tag's place in the rows last read
  std::uint64_t taken_ = 0;  // input rows, against the maximum
  std::optional<QueryError> pending_;
  bool input_done_ = false;
  bool done_ = false;
  // By row: next_ is the first row not yet given out or matched; those
  // from it to row_ had no match.
  bool by_row_ = false;          // matched row by row, its stream started over on each
  std::size_t row_ = 0;          // the row current_ matches, or the next to match
  bool running_ = false;         // current_ matches row row_
  const Row* waiting_ = nullptr;  // row_'s first match, after the rows of nulls before it
  Row* own_ = nullptr;           // the row lent last when it is ours, for next() to take
  Row finished_;                 // the match finish_ completed
};

}  // namespace

RowStreamPtr optional_stream(RowStreamPtr input, StatementParts parts, TxnRef txn,
                             std::vector<const ir::LogicalPlan*> plans, NameSet new_vars, ExecutionGuard& guard,
                             RowCheck finish) {
  return std::make_unique<OptionalStream>(std::move(input), parts, txn, std::move(plans), std::move(new_vars), guard,
                                          std::move(finish));
}

namespace {

// Hands `use` the plan of the pattern at `site` for `row`: the one kept for
// the statement when it is read-only, else one made for this row. Making one
// is out of line: a plan on the stack, even unmade, cost every row with a
// kept plan the clearing of its room.
template <class Use>
[[gnu::noinline]] std::invoke_result_t<Use&, const InnerPlan&> with_planned(StatementContext& statement,
                                                                         InnerPlans& plans, TxnRef txn,
                                                                         const InnerSite& site, const Row& row,
                                                                         ExecutionGuard& guard, Use& use) {
  planner::GraphStatistics stats{txn.txn()};
  auto plan = planner::plan_expression_pattern(site.pattern, site.where, site.named, inner_bound_names(row),
                                               statement.run_mode(txn.read() != nullptr, guard.options(), false),
                                               stats, site.exists);
  if (!plan) return std::unexpected(std::move(plan.error()));
  InnerPlan made = std::move(*plan);
  statement.note_inner_plan(made.plan);
  if (statement.read_only()) {
    if (const InnerPlan* kept = plans.keep(site, row, std::move(made))) return use(*kept);
  }
  return use(std::as_const(made));
}

template <class Use>
std::invoke_result_t<Use&, const InnerPlan&> with_inner_plan(StatementContext& statement, InnerPlans& plans,
                                                             TxnRef txn, const InnerSite& site, const Row& row,
                                                             ExecutionGuard& guard, Use&& use) {
  if (statement.read_only()) {
    if (const InnerPlan* kept = plans.find(site, row)) return use(*kept);
  }
  return with_planned(statement, plans, txn, site, row, guard, use);
}

// Hands `use` the stream of `plan` over `row`. A plan kept for a read-only
// statement, in a read transaction, keeps one stream made at its first row
// and started over on each next one: what the operators learned (held
// adjacency rows, decided label tests, read values) stays, and nothing is
// built per row. Any other plan, or a kept stream in use, gets one made for
// the row. A stream that failed is made anew.
template <class Use>
Result<void> with_inner_stream(ExecutorCore& core, TxnRef txn, const InnerPlan& plan, const Row& row,
                               ExecutionGuard& guard, std::optional<std::uint64_t> budget, Use&& use) {
  const std::span<const Row> input(&row, 1);
  KeptStream* kept =
      txn.read() != nullptr && core.statement().read_only() ? core.inner_plans().stream_of(plan, budget == 1) : nullptr;
  if (kept == nullptr || kept->busy) {
    auto stream = core.stream_plan(txn, plan.plan, input, guard, budget);
    return use(*stream);
  }
  if (!kept->stream || kept->txn != txn.read() || kept->guard != &guard || !kept->stream->restart(input)) {
    *kept = KeptStream{};
    kept->stream = core.stream_plan(txn, plan.plan, input, guard, budget);
    kept->txn = txn.read();
    kept->guard = &guard;
  }
  KeptInUse<KeptStream, &KeptStream::stream> in_use(*kept);
  Result<void> used = use(*kept->stream);
  in_use.ok = used.has_value();
  return used;
}

InnerSite comprehension_site(const ast::ReturnExpr::PatternComprehension& comprehension, HeldConstants::Site* held) {
  return InnerSite{*comprehension.pattern, comprehension.where_clause ? &**comprehension.where_clause : nullptr,
                   comprehension.path_var.has_value(), held};
}

// Calls each(match) for every match of `plan` over `row` as the stream
// makes it, its path bound when the comprehension names one; the first
// failure stops.
template <class Each>
Result<void> each_match(ExecutorCore& core, TxnRef txn, const InnerPlan& plan,
                        const ast::ReturnExpr::PatternComprehension& comprehension, const Row& row,
                        ExecutionGuard& guard, Each&& each) {
  return with_inner_stream(core, txn, plan, row, guard, std::nullopt, [&](RowStream& stream) -> Result<void> {
    if (!plan.named) {
      // Nothing to add to a match: it is read where the stream lends it.
      std::optional<QueryError> failed;
      while (const Row* match = stream.lend(failed)) {
        if (auto ok = each(*match); !ok) return ok;
      }
      if (failed) return std::unexpected(std::move(*failed));
      return {};
    }
    while (auto item = stream.next()) {
      if (!*item) return std::unexpected(std::move(item->error()));
      Row& match = **item;
      bind_path(plan.named->pattern, plan.named->generated, *comprehension.path_var, match);
      if (auto ok = each(match); !ok) return ok;
    }
    return {};
  });
}

// Which matches a counted comprehension evaluates its projection on.
enum class ProjectionRuns : std::uint8_t { Never, First, Every };

// A literal never fails. A variable or a property of one fails, if at all,
// alike on every match of one row: the variable holds the same kind of
// value on each (a pattern's node, relationship or list, the row's own
// binding), and an entity the statement deleted stays deleted. A variable
// is always bound, and in a read transaction every entity exists.
ProjectionRuns projection_runs(const ast::ReturnExpr& projection, TxnRef txn) {
  using E = ast::ReturnExpr;
  if (projection.as<E::Lit>() != nullptr) return ProjectionRuns::Never;
  if (projection.as<E::Var>() != nullptr) return txn.read() != nullptr ? ProjectionRuns::Never : ProjectionRuns::First;
  if (projection.as<E::Prop>() != nullptr) return ProjectionRuns::First;
  return ProjectionRuns::Every;
}

// Whether `plan` has a row for `row`, run by FirstMatch. The one kept for
// the plan, made for the transaction and guard, is used again; one in use
// (the pattern inside its own WHERE) gets a fresh one for the row.
Result<bool> first_match(ExecutorCore& core, TxnRef txn, const InnerPlan& plan, const Row& row,
                         ExecutionGuard& guard) {
  KeptRunner* kept = core.inner_plans().runner_of(plan);
  if (kept == nullptr || kept->busy) return FirstMatch(plan.plan).matches(core, txn, row, guard);
  if (!kept->op || kept->txn != txn.read() || kept->guard != &guard) {
    *kept = KeptRunner{std::make_unique<FirstMatch>(plan.plan), txn.read(), &guard, false};
  }
  KeptInUse<KeptRunner, &KeptRunner::op> in_use(*kept);
  auto found = static_cast<FirstMatch&>(*kept->op).matches(core, txn, row, guard);
  in_use.ok = found.has_value();
  return found;
}

}  // namespace

Result<bool> ExecutorCore::inner_pattern_matches(TxnRef txn, const InnerSite& site, const Row& row,
                                                 ExecutionGuard& guard) {
  return with_inner_plan(statement_, inner_plans_, txn, site, row, guard, [&](const InnerPlan& plan) -> Result<bool> {
    // Planned only for a read transaction of a read-only statement.
    if (plan.first_match && txn.read() != nullptr && statement_.read_only()) {
      return first_match(*this, txn, plan, row, guard);
    }
    bool found = false;
    auto pulled = with_inner_stream(*this, txn, plan, row, guard, 1, [&](RowStream& stream) -> Result<void> {
      std::optional<QueryError> failed;
      found = stream.lend(failed) != nullptr;  // only whether there is one: no copy of it
      if (failed) return std::unexpected(std::move(*failed));
      return {};
    });
    if (!pulled) return std::unexpected(std::move(pulled.error()));
    return found;
  });
}

Result<bool> ExecutorCore::eval_pattern_predicate_exists(TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                                         ExecutionGuard& guard, HeldConstants::Site* held) {
  return inner_pattern_matches(txn, InnerSite{pattern, nullptr, false, held, true}, row, guard);
}

Result<Bool3> ExprEval::eval_exists_pattern(TxnRef txn, const ast::Pattern& pattern, const ast::Expr* where,
                                                const Row& row, ExecutionGuard& guard, HeldConstants::Site* held) {
  auto found = core_.inner_pattern_matches(txn, InnerSite{pattern, where, false, held, true}, row, guard);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found;
}

Result<Value> ExecutorCore::eval_pattern_comprehension(TxnRef txn,
                                                       const ast::ReturnExpr::PatternComprehension& comprehension,
                                                       const Row& row, ExecutionGuard& guard,
                                                       HeldConstants::Site* held) {
  const InnerSite site = comprehension_site(comprehension, held);
  return with_inner_plan(statement_, inner_plans_, txn, site, row, guard, [&](const InnerPlan& plan) -> Result<Value> {
    ValueList out;
    auto made = each_match(*this, txn, plan, comprehension, row, guard, [&](const Row& match) -> Result<void> {
      auto value = eval_.eval_return_expr(txn, *comprehension.projection, match, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      if (auto go_on = guard.make_room(out); !go_on) return go_on;
      out.push_back(std::move(*value));
      return {};
    });
    if (!made) return guard.fail_letting_go(out, std::move(made.error()));
    return Value(std::move(out));
  });
}

Result<std::int64_t> ExecutorCore::count_pattern_comprehension(
    TxnRef txn, const ast::ReturnExpr::PatternComprehension& comprehension, const Row& row, ExecutionGuard& guard,
    HeldConstants::Site* held) {
  const InnerSite site = comprehension_site(comprehension, held);
  const ProjectionRuns runs = projection_runs(*comprehension.projection, txn);
  return with_inner_plan(statement_, inner_plans_, txn, site, row, guard,
                         [&](const InnerPlan& plan) -> Result<std::int64_t> {
    std::int64_t count = 0;
    auto counted = each_match(*this, txn, plan, comprehension, row, guard, [&](const Row& match) -> Result<void> {
      if (runs == ProjectionRuns::Every || (runs == ProjectionRuns::First && count == 0)) {
        auto value = eval_.eval_return_expr(txn, *comprehension.projection, match, guard);
        if (!value) return std::unexpected(std::move(value.error()));
      } else if (auto go_on = guard.step(); !go_on) {
        return go_on;
      }
      ++count;
      return {};
    });
    if (!counted) return std::unexpected(std::move(counted.error()));
    return count;
  });
}

}  // namespace lumora_query::exec
