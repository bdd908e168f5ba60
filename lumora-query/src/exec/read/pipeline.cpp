// The lazy row pipeline: one stream per plan operator, each counting the
// rows it passes on (the expansions and filters themselves, the others in a
// counting wrapper) against the cancel flag, the deadline and the
// intermediate-row maximum.

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "exec/run/clause_streams.h"
#include "exec/run/executor_core.h"
#include "exec/expr/expr_rules.h"
#include "exec/read/label_conjuncts.h"
#include "exec/read/repeated_values.h"
#include "exec/read/scans.h"
#include "exec/rows/held_rows.h"
#include "exec/rows/node_id_map.h"
#include "exec/read/var_expand.h"
#include "plan/cost_model.h"
#include "plan/graph_statistics.h"
#include "values/scalar_view.h"
#include "lumora_query/internal_error.h"

namespace lumora_query::exec {
namespace {

using Item = std::optional<Result<Row>>;

Item failure(QueryError error) { return Result<Row>(std::unexpected(std::move(error))); }

// The rows one operator has passed on, each counted against the
// intermediate-row maximum; the first failure is final.
class RowCounter {
 public:
  // `count` (own_ when null) holds the rows passed on so far.
  RowCounter(ExecutionGuard& guard, std::uint64_t* count) : guard_(guard), count_(count != nullptr ? *count : own_) {}
  RowCounter(const RowCounter&) = delete;
  RowCounter& operator=(const RowCounter&) = delete;

  bool done() const noexcept { return done_; }
  // The rows passed on so far, for a stream that counts a row together
  // with its own checks (ExecutionGuard::expanded_row_unpolled).
  std::uint64_t& rows() noexcept { return count_; }
  // Only its own count starts over: a shared one counts on across the
  // inputs, as a new stream over the next chunk with the same count would.
  void restart() noexcept {
    own_ = 0;
    done_ = false;
  }

  // The operator's lent row (null at its end or on a failure in `failed`),
  // counted. A row whose count would poll or fail is counted out of line,
  // so that the others pay for no error on the stack.
  const Row* lent(const Row* row, std::optional<QueryError>& failed) {
    if (row != nullptr) {
      if (guard_.intermediate_row_unpolled(count_)) [[likely]] return row;
      return lend_counted(row, failed);
    }
    if (failed) done_ = true;
    return nullptr;
  }

  // The operator's item, counted; none is not final: a later pull asks the operator again.
  [[gnu::noinline]] void count(Item& item) {
    if (!*item) {
      done_ = true;
      return;
    }
    if (auto ok = counted(); !ok) {
      done_ = true;
      item = failure(std::move(ok.error()));
    }
  }

 private:
  [[gnu::noinline]] const Row* lend_counted(const Row* row, std::optional<QueryError>& failed) {
    if (auto ok = counted(); !ok) {
      done_ = true;
      failed = std::move(ok.error());
      return nullptr;
    }
    return row;
  }

  Result<void> counted() { return guard_.count_intermediate_row(count_); }

  ExecutionGuard& guard_;
  std::uint64_t own_ = 0;
  std::uint64_t& count_;
  bool done_ = false;
};

class CountingStream final : public RowStream {
 public:
  CountingStream(RowStreamPtr inner, ExecutionGuard& guard, std::uint64_t* count = nullptr)
      : inner_(std::move(inner)), counter_(guard, count) {}

  void expanded_ahead(std::string_view var, const RowsAhead* ahead) override { inner_->expanded_ahead(var, ahead); }

  bool restart(std::span<const Row> input) override {
    counter_.restart();
    return inner_->restart(input);
  }

  // Every path returns `item`, so that the row is made in place in the
  // caller's; with the counting out of line, a chain of clauses pulling
  // through here puts little more than a return address on the stack.
  Item next() override {
    Item item = counter_.done() ? Item() : inner_->next();
    if (item) counter_.count(item);
    return item;
  }

  // The operator's own row, counted: nothing is made or moved here.
  const Row* lend(std::optional<QueryError>& failed) override {
    return counter_.lent(counter_.done() ? nullptr : inner_->lend(failed), failed);
  }

 private:
  RowStreamPtr inner_;
  RowCounter counter_;
};

class SeedStream final : public RowStream {
 public:
  explicit SeedStream(std::span<const Row> input) : input_(input) {}
  Item next() override {
    if (next_ >= input_.size()) return std::nullopt;
    return Result<Row>(input_[next_++]);
  }
  bool restart(std::span<const Row> input) override {
    input_ = input;
    next_ = 0;
    return true;
  }
  const Row* lend(std::optional<QueryError>&) override {
    return next_ < input_.size() ? &input_[next_++] : nullptr;
  }

 private:
  std::span<const Row> input_;
  std::size_t next_ = 0;
};

// An operator that turns each input row into a list of output rows (maybe
// none), made when the row is taken and handed out one per pull.
class PerRowStream : public RowStream {
 public:
  explicit PerRowStream(RowStreamPtr input) : input_(std::move(input)) {}

  Item next() override {
    for (;;) {
      if (pending_ < out_.size()) return Result<Row>(std::move(out_[pending_++]));
      if (pending_error_) return failure(*std::exchange(pending_error_, std::nullopt));
      Item item = input_->next();
      if (!item || !*item) return item;  // errors of the input are given on
      out_.clear();
      pending_ = 0;
      if (auto error = extend(**item)) {
        if (out_.empty()) return failure(std::move(*error));
        pending_error_ = std::move(*error);  // rows made before the failure come first
      }
    }
  }

 protected:
  // Fills out_ with the rows for `row`; a failure after them is given last.
  virtual std::optional<QueryError> extend(const Row& row) = 0;

  std::vector<Row> out_;

 private:
  RowStreamPtr input_;
  std::size_t pending_ = 0;
  std::optional<QueryError> pending_error_;
};

// The adjacency rows of the nodes one expansion reaches more than once,
// held for the statement: a node reached by many rows (the middle node of a
// longer pattern) would otherwise cost one storage seek per row. Rows are
// held from the first node visited twice on, so that an expansion over
// distinct nodes holds nothing. Once the reads one by one would have paid
// for it, one forward pass over the table holds every node's rows instead,
// for every expansion of the statement with the same direction and types.
// REQUIRES: a read transaction, so the rows cannot change.
class RepeatedAdjacency final : public RowsAhead {
 public:
  // Every node's rows, from one pass.
  using Whole = HeldRows<HeldHop>;
  // What an expansion binds from a row: no type id.
  struct Hop {
    EdgeId edge;
    NodeId neighbor;
  };

  // A node's held rows: as read, or packed by the whole pass.
  struct Held {
    const Hop* rows = nullptr;
    const HeldHop* packed = nullptr;
    std::size_t count = 0;
    std::size_t size() const noexcept { return count; }
    // Inline: an expansion binds each of its rows through here.
    [[gnu::always_inline]] std::pair<EdgeId, NodeId> operator[](std::size_t i) const noexcept {
      if (rows != nullptr) return {rows[i].edge, rows[i].neighbor};
      return {packed[i].edge(), packed[i].neighbor()};
    }
  };

  // The rows held for `node`; none when they are not held. Valid until the
  // next call of visited() or whole_builder().
  std::optional<Held> find(NodeId node) {
    if (whole_ != nullptr) {
      const std::span<const HeldHop> rows = whole_->of(node);
      return Held{nullptr, rows.data(), rows.size()};
    }
    if (rising_) return std::nullopt;  // nothing is held before some node comes again
    const std::uint64_t held = state(node);
    if (held <= kSeen) return std::nullopt;
    return Held{rows_.data() + (static_cast<std::size_t>(held >> kCountBits) - 1), nullptr,
                static_cast<std::size_t>(held & kCountMask)};
  }

  // The whole pass's rows of `next`, and where those of `later` begin.
  void fetch(NodeId next, NodeId later) const noexcept override {
    const Whole* whole = whole_.get();
    if (whole == nullptr) return;
    whole->prefetch_begin(later);
    whole->prefetch_rows(next);
  }

  // Notes a visit of `node`, whose rows were read: once some node has come
  // twice, they are held while there is room.
  void visited(NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
    reads_ += 1;
    if (rows_.size() + rows.size() > kMostRows) return;
    if (!repeats_ && rose_to(node)) return;
    repeats_ = repeats_ || state(node) == kSeen;
    if (!repeats_) {
      set_state(node, kSeen);
      return;
    }
    set_state(node, (std::uint64_t{rows_.size() + 1} << kCountBits) | rows.size());
    for (const auto& entry : rows) rows_.push_back(Hop{entry.edge, entry.neighbor});
  }

