#pragma once

// One aggregate's running state for one group: started from the aggregate's
// identity, fed the argument of every row of the group (nulls are never fed),
// finished once into the group's value.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "exec/rows/hash_key.h"
#include "exec/rows/node_id_map.h"
#include "lumora_query/value.h"
#include "values/scalar_view.h"

namespace lumora_query::exec {

class AggAcc {
 public:
  struct Count {
    std::int64_t count = 0;
  };
  // Integers stay exact in their own total; floats join it only at finish.
  struct Sum {
    std::int64_t int_total = 0;
    double float_total = 0.0;
    bool float_seen = false;
  };
  struct Avg {
    double total = 0.0;
    std::int64_t count = 0;
  };
  struct Min {
    std::optional<Value> best;
  };
  struct Max {
    std::optional<Value> best;
  };
  struct Collect {
    ValueList values;
  };
  struct PercentileCont {
    std::vector<double> values;
    std::optional<double> percentile;
  };
  struct PercentileDisc {
    ValueList values;
    std::optional<double> percentile;
  };
  using State = std::variant<Count, Sum, Avg, Min, Max, Collect, PercentileCont, PercentileDisc>;
  using KeySet = std::unordered_set<HashKey, HashKeyHash>;

  // The accumulator of an aggregate name (any ASCII letter case). Any other
  // name is a broken invariant.
  static AggAcc identity(std::string_view name, bool distinct);

  // One argument value (never null) of a one-argument aggregate.
  std::expected<void, QueryError> fold(const Value& value);
  // One value of percentileCont / percentileDisc with its percentile argument.
  std::expected<void, QueryError> fold_percentile(const Value& value, const Value& percentile);
  // count() of a node or relationship, by its key, without loading it.
  std::expected<void, QueryError> fold_count_entity(const HashKey& key);
  // The same by the entity's id, with no key made for it. Inline: rows of
  // one entity often come one after another, and take the first return.
  // The entity seen last is ruled out before the state is looked at.
  [[gnu::always_inline]] std::expected<void, QueryError> fold_count_entity(bool is_node, std::uint64_t id) {
    if (seen_) {
      if (last_entity_ && last_entity_->first == is_node && last_entity_->second == id) return {};
      if (!admit_new_entity(is_node, id)) return {};
    }
    auto* count = std::get_if<Count>(&state_);
    if (count == nullptr) [[unlikely]] not_a_count();
    return count_one(*count);
  }
  // One row of count(*): as fold() of any non-null value, without making one.
  std::expected<void, QueryError> fold_count_row();
  // fold() of a stored value (not null, not a list): a number goes straight
  // into count, sum and avg without a value made for it.
  std::expected<void, QueryError> fold_stored(PropertyValue&& value);
  // fold_stored of an integer, with no value made for count, sum and avg,
  // nor for min and max while their best is an integer it does not beat.
  std::expected<void, QueryError> fold_int(std::int64_t value);

  Value finish() &&;

  const State& state() const noexcept { return state_; }
  // The values a collect or percentileDisc holds, so that a stopped
  // statement can free them apart; null for every other aggregate.
  ValueList* held_values() noexcept {
    if (auto* collect = std::get_if<Collect>(&state_)) return &collect->values;
    if (auto* disc = std::get_if<PercentileDisc>(&state_)) return &disc->values;
    return nullptr;
  }

