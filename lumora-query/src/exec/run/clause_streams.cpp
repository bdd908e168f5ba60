// The row streams the clause driver chains between clauses (UNWIND's is in
// unwind.cpp, beside the clause).

#include "exec/run/clause_streams.h"

#include <algorithm>

namespace lumora_query::exec {
namespace {

using Item = std::optional<Result<Row>>;

Item failure(QueryError error) { return Result<Row>(std::unexpected(std::move(error))); }

class OwnedRowsStream final : public RowStream {
 public:
  OwnedRowsStream(std::vector<Row> rows, ExecutionGuard* guard) : rows_(std::move(rows)), guard_(guard) {}
  OwnedRowsStream(const OwnedRowsStream&) = delete;
  OwnedRowsStream& operator=(const OwnedRowsStream&) = delete;
  ~OwnedRowsStream() override {
    if (guard_ != nullptr) {
      guard_->let_go(rows_);
    } else {
      drop_rows(rows_);
    }
  }
  Item next() override {
    if (next_ >= rows_.size()) return std::nullopt;
    return Result<Row>(std::move(rows_[next_++]));
  }
  // The rows are `input`'s copies from now on.
  bool restart(std::span<const Row> input) override {
    if (guard_ != nullptr) return false;  // rows a clause collected: never the seed of a kept run
    rows_.assign(input.begin(), input.end());
    next_ = 0;
    return true;
  }

 private:
  std::vector<Row> rows_;
  ExecutionGuard* guard_;
  std::size_t next_ = 0;
};

// Input rows are taken this many at a time: few enough to keep memory small,
// enough that a scan's id list is read rarely.
constexpr std::size_t kChunkRows = 1024;

class PlanOverStream final : public RowStream {
 public:
  PlanOverStream(RowStreamPtr input, StatementParts parts, TxnRef txn, const ir::LogicalPlan& plan,
                 ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy, PlanCounts* counts)
      : input_(std::move(input)), parts_(parts), txn_(txn), plan_(plan), guard_(guard), budget_(budget), lazy_(lazy),
        counts_(counts != nullptr ? counts : &own_counts_) {}
  PlanOverStream(const PlanOverStream&) = delete;
  PlanOverStream& operator=(const PlanOverStream&) = delete;

  // Every path returns `item`, so that the row is made in place in the caller's.
  // A chain of clauses pulls through here once per clause: the work is done
  // out of line, so that little more than a row is on the stack per clause.
  Item next() override {
    for (;;) {
      Item item = current_ ? current_->next() : Item();
      if (settle(item)) return item;
      next_chunk();
      if (!chunk_.empty()) plan_chunk();
    }
  }

  // The plan's rows as its root lends them.
  const Row* lend(std::optional<QueryError>& failed) override {
    for (;;) {
      if (const Row* row = current_ ? current_->lend(failed) : nullptr) return row;
      if (settle_lent(failed)) return nullptr;
      next_chunk();
      if (!chunk_.empty()) plan_chunk();
    }
  }

  // Over the rows of the input started over on `input`, counted afresh as
  // a new stream would be; the plan's streams are kept for the next chunk.
  bool restart(std::span<const Row> input) override {
    if (counts_ != &own_counts_ || !input_->restart(input)) return false;
    std::ranges::fill(own_counts_, 0);
    retire_current();
    chunk_.clear();
    pending_.reset();
    done_ = false;
    return true;
  }

 private:
  // Whether the plan's streams may be started over on the next chunk: in a
  // read transaction of a read-only statement, as the kept inner streams are.
  bool keeps_streams() const noexcept { return txn_.read() != nullptr && parts_.statement.read_only(); }

  // The plan's streams, done with their chunk: kept for the next one when
  // they may be, dropped otherwise.
  void retire_current() {
    if (current_ && keeps_streams()) {
      spare_ = std::move(current_);
    } else {
      current_.reset();
    }
  }

  // As settle(), for a lend() that gave no row: true when lend() ends there
  // (the end of the rows, or a failure in `failed`).
  [[gnu::noinline]] bool settle_lent(std::optional<QueryError>& failed) {
    if (failed) {
      current_.reset();  // not started over after a failure: its state is not known
      done_ = true;
      return true;
    }
    retire_current();
    if (pending_) {
      done_ = true;
      failed = std::exchange(pending_, std::nullopt);
      return true;
    }
    return done_;
  }