  // Whether one pass over the whole table may now pay: nodes come again,
  // and the reads made one by one would have paid for a pass over the rows
  // counted (a pass costs about one read per kRowsPerRead rows). The caller
  // then gives the count once (count_rows()) and, when it is still worth it,
  // makes the pass.
  // Reads expected from the store's counts may stand for reads made: see
  // expect_reads().
  bool pass_worth_asking() const noexcept {
    if (settled_) return false;
    if (expected_reads_ && (!rows_counted_ || *expected_reads_ >= *rows_counted_ / kRowsPerRead)) return true;
    return repeats_ && reads_ >= kReadsBeforePass && (!rows_counted_ || reads_ >= *rows_counted_ / kRowsPerRead);
  }
  // Whether the reads this expansion will make should now be estimated:
  // asked once, after a few reads, so that an expansion stopped early (a
  // LIMIT, a selective filter) neither pays for the counts nor for a pass.
  bool wants_estimate() const noexcept { return !settled_ && !estimated_ && reads_ >= kReadsBeforeEstimate; }
  // The input rows the whole expansion is expected to read (none: not
  // known) among `nodes` nodes. When they are many and more than the
  // nodes, so that nodes come again, the pass is asked for at once rather
  // than after the reads one by one that would otherwise cache much of the
  // table first.
  void expect_reads(std::optional<std::uint64_t> reads, std::uint64_t nodes) noexcept {
    estimated_ = true;
    if (reads && *reads >= kReadsBeforePass && *reads > nodes) expected_reads_ = reads;
  }
  // The stored number of rows a pass would read (none: not known, no pass).
  void count_rows(std::optional<std::uint64_t> rows) noexcept {
    rows_counted_ = rows;
    if (!rows || *rows > kMostWholeRows) settled_ = true;
  }
  std::optional<std::uint64_t> rows_counted() const noexcept { return rows_counted_; }

  // Holds every node's rows from one pass over the table (visit_all_neighbors'
  // visits, through the returned visitor, room made for `relationships`);
  // after commit_whole() they answer every find(). A pass that fails, or
  // meets an id past the dense bound, an id of more than 32 bits or more
  // rows than counted, holds nothing. The rows held so far are let go first,
  // so that both are never held at once; without the pass nodes are read
  // again as they come.
  auto whole_builder(std::uint64_t relationships) {
    settle();
    const auto room = static_cast<std::size_t>(relationships);
    building_.emplace(kDenseNodeIds, 0, room);
    building_->reserve(room);
    return [this](NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
      // Past the dense bound each node would be hashed: not worth a pass.
      if (node < kDenseNodeIds && building_->add(node, rows)) return true;
      building_.reset();
      return false;
    };
  }
  // The whole table's rows the pass built, which replace the rows held so
  // far; null when it built none.
  std::shared_ptr<const Whole> commit_whole() {
    if (!building_) return nullptr;
    whole_ = std::make_shared<const Whole>(std::move(*building_));
    building_.reset();
    return whole_;
  }
  void drop_whole_pass() noexcept { building_.reset(); }
  // Answers every find() from rows another expansion's pass holds.
  void adopt_whole(std::shared_ptr<const Whole> whole) {
    settle();
    whole_ = std::move(whole);
  }
  bool holds_whole() const noexcept { return whole_ != nullptr; }

 private:
  static constexpr std::size_t kMostRows = std::size_t{1} << 20;  // 16 MiB
  // Reads one by one before a whole pass is considered.
  static constexpr std::uint64_t kReadsBeforePass = 4096;
  static constexpr std::uint64_t kRowsPerRead = 64;
  static constexpr std::uint64_t kReadsBeforeEstimate = 1024;
  static constexpr std::uint64_t kMostWholeRows = std::uint64_t{1} << 24;  // 128 MiB of rows
  std::shared_ptr<const Whole> whole_;
  std::optional<Whole> building_;
  std::uint64_t reads_ = 0;  // nodes read one by one
  std::optional<std::uint64_t> rows_counted_;
  bool estimated_ = false;
  std::optional<std::uint64_t> expected_reads_;
  bool settled_ = false;  // a pass was made or will not be
  // A node's state: unseen, seen once, or its rows held (offset + 1, then
  // count, both at most kMostRows).
  static constexpr std::uint64_t kUnseen = 0;
  static constexpr std::uint64_t kSeen = 1;
  static constexpr int kCountBits = 32;
  static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;
  // States go in a map until this many nodes have come, then in an array by
  // id: an expansion run for each row of an outer clause visits a few nodes
  // and should not pay for an array as long as the graph's ids.
  static constexpr std::size_t kMappedMost = 4096;

  // Whether `node` lies past every node visited so far, all of which came
  // in ascending order (a label scan's): then it comes for the first time,
  // and is noted at the end of a list, with no search of the states. The
  // first node out of order moves the list into the states.
  bool rose_to(NodeId node) {
    if (!rising_) return false;
    if (rising_ids_.empty() || node > rising_ids_.back()) {
      rising_ids_.push_back(node);
      return true;
    }
    rising_ = false;
    for (const NodeId id : rising_ids_) set_state(id, kSeen);
    rising_ids_ = {};
    return false;
  }

  // No pass is asked for any more, and the rows held one by one are let go.
  void settle() {
    settled_ = true;
    rising_ = false;
    rising_ids_ = {};
    states_ = {};
    rows_ = {};
    by_id_ = false;
  }

  std::uint64_t state(NodeId node) {
    const std::uint64_t* found = states_.find(node);
    return found != nullptr ? *found : kUnseen;
  }

  void set_state(NodeId node, std::uint64_t value) {
    states_[node] = value;
    if (by_id_ || states_.size() < kMappedMost) return;
    // The ids the array takes move into it.
    states_.make_dense(kDenseNodeIds);
    by_id_ = true;
  }

  NodeIdMap<std::uint64_t> states_;  // hashed until by_id_; then by id, the ids past the array's bound hashed
  bool by_id_ = false;
  std::vector<Hop> rows_;
  bool repeats_ = false;  // some node has come twice
  // While every node visited came in ascending order: those nodes, noted
  // here instead of in the states.
  bool rising_ = true;
  std::vector<NodeId> rising_ids_;
};

// Its rows counted as CountingStream counts them, with no stream between:
// a row's count is taken in the one check of its expansion.
class ExpandStream final : public RowStream {
 public:
  ExpandStream(ExecutionGuard& guard, std::uint64_t* count, RowStreamPtr input, StatementContext& statement,
               AdjacencyReads& reads, TxnRef txn, const ir::Expand& op)
      : input_(std::move(input)), statement_(statement), reads_(reads), txn_(txn), op_(op), guard_(guard),
        counter_(guard, count) {
    if (op.held) {
      repeated_.emplace();
      // An expansion from the nodes the one before binds asks for their rows
      // as that one binds them: each would otherwise be a wait on memory.
      // Any other input ignores the hint.
      input_->expanded_ahead(op.src, &*repeated_);
    }
  }

  // A copy of the row lend() binds, for a consumer that keeps it, counted.
  Item next() override {
    Item item = counter_.done() ? Item() : uncounted_next();
    if (item) counter_.count(item);
    return item;
  }

  // The input row with the next relationship's bindings set in place: only
  // the places this hop binds change from one path to the next.
  // Inline in a filter's lend, which pulls the rows.
  [[gnu::always_inline]] const Row* lend(std::optional<QueryError>& failed) override {
    if (counter_.done() || (!(expanding_ && next_entry_ < row_count_) && !advance(failed))) {
      return counter_.lent(nullptr, failed);
    }
    if (guard_.expanded_row_unpolled(row_steps_, counter_.rows())) [[likely]] {
      bind_next();
      return &current_;
    }
    // One of the checks may poll or fail: each taken as it comes.
    return counter_.lent(checked_bind(failed), failed);
  }

  void expanded_ahead(std::string_view var, const RowsAhead* ahead) override {
    if (var == op_.dst) ahead_ = ahead;
  }

  // The variable each row binds to the node reached, and its place in the
  // row lend() lent last.
  const std::string& node_var() const noexcept { return op_.dst; }
  const Binding& bound_node() const noexcept { return *dst_; }

  // Whether the current input row has a path left that lend() would bind
  // next: a filter reading this stream may decide it by its far node alone.
  bool pending() const noexcept { return !counter_.done() && expanding_ && next_entry_ < row_count_; }
  // Takes input rows until one has a path pending, for a filter reading
  // this stream past pending(): false at the end, the failure then put in
  // `failed` and final, as lend() ends.
  [[gnu::noinline]] bool refill(std::optional<QueryError>& failed) {
    if (!counter_.done() && advance(failed)) return true;
    counter_.lent(nullptr, failed);
    return false;
  }
  // The far node of the pending path. REQUIRES: pending().
  NodeId pending_neighbor() const { return neighbor_at(next_entry_); }
  // The relationship of the pending path. REQUIRES: pending().
  EdgeId pending_edge() const { return held_ ? (*held_)[next_entry_].first : adjacency_[next_entry_].edge; }
  // The variable each row binds to the relationship taken; null without one.
  const std::string* rel_var() const noexcept { return op_.rel ? &*op_.rel : nullptr; }
  // The input row being expanded, with this hop's places (holding the last
  // path bound). REQUIRES: pending().
  const Row& expanded_row() const noexcept { return current_; }
  // The pending path, which the filter reading this stream keeps: bound, its
  // checks taken with the filter's step and count (`kept`) in one. Null, and
  // nothing counted, when one of them would poll or fail.
  [[gnu::always_inline]] const Row* bind_kept(std::uint64_t& kept) {
    if (!guard_.expanded_kept_row_unpolled(kept_steps_, counter_.rows(), kept)) return nullptr;
    bind_next();
    return &current_;
  }
  // The pending path, which the filter reading this stream drops: passed
  // over unbound, its checks taken with the filter's step in one. False, and
  // nothing counted, when they would poll or fail.
  [[gnu::always_inline]] bool pass_dropped() {
    if (!guard_.expanded_row_unpolled(dropped_steps_, counter_.rows())) return false;
    ++next_entry_;
    return true;
  }