 private:
  friend class NumAcc;
  AggAcc(State state, bool distinct);
  // fold() of a value into count, sum or avg.
  static std::expected<void, QueryError> fold_into(Count& count, const Value& value);
  static std::expected<void, QueryError> fold_into(Sum& sum, const Value& value);
  static std::expected<void, QueryError> fold_into(Avg& avg, const Value& value);
  // False when DISTINCT has seen this key before.
  bool admit(HashKey key);
  // admit() of an entity other than the last one, which it becomes.
  bool admit_new_entity(bool is_node, std::uint64_t id);
  [[noreturn, gnu::cold]] static void not_a_count();
  std::expected<bool, QueryError> admit_value(const Value& value);
  static constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();
  // The type error of an overflow; out of line, as it is never taken in a sound run.
  [[gnu::cold]] static std::unexpected<QueryError> overflow(std::string_view message);
  // The result of count, sum and avg as a stored value (null: an avg of no
  // value), which finish() gives as a value.
  static PropertyValue finished(const Count& count);
  static PropertyValue finished(const Sum& sum);
  static PropertyValue finished(const Avg& avg);
  static Value finished_value(PropertyValue result);
  // One more counted value. These four run per row: inline.
  [[gnu::always_inline]] static std::expected<void, QueryError> count_one(Count& count) {
    if (count.count == kMaxCount) [[unlikely]] return overflow("count() overflow");
    ++count.count;
    return {};
  }
  static std::expected<void, QueryError> add_int(Sum& sum, std::int64_t value) {
    if (__builtin_add_overflow(sum.int_total, value, &sum.int_total)) [[unlikely]] {
      return overflow("sum() integer overflow");
    }
    return {};
  }
  static void add_float(Sum& sum, double value) {
    sum.float_total += value;
    sum.float_seen = true;
  }
  static std::expected<void, QueryError> add_number(Avg& avg, double value) {
    avg.total += value;
    if (avg.count == kMaxCount) [[unlikely]] return overflow("avg() count overflow");
    ++avg.count;
    return {};
  }

  // What DISTINCT has seen: nodes and relationships by id, in integer sets
  // (an entity's key is its id alone), every other value by its key.
  struct Seen {
    KeySet keys;
    NodeIdSet nodes;
    NodeIdSet edges;
  };
  State state_;
  std::optional<Seen> seen_;
  // The entity count(DISTINCT) saw last, already in seen_: rows of one
  // entity often come one after another, and skip the set.
  std::optional<std::pair<bool, std::uint64_t>> last_entity_;  // (is a node, id)
};

// count, sum or avg without DISTINCT, folded exactly as AggAcc folds it but
// held in a few plain words, so that a grouping can keep one per group and
// aggregate in one contiguous array instead of a heap vector of large
// accumulators per group.
class NumAcc {
 public:
  // None when the aggregate needs the general accumulator.
  static std::optional<NumAcc> identity(std::string_view name, bool distinct);

  // As the AggAcc methods of the same names.
  std::expected<void, QueryError> fold(const Value& value);
  std::expected<void, QueryError> fold_count_entity(const HashKey& key);
  [[gnu::always_inline]] std::expected<void, QueryError> fold_count_entity(bool, std::uint64_t) {
    auto* count = std::get_if<AggAcc::Count>(&state_);
    if (count == nullptr) [[unlikely]] AggAcc::not_a_count();
    return AggAcc::count_one(*count);
  }
  [[gnu::always_inline]] std::expected<void, QueryError> fold_count_row() {
    if (auto* count = std::get_if<AggAcc::Count>(&state_)) return AggAcc::count_one(*count);
    return fold_bool_row();
  }
  std::expected<void, QueryError> fold_stored(PropertyValue&& value);
  // `rows` calls of fold_count_row() or fold_count_entity() into a count at
  // once: the same count, or the same overflow.
  std::expected<void, QueryError> count_rows(std::uint64_t rows);
  [[gnu::always_inline]] std::expected<void, QueryError> fold_int(std::int64_t value) {
    if (auto* avg = std::get_if<AggAcc::Avg>(&state_)) return AggAcc::add_number(*avg, static_cast<double>(value));
    if (auto* count = std::get_if<AggAcc::Count>(&state_)) return AggAcc::count_one(*count);
    return AggAcc::add_int(std::get<AggAcc::Sum>(state_), value);
  }

  // The general accumulator in the same state.
  AggAcc general() const;
  // general().finish(), without making the general accumulator.
  Value finish() const;
  // finish() as a stored value, null for null: a group's binding is made of
  // it with no value in between.
  PropertyValue finish_stored() const;
  // view_of(finish_stored()) with no stored value behind it: a sort's key
  // viewed with no value made.
  ScalarView finish_view() const;

 private:
  // count(*) into sum or avg: fold() of true.
  std::expected<void, QueryError> fold_bool_row();
  using State = std::variant<AggAcc::Count, AggAcc::Sum, AggAcc::Avg>;
  explicit NumAcc(State state) : state_(state) {}
  State state_;
};

// "a node", "an edge", "a scalar", "a list", "a path", "a map", "null".
std::string_view value_kind_name(const Value& value);

}  // namespace lumora_query::exec