  // Makes `item`, what the plan over the current chunk gave, what next()
  // returns; false when the next chunk is to be read.
  [[gnu::noinline]] bool settle(Item& item) {
    if (item) {
      if (!*item) {
        done_ = true;
        current_.reset();
      }
      return true;
    }
    retire_current();
    if (pending_) {
      done_ = true;
      item = failure(*std::exchange(pending_, std::nullopt));
      return true;
    }
    return done_;
  }

  // The next chunk of input rows.
  [[gnu::noinline]] void next_chunk() {
    chunk_.clear();
    for (;;) {
      Item item = chunk_.size() < kChunkRows ? input_->next() : Item();
      if (!add_to_chunk(item)) break;
    }
  }

  [[gnu::noinline]] void plan_chunk() {
    if (spare_ && spare_->restart(chunk_)) {
      current_ = std::move(spare_);
      return;
    }
    spare_.reset();
    current_ = stream_plan_counted(parts_, txn_, plan_, chunk_, guard_, budget_, lazy_, counts_, chunk_);
  }

  // Whether the chunk takes more rows after `item`, pulled for it.
  [[gnu::noinline]] bool add_to_chunk(Item& item) {
    if (chunk_.size() >= kChunkRows) return false;
    if (!item) {
      done_ = true;
      return false;
    }
    if (!*item) {
      pending_ = std::move(item->error());  // the rows before it are matched first
      return false;
    }
    chunk_.push_back(std::move(**item));
    return true;
  }

  RowStreamPtr input_;
  StatementParts parts_;
  TxnRef txn_;
  const ir::LogicalPlan& plan_;
  ExecutionGuard& guard_;
  std::optional<std::uint64_t> budget_;
  bool lazy_;
  PlanCounts own_counts_;
  PlanCounts* counts_;      // own_counts_ unless the caller keeps them
  std::vector<Row> chunk_;  // the input rows current_ runs over, and may take
  RowStreamPtr current_;
  RowStreamPtr spare_;  // the plan's streams of an earlier chunk, to start over (see keeps_streams)
  std::optional<QueryError> pending_;
  bool done_ = false;
};

class FilterStream final : public RowStream {
 public:
  FilterStream(RowStreamPtr input, RowCheck keep) : input_(std::move(input)), keep_(std::move(keep)) {}

  bool restart(std::span<const Row> input) override {
    done_ = false;
    return input_->restart(input);
  }

  // Little more than the pulled item is on the stack while the clauses
  // before run (see WithStream).
  Item next() override {
    for (;;) {
      Item item = done_ ? Item() : input_->next();
      if (take(item)) return item;
    }
  }

 private:
  // Whether next() returns `item`; false to drop the row.
  [[gnu::noinline]] bool take(Item& item) {
    if (!item) return true;
    if (!*item) {
      done_ = true;
      return true;
    }
    auto keep = keep_(**item);
    if (!keep) {
      done_ = true;
      item = failure(std::move(keep.error()));
      return true;
    }
    return *keep;
  }

  RowStreamPtr input_;
  RowCheck keep_;
  bool done_ = false;
};

class WithStream final : public RowStream {
 public:
  WithStream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ast::WithClause& clause,
             std::vector<std::string> names, ExecutionGuard& guard)
      : input_(std::move(input)), eval_(eval), txn_(txn), clause_(clause), names_(std::move(names)),
        guard_(guard) {}

  // A chain of clauses pulls through here once per clause: the work is done
  // in take(), so that little more than the pulled item is on the stack while
  // the clauses before run.
  Item next() override {
    for (;;) {
      const bool pull = !done_ && !(paged_ && limit_ && returned_ >= *limit_);  // nothing more is pulled
      Item item = pull ? input_->next() : Item();
      if (take(item, pull)) return item;
    }
  }

  // SKIP and LIMIT are read again at the first input, as by a new stream.
  bool restart(std::span<const Row> input) override {
    paged_ = false;
    skip_ = 0;
    limit_.reset();
    skipped_ = 0;
    returned_ = 0;
    done_ = false;
    return input_->restart(input);
  }