  // The rows held and read so far stay: the statement's transaction is the same.
  bool restart(std::span<const Row> input) override {
    counter_.restart();
    expanding_ = false;
    held_.reset();
    row_count_ = 0;
    next_entry_ = 0;
    return input_->restart(input);
  }

 private:
  // The row lend() binds, uncounted, copied.
  Item uncounted_next() {
    std::optional<QueryError> failed;
    if ((expanding_ && next_entry_ < row_count_) || advance(failed)) {
      if (const Row* row = checked_bind(failed)) return Item(std::in_place, std::in_place, *row);
    }
    if (failed) return failure(std::move(*failed));
    return std::nullopt;
  }

  // The next path bound after its expansion and steps are counted one by
  // one; null (the error in `failed`) when a check fails.
  const Row* checked_bind(std::optional<QueryError>& failed) {
    if (!guard_.expansion_unpolled(current_weight_) && !expansion_checked(failed)) return nullptr;
    bind_next();
    return &current_;
  }

  // The next path's expansion and steps, counted where they would poll or
  // fail (put in `failed`, with false). Each path is weighed as a copy of
  // the row, whether or not one is made.
  [[gnu::noinline]] bool expansion_checked(std::optional<QueryError>& failed) {
    auto ok = guard_.relationship_expansion();
    if (ok) ok = guard_.step(current_weight_);
    if (ok) return true;
    ++next_entry_;  // the failed path is passed over
    failed = std::move(ok.error());
    return false;
  }

  // Binds the current input row's next relationship and its neighbour.
  [[gnu::always_inline]] void bind_next() {
    const std::size_t i = next_entry_++;
    const auto [edge, neighbor] = held_ ? (*held_)[i]
                                        : std::pair{adjacency_[i].edge, adjacency_[i].neighbor};
    if (ahead_ != nullptr && i + 1 < row_count_) {
      ahead_->fetch(neighbor_at(i + 1), i + 2 < row_count_ ? neighbor_at(i + 2) : neighbor_at(i + 1));
    }
    dst_->assign(Binding::Node{neighbor});
    if (rel_ != nullptr) rel_->assign(Binding::Edge{edge});
  }

  NodeId neighbor_at(std::size_t i) const {
    return held_ ? (*held_)[i].second : adjacency_[i].neighbor;
  }

  // Takes input rows until one has rows to expand; false at the end of the
  // input or on a failure (put in `failed`).
  bool advance(std::optional<QueryError>& failed) {
    for (;;) {
      expanding_ = false;
      const Row* in = input_->lend(failed);
      if (in == nullptr) return false;
      if (auto taken = take(*in); !taken) {
        failed = std::move(taken.error());
        return false;
      }
      if (expanding_ && next_entry_ < row_count_) return true;
    }
  }

  // Makes `input` the row to expand, its rows read; false when its source
  // is null (left by OPTIONAL MATCH: nothing to expand).
  Result<void> take(const Row& input) {
    const std::size_t source = input.find(op_.src, src_slot_).index();
    if (source < input.size()) {
      const Binding& bound = input.binding_at(source);
      if (const auto* node = bound.get_if<Binding::Node>()) {
        if (auto read = read_rows(node->id); !read) return read;
        statement_.read_counts().adjacency_rows += row_count_;
        next_entry_ = 0;
        if (row_count_ == 0) return {};  // no path: the row is not made
        current_weight_ = row_weight(input);  // each relationship copies the row
        row_steps_ = ExecutionGuard::expanded_row_steps(current_weight_);
        // A filter's step for each path, and one more for a kept path's count.
        dropped_steps_ = row_steps_ < kManySteps - 2 ? row_steps_ + 1 : kManySteps;
        kept_steps_ = row_steps_ < kManySteps - 2 ? row_steps_ + 2 : kManySteps;
        extend(input);
        expanding_ = true;
        return {};
      }
      if (bound.is_null()) return {};
    }
    return std::unexpected(QueryError::unbound_variable(op_.src));
  }

  // The node's adjacency rows: held ones, or read now.
  Result<void> read_rows(NodeId node) {
    if (repeated_ && !repeated_->holds_whole() && reads_.whole_adjacency_generation() != whole_generation_) {
      // Another expansion's pass may now hold these rows.
      whole_generation_ = reads_.whole_adjacency_generation();
      if (auto kept = reads_.kept_whole_adjacency(txn_, op_.direction, op_.types)) repeated_->adopt_whole(std::move(kept));
    }
    if (repeated_ && repeated_->wants_estimate()) repeated_->expect_reads(op_.expected_reads, op_.nodes);
    if (repeated_ && repeated_->pass_worth_asking()) {
      if (auto ok = hold_whole(); !ok) return ok;
    }
    held_ = repeated_ ? repeated_->find(node) : std::nullopt;
    if (held_) {
      row_count_ = held_->size();
      return {};
    }
    if (auto read = read_adjacency(node); !read) return read;
    if (repeated_) repeated_->visited(node, adjacency_);
    row_count_ = adjacency_.size();
    return {};
  }

  // The node's rows read now into adjacency_: through the expansion's walk
  // of the held table, kept while the reads' tables stay the same, or as
  // AdjacencyReads::neighbors reads them where no walk serves.
  Result<void> read_adjacency(NodeId node) {
    if (walk_ && walk_generation_ == reads_.whole_adjacency_generation()) [[likely]] {
      return AdjacencyReads::neighbors_walked(*walk_, node, adjacency_);
    }
    return read_adjacency_unwalked(node);
  }
  [[gnu::noinline]] Result<void> read_adjacency_unwalked(NodeId node) {
    walk_.reset();
    if (txn_.read() != nullptr && op_.types.size() <= 1 && op_.direction != ast::RelDirection::Either) {
      // A failure or an unknown type is left to neighbors(), which meets them as before.
      auto walk = reads_.neighbor_walk(txn_, op_.direction, op_.types, &op_, type_id_);
      if (walk && *walk) {
        walk_ = **walk;
        walk_generation_ = reads_.whole_adjacency_generation();  // the tables as the walk found them
        return AdjacencyReads::neighbors_walked(*walk_, node, adjacency_);
      }
    }
    return reads_.neighbors(txn_, node, op_.direction, op_.types, adjacency_, &op_, type_id_);
  }

  // Takes every node's rows in one pass over the table when the reads made
  // so far pay for it. Only a cancel, deadline or interrupt met during the
  // long pass fails the statement: without the pass (a failed count or read
  // included) nodes are read one by one as before, and their reads fail
  // where they fail.
  Result<void> hold_whole() {
    if (!repeated_->rows_counted()) {
      if (op_.types.size() > 1 || op_.direction == ast::RelDirection::Either) {
        repeated_->count_rows(std::nullopt);
        return {};
      }
      auto counted = planner::rel_types_edge_count(statistics(), op_.types);
      repeated_->count_rows(counted ? std::optional(*counted) : std::nullopt);
      if (!repeated_->pass_worth_asking()) return {};
    }
    const std::uint64_t relationships = *repeated_->rows_counted();
    auto build = repeated_->whole_builder(relationships);
    std::optional<QueryError> stopped;
    std::uint64_t visits = 0;
    auto passed = reads_.visit_all_neighbors(
        txn_, op_.direction, op_.types, [&](NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
          if (++visits % kPassPollNodes == 0) {
            if (auto ok = guard_.checkpoint(); !ok) {
              stopped = std::move(ok.error());
              return false;
            }
          }
          return build(node, rows);
        });
    if (stopped || !passed || !*passed) {
      repeated_->drop_whole_pass();
      if (stopped) return std::unexpected(std::move(*stopped));
      return {};
    }
    reads_.keep_whole_adjacency(txn_, op_.direction, op_.types, repeated_->commit_whole());
    return {};
  }
  static constexpr std::uint64_t kPassPollNodes = 1024;

  // The counts, read as the planner reads them (and shared with its memo):
  // made only by an expansion that asks, in a read transaction.
  planner::PlanStatistics& statistics() {
    if (!stats_) stats_.emplace(txn_.txn(), statement_.shared_counts(txn_.read()));
    return *stats_;
  }

  // Makes current_ the input row with places for what the expansion binds.
  // An input row of the last one's shape only has its bindings copied in:
  // the places stay where they were.
  void extend(const Row& input) {
    if (input.size() == input_size_ && current_.assign_front(input)) return;
    current_ = input;
    input_size_ = input.size();
    const std::size_t dst_at = current_.insert_or_assign(op_.dst, Binding::null()).first.index();
    const std::size_t rel_at = op_.rel ? current_.insert_or_assign(*op_.rel, Binding::null()).first.index() : 0;
    // Taken once both are in: an insert may move the bindings.
    dst_ = &current_.binding_at(dst_at);
    rel_ = op_.rel ? &current_.binding_at(rel_at) : nullptr;
  }

  RowStreamPtr input_;
  StatementContext& statement_;
  AdjacencyReads& reads_;
  TxnRef txn_;
  const ir::Expand& op_;
  ExecutionGuard& guard_;
  Row current_;  // the input row, with places for the expansion's bindings
  bool expanding_ = false;  // current_ holds an input row whose relationships are being bound
  std::size_t input_size_ = 0;  // the size of the input row current_ was made from, when made
  // The places in current_ the expansion binds, while its bindings stay where they are.
  Binding* dst_ = nullptr;
  Binding* rel_ = nullptr;  // null without a relationship variable
  std::uint64_t current_weight_ = 1;
  std::uint64_t row_steps_ = ExecutionGuard::expanded_row_steps(1);  // current_weight_'s and the count's
  // row_steps_ with a reading filter's steps: one for a path it drops, two
  // for one it keeps; kManySteps when they do not fit (never taken unpolled).
  static constexpr std::uint64_t kManySteps = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t dropped_steps_ = kManySteps;
  std::uint64_t kept_steps_ = kManySteps;
  RowCounter counter_;
  std::vector<lumora_graph::AdjEntry> adjacency_;                     // the rows read last
  TypeIdSlot type_id_;  // the one type's id, resolved at the first read
  std::optional<RepeatedAdjacency::Held> held_;  // the current row's, when held
  std::size_t row_count_ = 0;                                         // the current row's: held or read
  std::size_t next_entry_ = 0;
  std::optional<RepeatedAdjacency> repeated_;  // ExpandHeld only
  std::uint64_t whole_generation_ = 0;         // reads_' when kept rows were last asked for
  std::optional<AdjacencyReads::NeighborWalk> walk_;  // see read_adjacency()
  std::uint64_t walk_generation_ = 0;                 // reads_' when walk_ was taken
  NameSlot src_slot_;                          // op_.src's place in the input rows
  std::optional<planner::GraphStatistics> stats_;  // read lazily: see statistics()
  const RowsAhead* ahead_ = nullptr;  // the next expansion's, which expands the nodes this one binds
};

// The walk of each input row in turn, its rows made one pull at a time.
class VarExpandStream final : public RowStream {
 public:
  VarExpandStream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ir::VarExpand& op, ExecutionGuard& guard)
      : input_(std::move(input)), expansion_(eval, txn, op, guard) {}

  Item next() override {
    for (;;) {
      auto row = expansion_.next();  // none before the first walk and after each one
      if (!row) return failure(std::move(row.error()));
      if (*row) return Result<Row>(std::move(**row));
      Item item = input_->next();
      if (!item || !*item) return item;  // errors of the input are given on
      if (auto started = expansion_.start(std::move(**item)); !started) return failure(std::move(started.error()));
    }
  }

 private:
  RowStreamPtr input_;
  VariableExpansion expansion_;
};

class MatchRelListStream final : public PerRowStream {
 public:
  MatchRelListStream(RowStreamPtr input, const ir::MatchRelList& op) : PerRowStream(std::move(input)), op_(op) {}

 protected:
  std::optional<QueryError> extend(const Row& row) override {
    auto matched = match_bound_rel_list_row(row, op_);
    if (!matched) return std::move(matched.error());
    if (*matched) out_.push_back(std::move(**matched));
    return std::nullopt;
  }

 private:
  const ir::MatchRelList& op_;
};

// A MATCH predicate evaluated as eval_expr does, with the identity tests of
// two variables (the relationship uniqueness of a pattern, on every row)
// finding their bindings where the row before held them (IdentityFilter),
// and, in a read transaction, each property compared keeping the last
// node's value (no value changes there, and the rows of one outer node come
// in a run: its record is not found again for each) and the values of the
// nodes read again (RepeatedValues: a far node reached by many rows is
// found once). Without IdentityFilter
// an identity test of two relationships (the uniqueness of a longer pattern)
// still compares their ids in place: eval_expr would find both by name. The
// rest goes to eval_expr, one subexpression at a time, in the same order.
class RowPredicate {
 public:
  // `read`: whether the rows come from a read transaction.
  // `held`: the predicate's constant subtrees, if any (kept by the caller).
  RowPredicate(const ast::Expr& predicate, bool identity, bool read, HeldConstants* held)
      : identity_(identity), held_(held) {
    add(predicate);
    // Comparisons are judged only through their memos, in a read transaction.
    judging_ = judgeable_ && (memos_.empty() || read);
  }

  // Whether some comparison keeps the last node's value.
  bool keeps_values() const noexcept { return !memos_.empty(); }
  // Whether some identity test is answered in place.
  bool tests_identity() const noexcept { return identity_ || edge_tests_; }

  enum class Judged : std::uint8_t { False, True, Null, Unsure };
  // The row's answer when judge() is sure of it; Unsure when eval() must
  // take the row (nothing is counted or failed here, so it may judge again).
  Judged judged(PropReads& props, const TxnRef& txn, const Row& row) {
    return judging_ ? judge_part(0, props, txn, row) : Judged::Unsure;
  }

  Result<Bool3> eval(ExprEval& eval, PropReads& props, const TxnRef& txn, const Row& row, ExecutionGuard& guard) {
    if (!judging_) return eval_at(0, eval, props, txn, row, guard);
    switch (judge(0, props, txn, row)) {
      case Judged::False: return false;
      case Judged::True: return true;
      case Judged::Null: return Bool3();
      case Judged::Unsure: break;
    }
    judging_ = ++unsure_ < kMostUnsure;
    return eval.eval_expr(txn, *parts_[0].expr, row, guard, held_);  // the general test, whole: its answer or error
  }

 private:
  enum class Op : std::uint8_t { And, Or, Not, VarEq, EdgeEq, Compare, PropCompare, Other };
  struct Part {
    Op op = Op::Other;
    const ast::Expr* expr = nullptr;
    std::size_t lhs = 0;  // the operands' parts (Not has lhs only); a comparison's memos
    std::size_t rhs = 0;
    NameSlot left;  // VarEq's variables
    NameSlot right;
    // A VarEq or EdgeEq made of NOT and its identity test (the uniqueness
    // of two relationships): one part, judged without a call for the NOT.
    bool negated = false;
    // A Compare's literal, its view taken once (a parameter is substituted
    // before this runs; one left over keeps its error in the row's test).
    std::optional<ScalarView> constant;
    ast::CompareOp cmp = ast::CompareOp::Eq;  // a comparison's
    RepeatedValues::Scalar literal;  // `constant` when an integer or a text
  };
  // One `var.key` of a comparison: the value of the last node; those of
  // the nodes read again are held for the key, with its other memos.
  struct PropMemo {
    const ast::PropAccess* read = nullptr;
    RepeatedValues* repeated = nullptr;  // in held_values_, shared by the memos of one key
    NameSlot var;
    KeyIdSlot key;
    NodeId node = 0;
    bool held = false;     // `present` and the value are node's
    bool present = false;  // none reads as null
    // An integer or a text as a comparison takes it, seen where it is held
    // (in `value` or `repeated`); Null for the other kinds, in `value`.
    RepeatedValues::Scalar scalar;
    // `value` holds the value: a scalar from `repeated` is made into it only
    // for a comparison that needs it.
    bool made = true;
    PropertyValue value;   // the last one read, from the store or `repeated`
  };
  // How a comparison's memos were read for a row: held (their nodes'
  // values are in them), NoNode (nothing read: some side is no node's), or
  // Failed (a read failed as eval_expr's fails).
  enum class Read : std::uint8_t { Held, NoNode, Failed };

  std::size_t add(const ast::Expr& expr) {
    const std::size_t at = parts_.size();
    parts_.emplace_back().expr = &expr;
    if (const auto* both = expr.as<ast::Expr::And>()) {
      parts_[at].op = Op::And;
      link(at, *both->lhs, *both->rhs);
    } else if (const auto* either = expr.as<ast::Expr::Or>()) {
      parts_[at].op = Op::Or;
      link(at, *either->lhs, *either->rhs);
    } else if (const auto* negated = expr.as<ast::Expr::Not>()) {
      if (negated->operand->is<ast::Expr::VarEq>()) {
        parts_[at].op = identity_ ? Op::VarEq : Op::EdgeEq;
        parts_[at].negated = true;
        edge_tests_ = edge_tests_ || !identity_;
        return at;
      }
      parts_[at].op = Op::Not;
      const std::size_t operand = add(*negated->operand);
      parts_[at].lhs = operand;
    } else if (identity_ && expr.is<ast::Expr::VarEq>()) {
      parts_[at].op = Op::VarEq;
    } else if (expr.is<ast::Expr::VarEq>()) {
      parts_[at].op = Op::EdgeEq;
      edge_tests_ = true;
    } else if (const auto* test = expr.as<ast::Expr::Compare>()) {
      parts_[at].op = Op::Compare;
      parts_[at].lhs = add_memo(test->lhs);
      if (!test->rhs.is<Literal::Param>()) {
        const ScalarView constant = view_of_literal(test->rhs);
        parts_[at].constant = constant;
        if (constant.tag == PropertyValue::Tag::Int || constant.tag == PropertyValue::Tag::String) {
          parts_[at].literal = RepeatedValues::Scalar{constant.tag, constant.i, constant.s};
        }
      }
      parts_[at].cmp = test->op;
    } else if (const auto* pair = expr.as<ast::Expr::PropCompare>()) {
      parts_[at].op = Op::PropCompare;
      parts_[at].lhs = add_memo(pair->lhs);
      parts_[at].rhs = add_memo(pair->rhs);
      parts_[at].cmp = pair->op;
    } else {
      judgeable_ = false;
    }
    return at;
  }