 private:
  // Makes `item` (when `pulled`, what the input gave) what next() returns;
  // false when the row is dropped and another is to be pulled.
  [[gnu::noinline]] bool take(Item& item, bool pulled) {
    if (!pulled) {
      done_ = true;
      return true;
    }
    if (!item) {
      if (auto ok = resolve_paging(); !ok) return stop(item, std::move(ok.error()));
      done_ = true;
      return true;
    }
    if (!*item) return stop(item, std::move(item->error()));
    // SKIP and LIMIT are read once the clause has its first input, where
    // they were read when the clause ran on all its rows at once.
    if (auto ok = resolve_paging(); !ok) return stop(item, std::move(ok.error()));
    if (limit_ && returned_ >= *limit_) {
      done_ = true;
      item.reset();
      return true;
    }
    auto projected = project(**item);
    if (!projected) return stop(item, std::move(projected.error()));
    if (!*projected) return false;
    if (skipped_ < skip_) {
      ++skipped_;
      return false;
    }
    ++returned_;
    item = Result<Row>(std::move(**projected));
    return true;
  }

  Result<void> resolve_paging() {
    if (paged_) return {};
    paged_ = true;
    auto counts = eval_.resolve_skip_limit(txn_, clause_, guard_);
    if (!counts) return std::unexpected(std::move(counts.error()));
    skip_ = counts->skip.value_or(0);
    limit_ = counts->limit;
    return {};
  }

  // The projected row, or none when the WHERE drops it.
  Result<std::optional<Row>> project(const Row& row) {
    if (auto go_on = guard_.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    Row out = blank_;
    for (std::size_t i = 0; i < clause_.items.size(); ++i) {
      auto binding = eval_.item_binding(txn_, clause_.items[i].expr, row, guard_);
      if (!binding) {
        guard_.let_go(out);
        return std::unexpected(std::move(binding.error()));
      }
      out.insert_or_assign(names_[i], std::move(*binding));
    }
    if (clause_.where_clause) {
      // The condition sees the incoming row with the projected names laid over it.
      Row merged = row;
      for (const auto& [name, binding] : out) merged.insert_or_assign(name, binding);
      auto keep = eval_.eval_with_expr(txn_, *clause_.where_clause, merged, guard_);
      if (!keep) {
        guard_.let_go(out);
        return std::unexpected(std::move(keep.error()));
      }
      if (*keep != true) return std::optional<Row>{};
    }
    return std::optional<Row>(std::move(out));
  }

  bool stop(Item& item, QueryError error) {
    done_ = true;
    // The row pulled may hold a list of millions of values.
    if (item && *item) guard_.let_go(**item);
    item = failure(std::move(error));
    return true;
  }

  RowStreamPtr input_;
  ExprEval& eval_;
  TxnRef txn_;
  const ast::WithClause& clause_;
  std::vector<std::string> names_;
  Row blank_;  // the projected rows are copies of it, so that they share one name list
  ExecutionGuard& guard_;
  bool paged_ = false;
  std::uint64_t skip_ = 0;
  std::optional<std::uint64_t> limit_;
  std::uint64_t skipped_ = 0;
  std::uint64_t returned_ = 0;
  bool done_ = false;
};

}  // namespace

RowStreamPtr owned_rows_stream(std::vector<Row> rows, ExecutionGuard* guard) {
  return std::make_unique<OwnedRowsStream>(std::move(rows), guard);
}

RowStreamPtr plan_over_stream(RowStreamPtr input, StatementParts parts, TxnRef txn, const ir::LogicalPlan& plan,
                              ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy,
                              PlanCounts* counts) {
  return std::make_unique<PlanOverStream>(std::move(input), parts, txn, plan, guard, budget, lazy, counts);
}

RowStreamPtr filter_stream(RowStreamPtr input, RowCheck keep) {
  return std::make_unique<FilterStream>(std::move(input), std::move(keep));
}

RowStreamPtr with_stream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ast::WithClause& clause,
                         std::vector<std::string> names, ExecutionGuard& guard) {
  return std::make_unique<WithStream>(std::move(input), eval, txn, clause, std::move(names), guard);
}

}  // namespace lumora_query::exec