  // A memo of `access`. Memos of one key share the values held: the two
  // sides of `a.id < b.id` read the same nodes' ids, each once.
  std::size_t add_memo(const ast::PropAccess& access) {
    const auto same_key = std::ranges::find(memos_, access.prop, [](const PropMemo& memo) { return memo.read->prop; });
    RepeatedValues* repeated = same_key != memos_.end() ? same_key->repeated : &held_values_.emplace_back();
    PropMemo& memo = memos_.emplace_back();
    memo.read = &access;
    memo.repeated = repeated;
    return memos_.size() - 1;
  }

  // `access` on the row through its memo: NoNode unless the row binds its
  // variable to a node (the caller then evaluates the part as eval_expr
  // does). Reads as eval_expr's do, so a read fails where it fails there
  // (its error put in `failed`, when given). The memo's node is tested
  // inline; a read, rarer, is made out of line.
  // REQUIRES: a read transaction (the values cannot change).
  [[gnu::always_inline]] static Read memo_read(PropMemo& memo, PropReads& props, const TxnRef& txn, const Row& row,
                                              std::optional<QueryError>* failed) {
    std::size_t at = row.slot_index(memo.var);
    if (at >= row.size()) [[unlikely]] {
      at = row.find(memo.read->var, memo.var).index();
      if (at >= row.size()) return Read::NoNode;
    }
    const Binding& binding = row.binding_at(at);
    const auto* node = binding.get_if<Binding::Node>();
    if (node == nullptr) return Read::NoNode;
    if (memo.held && memo.node == node->id) return Read::Held;
    // A far node's integer or text held already, the common read.
    if (memo.repeated->find_scalar(node->id, memo.scalar)) {
      memo.node = node->id;
      memo.present = true;
      memo.made = false;
      memo.held = true;
      return Read::Held;
    }
    return memo_fill(memo, props, txn, binding, node->id, failed);
  }
  // memo_read() of a node the memo does not hold.
  [[gnu::noinline]] static Read memo_fill(PropMemo& memo, PropReads& props, const TxnRef& txn, const Binding& binding,
                                          NodeId node, std::optional<QueryError>* failed) {
    memo.held = false;
    if (const auto held = memo.repeated->find_scalar_into(node, memo.scalar, memo.value);
        held != RepeatedValues::Held::No) {
      memo.present = held == RepeatedValues::Held::Value;
      if (!memo.present) memo.scalar.tag = PropertyValue::Tag::Null;
      memo.made = memo.scalar.tag == PropertyValue::Tag::Null;
    } else {
      auto present = props.binding_prop_into(txn, *memo.read, binding, memo.key, memo.value);
      if (!present) {
        if (failed != nullptr) *failed = std::move(present.error());
        return Read::Failed;
      }
      memo.present = *present;
      memo.repeated->read(node, memo.present ? &memo.value : nullptr);
      memo.made = true;
      memo.scalar = scalar_of(memo.present ? &memo.value : nullptr);
    }
    memo.node = node;
    memo.held = true;
    return Read::Held;
  }
  static RepeatedValues::Scalar scalar_of(const PropertyValue* value) noexcept {
    if (value != nullptr) {
      if (const auto* number = value->get_if<std::int64_t>()) return {PropertyValue::Tag::Int, *number, {}};
      if (const auto* text = value->get_if<std::string>()) return {PropertyValue::Tag::String, 0, *text};
    }
    return {};
  }
  // The memo's value for a comparison of other kinds (null: none), made of
  // its scalar first when the value was not.
  static const PropertyValue* memo_value(PropMemo& memo) {
    if (!memo.present) return nullptr;
    if (!memo.made) {
      if (memo.scalar.tag == PropertyValue::Tag::Int) {
        memo.value = PropertyValue(memo.scalar.number);
      } else {
        memo.value = PropertyValue(memo.scalar.text);
      }
      memo.made = true;
    }
    return &memo.value;
  }

  // A comparison through its memos; none when one side is no node's, or
  // outside a read transaction.
  Result<std::optional<Bool3>> compare_memos(Part& part, PropReads& props, const TxnRef& txn, const Row& row) {
    if (txn.read() == nullptr) return std::nullopt;
    std::optional<QueryError> failed;
    switch (read_memos(part, props, txn, row, &failed)) {
      case Read::Held: break;
      case Read::NoNode: return std::nullopt;
      case Read::Failed: return std::unexpected(std::move(*failed));
    }
    return std::optional<Bool3>(std::in_place, memo_answer(part));
  }
  // A comparison's memos read for the row.
  [[gnu::always_inline]] Read read_memos(Part& part, PropReads& props, const TxnRef& txn, const Row& row,
                                         std::optional<QueryError>* failed) {
    const Read read = memo_read(memos_[part.lhs], props, txn, row, failed);
    if (part.op == Op::Compare || read != Read::Held) return read;
    return memo_read(memos_[part.rhs], props, txn, row, failed);
  }
  // A comparison's answer from its memos: integers and texts of one kind
  // compared where they are held, the rest as eval_expr compares them.
  // REQUIRES: read_memos() held them.
  [[gnu::always_inline]] Bool3 memo_answer(Part& part) {
    using Tag = PropertyValue::Tag;
    const RepeatedValues::Scalar& lhs = memos_[part.lhs].scalar;
    const RepeatedValues::Scalar& rhs = part.op == Op::Compare ? part.literal : memos_[part.rhs].scalar;
    if (lhs.tag == rhs.tag) {
      if (lhs.tag == Tag::Int) return value_cmp::compare_ints(lhs.number, part.cmp, rhs.number);
      if (lhs.tag == Tag::String) return value_cmp::compare_texts(lhs.text, part.cmp, rhs.text);
    }
    return other_answer(part);
  }
  // memo_answer() of other kinds, a null among them.
  [[gnu::noinline]] Bool3 other_answer(Part& part) {
    const PropertyValue* value = memo_value(memos_[part.lhs]);
    if (part.op == Op::Compare) {
      if (part.constant) return value_cmp::compare(value, part.cmp, *part.constant);
      return value_cmp::compare(value, part.cmp, part.expr->as<ast::Expr::Compare>()->rhs);
    }
    return value_cmp::compare_property_pair_opt(value, part.cmp, memo_value(memos_[part.rhs]));
  }

  // A predicate of identity tests and comparisons, judged without a
  // Result per part while every tested variable is a node or a relationship
  // and every read succeeds (Unsure otherwise: the caller then evaluates it
  // whole, for its answer or its error).
  // The transaction by reference: a copy per part would cost more than most parts.
  Judged judge(std::size_t at, PropReads& props, const TxnRef& txn, const Row& row) {
    Part& part = parts_[at];
    switch (part.op) {
      case Op::And:
      case Op::Or: {
        const Judged left = judge_part(part.lhs, props, txn, row);
        if (left == Judged::Unsure) return left;
        const Judged right = judge_part(part.rhs, props, txn, row);
        if (right == Judged::Unsure) return right;
        const Judged absorbing = part.op == Op::And ? Judged::False : Judged::True;
        if (left == absorbing || right == absorbing) return absorbing;
        if (left == Judged::Null || right == Judged::Null) return Judged::Null;
        return left;
      }
      case Op::Not: {
        const Judged operand = judge_part(part.lhs, props, txn, row);
        if (operand == Judged::True) return Judged::False;
        if (operand == Judged::False) return Judged::True;
        return operand;
      }
      case Op::VarEq:
      case Op::EdgeEq: return judge_identity(part, row);
      case Op::Compare:
      case Op::PropCompare: return judge_comparison(part, props, txn, row);
      case Op::Other: break;
    }
    return Judged::Unsure;
  }

  // judge() of an operand: an identity test, the leaf every row of a longer
  // pattern tests, without a call; a comparison with one.
  [[gnu::always_inline]] Judged judge_part(std::size_t at, PropReads& props, const TxnRef& txn, const Row& row) {
    Part& part = parts_[at];
    if (part.op == Op::VarEq || part.op == Op::EdgeEq) return judge_identity(part, row);
    if (part.op == Op::Compare || part.op == Op::PropCompare) return judge_comparison(part, props, txn, row);
    return judge(at, props, txn, row);
  }

  [[gnu::always_inline]] static Judged judge_identity(Part& part, const Row& row) {
    const std::optional<bool> same = part.op == Op::VarEq ? same_entity(part, row) : same_edge(part, row);
    if (!same) return Judged::Unsure;
    return *same != part.negated ? Judged::True : Judged::False;
  }

  // judge() of a comparison: out of line, so that the recursion over the
  // other parts (run on every row) keeps a small frame. The judge runs
  // comparisons in a read transaction only (see judging_).
  [[gnu::noinline]] Judged judge_comparison(Part& part, PropReads& props, const TxnRef& txn, const Row& row) {
    if (read_memos(part, props, txn, row, nullptr) != Read::Held) return Judged::Unsure;
    const Bool3 answer = memo_answer(part);
    if (!answer) return Judged::Null;
    return *answer ? Judged::True : Judged::False;
  }

  // A VarEq's answer when both its variables are bound to entities
  // (identity decides); none for anything else, an unbound one included.
  [[gnu::always_inline]] static std::optional<bool> same_entity(Part& part, const Row& row) {
    const auto [a, b] = both_places(part, row);
    if (a >= row.size() || b >= row.size()) return std::nullopt;
    // Two relationships, the uniqueness test of a pattern, compared inline.
    const auto* left = row.binding_at(a).get_if<Binding::Edge>();
    const auto* right = row.binding_at(b).get_if<Binding::Edge>();
    if (left != nullptr && right != nullptr) [[likely]] return left->id == right->id;
    return exec::same_entity(row.binding_at(a), row.binding_at(b));
  }

  // An EdgeEq's answer when both its variables are bound to relationships;
  // none for anything else.
  [[gnu::always_inline]] static std::optional<bool> same_edge(Part& part, const Row& row) {
    const auto [a, b] = both_places(part, row);
    if (a >= row.size() || b >= row.size()) return std::nullopt;
    const auto* left = row.binding_at(a).get_if<Binding::Edge>();
    const auto* right = row.binding_at(b).get_if<Binding::Edge>();
    if (left == nullptr || right == nullptr) return std::nullopt;
    return left->id == right->id;
  }

  // Where the row holds a VarEq's two variables (size() for one it lacks).
  // The slots' places are tested inline; a search, which needs the registers
  // a call takes, is made out of line only when a slot misses.
  [[gnu::always_inline]] static std::pair<std::size_t, std::size_t> both_places(Part& part, const Row& row) {
    const std::size_t a = row.slot_index(part.left);
    const std::size_t b = row.slot_index(part.right);
    if (a < row.size() && b < row.size()) [[likely]] return {a, b};
    return search_places(part, row);
  }
  [[gnu::noinline]] static std::pair<std::size_t, std::size_t> search_places(Part& part, const Row& row) {
    const ast::Expr& test = part.negated ? *part.expr->as<ast::Expr::Not>()->operand : *part.expr;
    const auto& eq = *test.as<ast::Expr::VarEq>();
    return {row.find(eq.lhs, part.left).index(), row.find(eq.rhs, part.right).index()};
  }

  void link(std::size_t at, const ast::Expr& lhs, const ast::Expr& rhs) {
    const std::size_t left = add(lhs);
    const std::size_t right = add(rhs);
    parts_[at].lhs = left;
    parts_[at].rhs = right;
  }

  Result<Bool3> eval_at(std::size_t at, ExprEval& eval, PropReads& props, const TxnRef& txn, const Row& row,
                        ExecutionGuard& guard) {
    Part& part = parts_[at];
    switch (part.op) {
      case Op::And:
      case Op::Or: {
        auto left = eval_at(part.lhs, eval, props, txn, row, guard);
        if (!left) return left;
        auto right = eval_at(part.rhs, eval, props, txn, row, guard);
        if (!right) return right;
        return part.op == Op::And ? and3(*left, *right) : or3(*left, *right);
      }
      case Op::Not: {
        auto operand = eval_at(part.lhs, eval, props, txn, row, guard);
        if (!operand || !*operand) return operand;
        return Bool3(!**operand);
      }
      case Op::VarEq:
        if (const std::optional<bool> same = same_entity(part, row)) return *same != part.negated;
        return eval.eval_expr(txn, *part.expr, row, guard, held_);  // other kinds, and its errors
      case Op::EdgeEq:
        if (const std::optional<bool> same = same_edge(part, row)) return *same != part.negated;
        break;
      case Op::Compare:
      case Op::PropCompare: {
        auto compared = compare_memos(part, props, txn, row);
        if (!compared) return std::unexpected(std::move(compared.error()));
        if (*compared) return **compared;
        break;
      }
      case Op::Other: break;
    }
    return eval.eval_expr(txn, *part.expr, row, guard, held_);
  }

  std::vector<Part> parts_;
  std::vector<PropMemo> memos_;
  std::deque<RepeatedValues> held_values_;  // each key's, for its memos (a deque: they stay in place)
  bool identity_;
  HeldConstants* held_;
  bool edge_tests_ = false;  // some part is an EdgeEq
  bool judgeable_ = true;  // identity tests and comparisons under And, Or and Not only
  bool judging_ = false;  // rows go to judge() first
  // Rows judge() was unsure of: past kMostUnsure the parts are evaluated
  // one by one instead (bindings that are no entities keep coming).
  std::uint64_t unsure_ = 0;
  static constexpr std::uint64_t kMostUnsure = 64;
};

// Its rows counted as CountingStream counts them, with no stream between: a
// row kept quickly has its step and its count taken in one check.
class FilterStream final : public RowStream {
 public:
  FilterStream(ExecutionGuard& guard, std::uint64_t* count, RowStreamPtr input, ExprEval& eval, NodeReads& nodes,
               PropReads& props, TxnRef txn, const ir::Filter& op)
      : input_(std::move(input)), eval_(eval), nodes_(nodes), props_(props), txn_(txn), op_(op),
        predicate_(op.predicate), guard_(guard), counter_(guard, count),
        expand_(dynamic_cast<ExpandStream*>(input_.get())) {
    if (op.label_members) nodes.members_wanted(txn);
  }

  // What was decided and remembered stays.
  bool restart(std::span<const Row> input) override {
    counter_.restart();
    return input_->restart(input);
  }
  // Every path returns `item`, so that the row is made in place in the caller's.
  Item next() override {
    Item item = counter_.done() ? Item() : uncounted_next();
    if (item) counter_.count(item);
    return item;
  }

  // A path its far node decides is taken in this small frame; the others
  // go to judged_lend(), whose registers a row taken here does not pay for.
  [[gnu::flatten]] const Row* lend(std::optional<QueryError>& failed) override {
    if (far_only_ && !counter_.done()) [[likely]] {
      bool judge = false;
      const Row* row = kept_by_far_node<false>(failed, judge);
      if (!judge) return row;
    }
    return far_unique_ ? kept_unique_lend(failed) : judged_lend(failed);
  }

 private:
  // lend() for the paths their far node and their relationship's
  // uniqueness decide: apart, so that the paths of the labels alone keep
  // their registers.
  [[gnu::noinline]] const Row* kept_unique_lend(std::optional<QueryError>& failed) {
    if (!counter_.done()) {
      bool judge = false;
      const Row* row = kept_by_far_node<true>(failed, judge);
      if (!judge) return row;
    }
    return judged_lend(failed);
  }

  // lend() for a row its held labels alone do not decide.
  [[gnu::noinline]] const Row* judged_lend(std::optional<QueryError>& failed) {
    if (counter_.done()) return counter_.lent(nullptr, failed);
    for (;;) {
      const Row* row = pulled(failed);
      if (row == nullptr) break;
      if (const Quick quick = kept_quickly(*row); quick != Quick::Judge) [[likely]] {
        if (quick == Quick::KeepCounted) return row;
        if (quick == Quick::Keep) return counter_.lent(row, failed);
        continue;
      }
      auto keep = keeps(*row);
      if (!keep) [[unlikely]] {
        failed = std::move(keep.error());
        break;
      }
      if (*keep) return counter_.lent(row, failed);
    }
    return counter_.lent(nullptr, failed);
  }

  Item uncounted_next() {
    Item item = input_->next();
    while (item && *item) {
      auto keep = keeps(**item);
      if (!keep) {
        item = failure(std::move(keep.error()));
        break;
      }
      if (*keep) break;
      item = input_->next();
    }
    return item;
  }

  // The input's next row. An expansion's is pulled by a direct call, its
  // binding inlined here: a call through the vtable per row cost more than
  // the binding.
  [[gnu::always_inline]] const Row* pulled(std::optional<QueryError>& failed) {
    if (expand_ != nullptr) [[likely]] return expand_->lend(failed);
    return input_->lend(failed);
  }

  // The expansion's paths decided by their far node's held labels (and,
  // with kUnique, their relationship's uniqueness) alone, before a row is
  // bound: a dropped path costs no binding, and a kept one is counted with
  // the expansion in one check. Sets `judge` when judged_lend() must take
  // the next path (a label not known yet, a check that would poll or fail):
  // nothing of that path is counted then.
  template <bool kUnique>
  [[gnu::always_inline]] const Row* kept_by_far_node(std::optional<QueryError>& failed, bool& judge) {
    ExpandStream& expand = *expand_;
    for (;;) {
      if (!expand.pending() && !expand.refill(failed)) return counter_.lent(nullptr, failed);
      const std::uint8_t known =
          kUnique ? unique_path_known(expand) : held_labels_known(expand.pending_neighbor());
      if (known == kCarries) {
        if (const Row* row = expand.bind_kept(counter_.rows())) [[likely]] return row;
        break;
      }
      if (known != kLacks || !expand.pass_dropped()) break;
    }
    judge = true;
    return nullptr;
  }

  // Whether the pending path passes the held labels and the uniqueness
  // tests: kCarries or kLacks, kUntested when the judge must take it. The
  // tests are taken whatever the labels, as keeps() takes the rest either way.
  [[gnu::always_inline]] std::uint8_t unique_path_known(const ExpandStream& expand) {
    const std::uint8_t labels = held_labels_known(expand.pending_neighbor());
    if (labels == kUntested) return labels;
    const std::uint8_t distinct = distinct_known(expand);
    return distinct == kCarries ? labels : distinct;
  }

  // Whether the pending path's relationship differs from every one in
  // earlier_ (kCarries) or is one of them (kLacks); kUntested when one of
  // them is bound to no relationship (left to the judge, as RowPredicate
  // leaves it).
  [[gnu::always_inline]] std::uint8_t distinct_known(const ExpandStream& expand) {
    const Row& row = expand.expanded_row();
    const EdgeId edge = expand.pending_edge();
    std::uint8_t known = kCarries;
    for (Earlier& earlier : earlier_) {
      std::size_t at = row.slot_index(earlier.slot);
      if (at >= row.size()) [[unlikely]] {
        at = row.find(*earlier.var, earlier.slot).index();
        if (at >= row.size()) return kUntested;
      }
      const auto* bound = row.binding_at(at).get_if<Binding::Edge>();
      if (bound == nullptr) return kUntested;
      if (bound->id == edge) known = kLacks;
    }
    return known;
  }

  // Whether `rest` is only uniqueness tests of the expansion's relationship
  // against relationships bound before it (NOT (r = e), under AND), which
  // are then noted in earlier_.
  bool only_earlier_edges(const ast::Expr& rest) {
    const std::string* rel = expand_->rel_var();
    std::vector<const std::string*> earlier;
    if (rel == nullptr || !earlier_edges(rest, *rel, earlier)) return false;
    for (const std::string* var : earlier) earlier_.push_back(Earlier{var});
    return true;
  }
  static bool earlier_edges(const ast::Expr& expr, const std::string& rel, std::vector<const std::string*>& out) {
    if (const auto* both = expr.as<ast::Expr::And>()) {
      return earlier_edges(*both->lhs, rel, out) && earlier_edges(*both->rhs, rel, out);
    }
    const auto* negated = expr.as<ast::Expr::Not>();
    const auto* same = negated != nullptr ? negated->operand->as<ast::Expr::VarEq>() : nullptr;
    if (same == nullptr || (same->lhs == rel) == (same->rhs == rel)) return false;
    out.push_back(same->lhs == rel ? &same->rhs : &same->lhs);
    return true;
  }

  // Whether node `id` carries every held label, as far as is known without
  // a read: kCarries, else what is known of the first one it does not
  // (held labels are tested in order, as carries_held() tests them).
  [[gnu::always_inline]] std::uint8_t held_labels_known(NodeId id) const {
    if (sole_members_ != nullptr) return sole_members_->contains(id) ? kCarries : kLacks;
    for (const Held& held : held_) {
      if (const std::uint8_t known = known_label(held, id); known != kCarries) return known;
    }
    return kCarries;
  }

  // A label test held apart from the predicate.
  struct Held {
    std::string label;
    std::shared_ptr<const NodeIdSet> ids = nullptr;  // LabelMembersFilter: the label's members, once read
    NodeIdMap<std::uint8_t> tested = {};  // the general filter: each tested node's answer
    std::size_t tested_count = 0;
  };

  // KeepCounted: kept, its row counted too.
  enum class Quick : std::uint8_t { Keep, KeepCounted, Drop, Judge };
  // A row the held labels decide from what is known already, with the rest
  // of the predicate (if any; the whole one when no label is held) judged
  // sure without a failure, its step counted as keeps() counts it; Judge
  // when keeps() must take it (a read, a poll, a predicate the judge is
  // unsure of). The rest is judged whatever the labels, as keeps()
  // evaluates it either way.
  [[gnu::always_inline]] Quick kept_quickly(const Row& row) {
    if (!quick_) return Quick::Judge;
    bool carries = true;
    if (label_var_ != nullptr) {
      const Binding* bound = nullptr;
      if (label_at_expand_) {
        bound = &expand_->bound_node();
      } else {
        const std::size_t at = row.find(*label_var_, label_slot_).index();
        if (at >= row.size()) return Quick::Judge;
        bound = &row.binding_at(at);
      }
      const auto* node = bound->get_if<Binding::Node>();
      if (node == nullptr) return Quick::Judge;
      const std::uint8_t known = held_labels_known(node->id);
      if (known == kUntested) return Quick::Judge;
      carries = known == kCarries;
    }
    if (rest_judge_ != nullptr) {
      const RowPredicate::Judged rest = rest_judge_->judged(props_, txn_, row);
      if (rest == RowPredicate::Judged::Unsure) return Quick::Judge;
      carries = carries && rest == RowPredicate::Judged::True;
    }
    if (carries && guard_.stepped_row_unpolled(counter_.rows())) [[likely]] return Quick::KeepCounted;
    if (!guard_.step_unpolled()) return Quick::Judge;
    return carries ? Quick::Keep : Quick::Drop;
  }

  // Whether node `id` carries the held label as far as is known without a read.
  std::uint8_t known_label(const Held& held, NodeId id) const {
    if (op_.label_members) {
      if (!held.ids) return kUntested;
      return held.ids->contains(id) ? kCarries : kLacks;
    }
    const std::uint8_t* known = held.tested.find(id);
    return known != nullptr ? *known : kUntested;
  }

  Result<bool> keeps(const Row& row) {
    if (auto ok = guard_.step(); !ok) return std::unexpected(std::move(ok.error()));
    if (!decided_) {
      if (auto ok = decide(); !ok) return std::unexpected(std::move(ok.error()));
    }
    const ast::Expr* predicate = &predicate_;
    bool carries = true;
    if (label_var_ != nullptr) {
      const std::size_t bound = row.find(*label_var_, label_slot_).index();
      if (bound < row.size()) {
        if (const auto* node = row.binding_at(bound).get_if<Binding::Node>()) {
          auto held = carries_held(node->id);
          if (!held) return std::unexpected(std::move(held.error()));
          carries = *held;
          if (!rest_) return carries;
          predicate = &*rest_;
        }
      }
    }
    // The rest is evaluated either way, for its errors.
    auto& found = predicate == &predicate_ ? whole_held_ : rest_held_;
    if (!found) found.emplace(*predicate);
    HeldConstants* constants = found->empty() ? nullptr : &*found;
    auto& compiled = predicate == &predicate_ ? whole_ : rest_compiled_;
    if (!compiled && (op_.identity || txn_.read() != nullptr)) {
      compiled.emplace(*predicate, op_.identity, txn_.read() != nullptr, constants);
    }
    // Without identity tests or memos the parts would only add a call per subexpression.
    if (!compiled || (!compiled->tests_identity() && !compiled->keeps_values())) {
      auto keep = eval_.eval_expr(txn_, *predicate, row, guard_, constants);
      if (!keep) return std::unexpected(std::move(keep.error()));
      return carries && *keep == true;
    }
    // What keeps() evaluates on a row kept_quickly() takes (the rest of a
    // node's row, or the whole predicate when no label is held): it may be
    // judged there from now on.
    if (predicate != &predicate_ || label_var_ == nullptr) {
      rest_judge_ = &*compiled;
      quick_ = true;
    }
    auto keep = compiled->eval(eval_, props_, txn_, row, guard_);
    if (!keep) return std::unexpected(std::move(keep.error()));
    return carries && *keep == true;
  }

  // Which label tests of one variable every node passes; the others are
  // held. Only a read-only statement (LabelMembersFilter) may decide it
  // once: a write could change the counts and the labels between two rows.
  // The general filter in a read transaction holds every label test of the
  // variable, each node's answer read from its record once: a far node
  // reached by many rows would otherwise be found again for each.
  Result<void> decide() {
    decided_ = true;
    if (!op_.label_members && txn_.read() == nullptr) return {};
    const std::string* var = nullptr;
    std::vector<std::string> labels;
    conjunct_labels(predicate_, var, labels);
    std::vector<std::string> taken;
    for (std::string& label : labels) {
      if (op_.label_members) {
        auto every = nodes_.label_on_every_node(txn_, label);
        if (!every) return std::unexpected(std::move(every.error()));
        if (!*every) held_.push_back(Held{label});
      } else {
        held_.push_back(Held{label});
      }
      taken.push_back(std::move(label));
    }
    if (taken.empty()) return {};
    label_var_ = var;
    label_at_expand_ = expand_ != nullptr && *var == expand_->node_var();
    rest_ = without_labels(predicate_, *var, taken);
    quick_ = !rest_;
    far_only_ = label_at_expand_ && !rest_;
    far_unique_ = label_at_expand_ && rest_ && only_earlier_edges(*rest_);
    return {};
  }

  // Whether node `id` carries every held label. A node the store no longer
  // has carries none, as in the full test.
  Result<bool> carries_held(NodeId id) {
    for (Held& held : held_) {
      if (!op_.label_members) {
        auto carries = remembered_label(held, id);
        if (!carries) return carries;
        if (!*carries) return false;
        continue;
      }
      if (!held.ids) {
        auto members = nodes_.label_members(txn_, held.label);
        if (!members) return std::unexpected(std::move(members.error()));
        held.ids = std::move(*members);
        // The one label held, its members known: kept_quickly() tests them alone.
        if (held_.size() == 1 && held.ids) sole_members_ = held.ids.get();
      }
      if (held.ids) {
        if (!held.ids->contains(id)) return false;
        continue;
      }
      auto has = nodes_.record_has_label(txn_, id, held.label);
      if (!has) return std::unexpected(std::move(has.error()));
      if (!has->value_or(false)) return false;
    }
    return true;
  }

  // Whether node `id` carries the held label, its record read only the
  // first time. REQUIRES: a read transaction (the answer cannot change).
  Result<bool> remembered_label(Held& held, NodeId id) {
    if (const std::uint8_t* known = held.tested.find(id); known != nullptr && *known != kUntested) {
      return *known == kCarries;
    }
    auto has = nodes_.record_has_label(txn_, id, held.label);
    if (!has) return std::unexpected(std::move(has.error()));
    const bool carries = has->value_or(false);
    held.tested[id] = carries ? kCarries : kLacks;
    // Hashed while few nodes are tested (a filter run for each row of an
    // outer clause tests a handful), then by id.
    if (++held.tested_count == kHashedMost) held.tested.make_dense(kDenseNodeIds);
    return carries;
  }
  static constexpr std::uint8_t kUntested = 0;
  static constexpr std::uint8_t kLacks = 1;
  static constexpr std::uint8_t kCarries = 2;
  static constexpr std::size_t kHashedMost = 4096;

  RowStreamPtr input_;
  ExprEval& eval_;
  NodeReads& nodes_;
  PropReads& props_;
  TxnRef txn_;
  const ir::Filter& op_;
  const ast::Expr& predicate_;
  ExecutionGuard& guard_;
  bool decided_ = false;
  // When set, a row that binds this variable to a node is tested by its
  // held labels and rest_ (passes when none is left): the label tests of
  // the variable every node passes are dropped, the others held here, their
  // nodes read once enough rows are tested (the general filter: every test
  // held, each node's answer kept).
  const std::string* label_var_ = nullptr;
  std::optional<ast::Expr> rest_;
  std::vector<Held> held_;
  NameSlot label_slot_;  // label_var_'s place
  std::optional<HeldConstants> whole_held_;    // predicate_'s constants, found at its first row
  std::optional<HeldConstants> rest_held_;     // rest_'s, likewise
  std::optional<RowPredicate> whole_;          // predicate_, made at its first row
  std::optional<RowPredicate> rest_compiled_;  // rest_, likewise
  // rest_compiled_ (whole_ when no label is held) once keeps() evaluates through it.
  RowPredicate* rest_judge_ = nullptr;
  bool quick_ = false;  // kept_quickly() may decide: labels held and no rest_, or rest_judge_
  RowCounter counter_;
  ExpandStream* expand_;  // input_, when it is an expansion
  bool label_at_expand_ = false;    // label_var_ is the node expand_ binds: its place is known
  const NodeIdSet* sole_members_ = nullptr;  // held_'s one label's members, once read
  bool far_only_ = false;  // the held labels of expand_'s node are the whole predicate: see kept_by_far_node()
  // The held labels of expand_'s node and the uniqueness of its
  // relationship against earlier_ are the whole predicate.
  bool far_unique_ = false;
  // A relationship variable bound before the expansion's, which the
  // expansion's must differ from, and its place.
  struct Earlier {
    const std::string* var;  // in rest_
    NameSlot slot = {};
  };
  std::vector<Earlier> earlier_;
};

}  // namespace

RowStreamPtr ExecutorCore::stream_plan(TxnRef txn, const ir::LogicalPlan& plan, std::span<const Row> input,
                                       ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy) {
  return stream_plan_counted(parts(), txn, plan, input, guard, budget, lazy, nullptr);
}

namespace {

// The streams of `plan` and its inputs; the operators are numbered in
// preorder from `next`, the index of each one's count in `counts`.
RowStreamPtr build_plan(StatementParts parts, TxnRef txn, const ir::LogicalPlan& plan, std::span<const Row> input,
                        ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy, PlanCounts* counts,
                        std::size_t& next, std::span<Row> takeable) {
  std::uint64_t* count = nullptr;
  if (counts != nullptr) {
    if (counts->size() <= next) counts->resize(next + 1, 0);
    count = &(*counts)[next];
  }
  ++next;
  // Only the root's leaf may use the budget: an inner operator's consumer
  // may pull many of its rows for one of its own. Every leaf reads lazily
  // when asked: rows pulled one by one from the root pull the inner ones so.
  const auto inner = [&](const ir::PlanBox& box) {
    return build_plan(parts, txn, *box, input, guard, std::nullopt, lazy, counts, next, takeable);
  };
  // Each operator's rows counted: the expansions and filters count their own.
  const auto counted = [&](RowStreamPtr stream) -> RowStreamPtr {
    return std::make_unique<CountingStream>(std::move(stream), guard, count);
  };
  return std::visit(
      [&](const auto& op) -> RowStreamPtr {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, ir::AllNodesScan>) {
          return counted(stream_scan(parts, txn, op.var, std::nullopt, input, guard, budget, lazy));
        } else if constexpr (std::is_same_v<T, ir::NodeByLabelScan>) {
          return counted(stream_scan(parts, txn, op.var, op.label, input, guard, budget, lazy));
        } else if constexpr (std::is_same_v<T, ir::IndexSeek>) {
          return counted(stream_index_seek(parts, txn, op, input, guard, budget, takeable));
        } else if constexpr (std::is_same_v<T, ir::EdgeTypeScan>) {
          return counted(stream_edge_type_scan(parts, txn, op, input, guard));
        } else if constexpr (std::is_same_v<T, ir::IndexRangeSeek>) {
          return counted(stream_index_range_seek(parts, txn, op, input, guard));
        } else if constexpr (std::is_same_v<T, ir::Seed>) {
          return counted(std::make_unique<SeedStream>(input));
        } else if constexpr (std::is_same_v<T, ir::Expand>) {
          return std::make_unique<ExpandStream>(guard, count, inner(op.input), parts.statement, parts.reads.adjacency(),
                                                txn, op);
        } else if constexpr (std::is_same_v<T, ir::VarExpand>) {
          return counted(std::make_unique<VarExpandStream>(inner(op.input), parts.eval, txn, op, guard));
        } else if constexpr (std::is_same_v<T, ir::MatchRelList>) {
          return counted(std::make_unique<MatchRelListStream>(inner(op.input), op));
        } else if constexpr (std::is_same_v<T, ir::Filter>) {
          return std::make_unique<FilterStream>(guard, count, inner(op.input), parts.eval, parts.reads.nodes(),
                                                parts.reads.props(), txn, op);
        } else {
          static_assert(std::is_same_v<T, ir::ExpandCount> || std::is_same_v<T, ir::StoredCount>);
          // It answers its WITH or RETURN too: the clause driver runs it, never a pipeline.
          throw InternalError("internal error: entered unreachable code: a count shortcut runs only as a whole MATCH part");
        }
      },
      plan.node);
}

}  // namespace

RowStreamPtr stream_plan_counted(StatementParts parts, TxnRef txn, const ir::LogicalPlan& plan,
                                 std::span<const Row> input, ExecutionGuard& guard,
                                 std::optional<std::uint64_t> budget, bool lazy, PlanCounts* counts,
                                 std::span<Row> takeable) {
  std::size_t next = 0;
  return build_plan(parts, txn, plan, input, guard, budget, lazy, counts, next, takeable);
}

RowStreamPtr counted_stream(RowStreamPtr inner, ExecutionGuard& guard) {
  return std::make_unique<CountingStream>(std::move(inner), guard);
}


Result<std::vector<Row>> ExecutorCore::eval_plan(TxnRef txn, const ir::LogicalPlan& plan, const Row& row,
                                                 ExecutionGuard& guard) {
  auto stream = stream_plan(txn, plan, std::span<const Row>(&row, 1), guard, std::nullopt);
  return collect_rows(*stream, std::nullopt, guard);
}

Result<std::vector<Row>> ExecutorCore::eval_plan_with_limit(TxnRef txn, const ir::LogicalPlan& plan, const Row& row,
                                                            ExecutionGuard& guard) {
  auto stream = stream_plan(txn, plan, std::span<const Row>(&row, 1), guard, 1);
  return collect_rows(*stream, 1, guard);
}

Result<std::vector<Row>> collect_rows(RowStream& stream, std::optional<std::uint64_t> most, ExecutionGuard& guard) {
  std::vector<Row> rows;
  auto fail = [&rows, &guard](QueryError error) { return guard.fail_letting_go(rows, std::move(error)); };
  while (!most || rows.size() < *most) {
    auto item = stream.next();
    if (!item) break;
    if (!*item) return fail(std::move(item->error()));
    if (auto go_on = guard.make_room(rows); !go_on) return fail(std::move(go_on.error()));
    rows.push_back(std::move(**item));
  }
  return rows;
}

}  // namespace lumora_query::exec
