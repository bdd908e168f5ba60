/*
 * Folds the rows of a group into a running aggregate state and turns that state into the group's
 * result. A folded value first passes the DISTINCT filter, if there is one, and then updates the
 * single alternative held in the state variant. The lighter accumulator for count, sum and avg
 * calls the same static folding helpers as the general one, so the two agree on results and
 * overflow errors. Percentiles take a second argument and must be fed through fold_percentile();
 * fold() on them is fatal. Finishing the general accumulator moves its values out, so it has to be
 * the last use.
 */
#include "exec/project/aggregate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "lumora_base/ascii.h"
#include "lumora_base/debug_format.h"
#include "lumora_base/internal_error.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {

namespace {

// Accepts both forms a scalar can take, a stored property or a literal. A float is not converted,
// so 2.0 gives none; sum() relies on this to keep integers apart from floats.
std::optional<std::int64_t> int_of(const Value& value) {
  if (const auto* p = value.stored()) {
    if (const auto* i = std::get_if<std::int64_t>(&p->variant())) return *i;
  } else if (const auto* lit = value.get_if<Literal>()) {
    if (const auto* i = lit->as<Literal::Int>()) return i->value;
  }
  return std::nullopt;
}

std::optional<double> float_of(const Value& value) {
  if (const auto* p = value.stored()) {
    if (const auto* f = std::get_if<double>(&p->variant())) return *f;
  } else if (const auto* lit = value.get_if<Literal>()) {
    if (const auto* f = lit->as<Literal::Float>()) return f->value;
  }
  return std::nullopt;
}

// The float reading of a numeric value; none for anything else.
std::optional<double> numeric(const Value& value) {
  // Beyond 2^53 this conversion can round: 9007199254740993 becomes 9007199254740992.
  if (auto i = int_of(value)) return static_cast<double>(*i);
  return float_of(value);
}

// IEEE total order: -NaN, -inf ... -0.0, +0.0 ... +inf, +NaN.
bool total_less(double a, double b) {
  // Maps the bits to an integer that sorts like the double. For a negative number the arithmetic
  // shift gives all ones, and the unsigned shift clears the top bit, so the XOR flips everything
  // but the sign and larger magnitudes sort lower. Positive numbers are left as they are. For
  // example, -0.0 becomes -1, just below the 0 of +0.0.
  auto key = [](double d) {
    auto bits = std::bit_cast<std::int64_t>(d);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

Value stored(PropertyValue v) { return Value(std::move(v)); }

// The value that wins between `best` and `candidate` under the ORDER BY
// order, the first seen on ties, so the answer does not depend on row order
// across kinds.
void keep_extreme(std::optional<Value>& best, const Value& candidate, bool want_less) {
  if (!best) {
    best = candidate;
    return;
  }
  auto order = value_cmp::compare_non_null(candidate, *best);
  if (want_less ? order < 0 : order > 0) best = candidate;
}

// keep_extreme of an integer against a best that is none or a stored
// integer, with no value made unless the integer wins; false, with `best`
// untouched, for a best of any other kind.
bool keep_int_extreme(std::optional<Value>& best, std::int64_t candidate, bool want_less) {
  const PropertyValue* stored = best ? best->stored() : nullptr;
  const auto* held = stored != nullptr ? stored->get_if<std::int64_t>() : nullptr;
  // A null held means either no best yet or a best that is not a stored integer. Only the second
  // case is refused, so that the caller can fall back to the full comparison.
  if (best && held == nullptr) return false;
  // The comparison is strict, so an equal integer leaves the first one in place. With want_less
  // and a best of 5, 7 and 5 change nothing and 3 replaces it.
  if (held == nullptr || (want_less ? candidate < *held : candidate > *held)) best = Value(PropertyValue(candidate));
  return true;
}

}  // namespace

std::string_view value_kind_name(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Node: return "a node";
    case Value::Kind::Edge: return "an edge";
    case Value::Kind::Property:
    case Value::Kind::Literal: return "a scalar";
    case Value::Kind::List: return "a list";
    case Value::Kind::Path: return "a path";
    case Value::Kind::Map: return "a map";
    case Value::Kind::Null: return "null";
  }
  lumora_base::unreachable();
}

// The presence of seen_ is itself the DISTINCT flag; the other methods test it instead of a
// separate bool.
AggAcc::AggAcc(State state, bool distinct) : state_(std::move(state)) {
  if (distinct) seen_.emplace();
}

AggAcc AggAcc::identity(std::string_view name, bool distinct) {
  auto lower = lumora_base::ascii_lower(name);
  if (lower == "count") return AggAcc(Count{}, distinct);
  if (lower == "sum") return AggAcc(Sum{}, distinct);
  if (lower == "avg") return AggAcc(Avg{}, distinct);
  if (lower == "min") return AggAcc(Min{}, distinct);
  if (lower == "max") return AggAcc(Max{}, distinct);
  if (lower == "collect") return AggAcc(Collect{}, distinct);
  if (lower == "percentilecont") return AggAcc(PercentileCont{}, distinct);
  if (lower == "percentiledisc") return AggAcc(PercentileDisc{}, distinct);
  lumora_base::fatal(fmt::format(
      "internal error: entered unreachable code: AggAcc::identity called with non-aggregate name {} — "
      "is_aggregate_name should have rejected this earlier",
      lumora_base::debug_quote(name)));
}

// Inserting doubles as the test, since it reports whether the key was new. Nodes and edges need
// separate sets because a node and an edge may share an id and still be different values.
bool AggAcc::admit(HashKey key) {
  if (!seen_) return true;
  if (const auto* node = std::get_if<HashKey::Node>(&key.v)) return seen_->nodes.insert(node->id);
  if (const auto* edge = std::get_if<HashKey::Edge>(&key.v)) return seen_->edges.insert(edge->id);
  return seen_->keys.insert(std::move(key)).second;
}

// Requires seen_ to be present, which the inline caller checks first. The last entity is updated
// even when the id turns out to be old, as the id is in the set either way. For the nodes 4, 4, 9,
// 4 the second 4 stops at the last-entity test and the final one at the set, giving a count of 2.
bool AggAcc::admit_new_entity(bool is_node, std::uint64_t id) {
  last_entity_.emplace(is_node, id);
  return is_node ? seen_->nodes.insert(id) : seen_->edges.insert(id);
}

// Without DISTINCT no key is computed, so a value whose key cannot be made is an error only under
// DISTINCT.
std::expected<bool, QueryError> AggAcc::admit_value(const Value& value) {
  if (!seen_) return true;
  auto key = value_hash_key(value);
  if (!key) return std::unexpected(std::move(key.error()));
  return admit(std::move(*key));
}

std::expected<void, QueryError> AggAcc::fold(const Value& value) {
  auto admitted = admit_value(value);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  // A duplicate is a success that changes nothing, and it skips the type checks below.
  if (!*admitted) return {};
  return std::visit(
      [&](auto& s) -> std::expected<void, QueryError> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Count> || std::is_same_v<S, Sum> || std::is_same_v<S, Avg>) {
          return fold_into(s, value);
        } else if constexpr (std::is_same_v<S, Min> || std::is_same_v<S, Max>) {
          constexpr bool is_min = std::is_same_v<S, Min>;
          // Comparing the value with itself tests whether its kind can be ordered at all. This
          // rejects an unsuitable first value too, when there is no best to compare it with.
          if (!value_cmp::comparable_ordering(value, value)) {
            return std::unexpected(QueryError::type(fmt::format("{}() requires a comparable scalar argument, got {}",
                                                                is_min ? "min" : "max", value_kind_name(value))));
          }
          keep_extreme(s.best, value, is_min);
        } else if constexpr (std::is_same_v<S, Collect>) {
          s.values.push_back(value);
        } else {
          lumora_base::fatal(
              "internal error: entered unreachable code: percentileCont()/percentileDisc() take two arguments -- "
              "callers must use fold_percentile, not fold");
        }
        return {};
      },
      state_);
}

std::expected<void, QueryError> AggAcc::fold_into(Count& count, const Value&) { return count_one(count); }

// The integer reading is tried first so that integers go to the exact total. An integer overflow
// is an error even after a float has been seen, because the two totals stay apart until the
// finish.
std::expected<void, QueryError> AggAcc::fold_into(Sum& sum, const Value& value) {
  if (auto i = int_of(value)) return add_int(sum, *i);
  if (auto f = float_of(value)) {
    add_float(sum, *f);
    return {};
  }
  return std::unexpected(
      QueryError::type(fmt::format("sum() requires a numeric argument, got {}", value_kind_name(value))));
}

// Integers are converted to double before adding, so unlike sum() a large total cannot overflow as
// an integer, at the cost of exactness.
std::expected<void, QueryError> AggAcc::fold_into(Avg& avg, const Value& value) {
  auto f = numeric(value);
  if (!f) {
    return std::unexpected(
        QueryError::type(fmt::format("avg() requires a numeric argument, got {}", value_kind_name(value))));
  }
  return add_number(avg, *f);
}

std::expected<void, QueryError> AggAcc::fold_stored(PropertyValue&& value) {
  const auto* i = value.get_if<std::int64_t>();
  const auto* f = value.get_if<double>();
  // The shortcut is closed under DISTINCT, which needs a key for each value. The pointers i and f
  // point into value, so they must not be used after the move in the last line.
  if (!seen_ && (i != nullptr || f != nullptr)) {
    if (auto* count = std::get_if<Count>(&state_)) return count_one(*count);
    if (auto* sum = std::get_if<Sum>(&state_)) {
      if (i != nullptr) return add_int(*sum, *i);
      add_float(*sum, *f);
      return {};
    }
    if (auto* avg = std::get_if<Avg>(&state_)) return add_number(*avg, i != nullptr ? static_cast<double>(*i) : *f);
  }
  return fold(Value(std::move(value)));
}

std::expected<void, QueryError> AggAcc::fold_int(std::int64_t value) {
  if (!seen_) {
    if (auto* avg = std::get_if<Avg>(&state_)) return add_number(*avg, static_cast<double>(value));
    if (auto* count = std::get_if<Count>(&state_)) return count_one(*count);
    if (auto* sum = std::get_if<Sum>(&state_)) return add_int(*sum, value);
    // A false return leaves best untouched, so falling through to fold_stored() does not fold the
    // integer twice. This happens when best is, for example, the float 2.5, and the full
    // comparison then decides.
    if (auto* min = std::get_if<Min>(&state_); min != nullptr && keep_int_extreme(min->best, value, true)) return {};
    if (auto* max = std::get_if<Max>(&state_); max != nullptr && keep_int_extreme(max->best, value, false)) return {};
  }
  return fold_stored(PropertyValue(value));
}

std::expected<void, QueryError> AggAcc::fold_count_row() {
  auto* count = std::get_if<Count>(&state_);
  // The literal true stands in for the row. Under count with DISTINCT every such row has the same
  // key, so it is counted once; sum and avg reject it with their type error.
  if (count == nullptr || seen_) return fold(Value(Literal{Literal::Bool{true}}));
  return count_one(*count);
}

std::expected<void, QueryError> AggAcc::fold_percentile(const Value& value, const Value& percentile) {
  if (!std::holds_alternative<PercentileCont>(state_) && !std::holds_alternative<PercentileDisc>(state_)) {
    lumora_base::fatal(
        "internal error: entered unreachable code: fold_percentile called on a non-percentile accumulator");
  }
  auto p = numeric(percentile);
  if (!p) {
    return std::unexpected(QueryError::type(
        fmt::format("percentileCont()/percentileDisc()'s percentile argument must be numeric, got {}",
                    value_kind_name(percentile))));
  }
  // Written as a negated range test so that NaN is rejected too: both comparisons are false for
  // it, whereas testing for below 0 or above 1 would let it through.
  if (!(*p >= 0.0 && *p <= 1.0)) {
    return std::unexpected(QueryError::type(fmt::format(
        "percentileCont()/percentileDisc()'s percentile argument must be between 0.0 and 1.0, got {}", *p)));
  }
  if (auto* cont = std::get_if<PercentileCont>(&state_)) {
    // Stored on each row, before the DISTINCT test, so the percentile of the last row folded is
    // the one the finish uses.
    cont->percentile = *p;
    auto admitted = admit_value(value);
    if (!admitted) return std::unexpected(std::move(admitted.error()));
    if (!*admitted) return {};
    auto f = numeric(value);
    if (!f) {
      return std::unexpected(QueryError::type(
          fmt::format("percentileCont() requires a numeric argument, got {}", value_kind_name(value))));
    }
    cont->values.push_back(*f);
    return {};
  }
  auto& disc = std::get<PercentileDisc>(state_);
  disc.percentile = *p;
  // The type check comes before DISTINCT here, so a non-numeric value never enters the seen keys.
  // It also upholds what the finish depends on, that each held value has a numeric reading.
  if (!numeric(value)) {
    return std::unexpected(QueryError::type(
        fmt::format("percentileDisc() requires a numeric argument, got {}", value_kind_name(value))));
  }
  auto admitted = admit_value(value);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  // The value itself is kept, not its double, so that the result has the kind of the input: an
  // integer comes back as an integer.
  if (*admitted) disc.values.push_back(value);
  return {};
}

std::expected<void, QueryError> AggAcc::fold_count_entity(const HashKey& key) {
  // Entities are sent to the overload by id, so they share its last-entity shortcut; other keys go
  // through admit().
  if (const auto* node = std::get_if<HashKey::Node>(&key.v)) return fold_count_entity(true, node->id);
  if (const auto* edge = std::get_if<HashKey::Edge>(&key.v)) return fold_count_entity(false, edge->id);
  auto* count = std::get_if<Count>(&state_);
  if (!count) not_a_count();
  if (seen_) last_entity_.reset();
  if (!admit(key)) return {};
  return count_one(*count);
}

std::unexpected<QueryError> AggAcc::overflow(std::string_view message) {
  return std::unexpected(QueryError::type(std::string(message)));
}

// fold_count_row() gets here only for sum and avg, which answer a bool with their type error.
std::expected<void, QueryError> NumAcc::fold_bool_row() { return fold(Value(Literal{Literal::Bool{true}})); }

std::expected<void, QueryError> NumAcc::count_rows(std::uint64_t rows) {
  auto* count = std::get_if<AggAcc::Count>(&state_);
  if (count == nullptr) [[unlikely]] AggAcc::not_a_count();
  // The count starts at 0 and only grows, so the subtraction cannot go negative and the cast keeps
  // its value. Checking before adding leaves the count unchanged on failure. With 2 left below the
  // maximum, 2 rows fit and 3 fail.
  if (rows > static_cast<std::uint64_t>(AggAcc::kMaxCount - count->count)) return AggAcc::overflow("count() overflow");
  count->count += static_cast<std::int64_t>(rows);
  return {};
}

std::optional<NumAcc> NumAcc::identity(std::string_view name, bool distinct) {
  // DISTINCT needs the set of seen keys, which this accumulator does not hold.
  if (distinct) return std::nullopt;
  auto lower = lumora_base::ascii_lower(name);
  if (lower == "count") return NumAcc(AggAcc::Count{});
  if (lower == "sum") return NumAcc(AggAcc::Sum{});
  if (lower == "avg") return NumAcc(AggAcc::Avg{});
  return std::nullopt;
}

std::expected<void, QueryError> NumAcc::fold(const Value& value) {
  return std::visit([&](auto& s) { return AggAcc::fold_into(s, value); }, state_);
}

// Without DISTINCT the identity of the entity is irrelevant, and the arguments passed on are
// ignored.
std::expected<void, QueryError> NumAcc::fold_count_entity(const HashKey&) { return fold_count_entity(true, 0); }

void AggAcc::not_a_count() {
  lumora_base::fatal(
      "internal error: entered unreachable code: fold_count_entity is only ever called on a count() accumulator "
      "— resolve_grouped_rows checks the aggregate name first");
}

std::expected<void, QueryError> NumAcc::fold_stored(PropertyValue&& value) {
  if (const auto* i = value.get_if<std::int64_t>()) return fold_int(*i);
  if (const auto* f = value.get_if<double>()) {
    if (auto* count = std::get_if<AggAcc::Count>(&state_)) return AggAcc::count_one(*count);
    if (auto* sum = std::get_if<AggAcc::Sum>(&state_)) {
      AggAcc::add_float(*sum, *f);
      return {};
    }
    // Count and sum have returned by now, so the state can only be avg and this get cannot throw.
    return AggAcc::add_number(std::get<AggAcc::Avg>(state_), *f);
  }
  return fold(Value(std::move(value)));
}

AggAcc NumAcc::general() const {
  // Passing false is right because identity() refuses DISTINCT. The state is copied, so this
  // accumulator can go on being used.
  return AggAcc(std::visit([](const auto& s) { return AggAcc::State(s); }, state_), false);
}

Value NumAcc::finish() const { return AggAcc::finished_value(finish_stored()); }

PropertyValue NumAcc::finish_stored() const {
  return std::visit([](const auto& s) { return AggAcc::finished(s); }, state_);
}

ScalarView NumAcc::finish_view() const {
  using Tag = ScalarView::Tag;
  // The cases below repeat the arithmetic of finished() and must change together with it, or a
  // sort key would differ from the value it stands for. An avg of no values leaves the view as
  // constructed.
  ScalarView view;
  if (const auto* count = std::get_if<AggAcc::Count>(&state_)) {
    view.tag = Tag::Int;
    view.i = count->count;
  } else if (const auto* sum = std::get_if<AggAcc::Sum>(&state_)) {
    // As finished(Sum): a float seen makes the total a float.
    if (sum->float_seen) {
      view.tag = Tag::Float;
      view.f = sum->float_total + static_cast<double>(sum->int_total);
    } else {
      view.tag = Tag::Int;
      view.i = sum->int_total;
    }
  } else if (const auto& avg = std::get<AggAcc::Avg>(state_); avg.count != 0) {
    view.tag = Tag::Float;
    view.f = avg.total / static_cast<double>(avg.count);
  }
  return view;
}

PropertyValue AggAcc::finished(const Count& count) { return PropertyValue(count.count); }

// The kind of the result depends on whether a float was seen, not on its size: 3 and 4 give the
// integer 7, while 3, 4 and 0.0 give the float 7.0. With no values the result is the integer 0.
PropertyValue AggAcc::finished(const Sum& sum) {
  if (sum.float_seen) return PropertyValue(sum.float_total + static_cast<double>(sum.int_total));
  return PropertyValue(sum.int_total);
}

PropertyValue AggAcc::finished(const Avg& avg) {
  // Without this test an empty group would divide zero by zero and yield NaN instead of null.
  if (avg.count == 0) return PropertyValue();
  return PropertyValue(avg.total / static_cast<double>(avg.count));
}

Value AggAcc::finished_value(PropertyValue result) {
  // A null result becomes a plain null value rather than a property that holds null.
  if (result.is<lumora_graph::Null>()) return Value();
  return stored(std::move(result));
}

Value AggAcc::finish() && {
  return std::visit(
      [](auto& s) -> Value {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Count> || std::is_same_v<S, Sum> || std::is_same_v<S, Avg>) {
          return finished_value(finished(s));
        } else if constexpr (std::is_same_v<S, Min> || std::is_same_v<S, Max>) {
          if (!s.best) return Value();
          return std::move(*s.best);
        } else if constexpr (std::is_same_v<S, Collect>) {
          // With nothing collected this is an empty list, whereas min, max and the percentiles
          // give null.
          return Value(std::move(s.values));
        } else if constexpr (std::is_same_v<S, PercentileCont>) {
          if (s.values.empty()) return Value();
          lumora_base::ensure(s.percentile.has_value(), "non-empty values implies a captured percentile");
          // The total order gives NaN a fixed place. With the ordinary less-than, a NaN would
          // break the ordering that std::sort requires.
          std::sort(s.values.begin(), s.values.end(), total_less);
          // The position lies between 0 and n - 1 and may fall between two values. For 10, 20, 30,
          // 40 and percentile 0.5 it is 1.5, so lo is 1, hi is 2 and the result is 20 + 0.5 * 10 =
          // 25.
          double d = *s.percentile * static_cast<double>(s.values.size() - 1);
          auto lo = static_cast<std::size_t>(std::floor(d));
          auto hi = static_cast<std::size_t>(std::ceil(d));
          lumora_base::ensure(hi < s.values.size(), "idx < n");
          // An exact position returns the value directly. Interpolating there would turn an
          // infinity into NaN, since infinity minus infinity is NaN.
          double result = lo == hi ? s.values[lo]
                                   : s.values[lo] + (d - static_cast<double>(lo)) * (s.values[hi] - s.values[lo]);
          return stored(PropertyValue(result));
        } else {
          if (s.values.empty()) return Value();
          lumora_base::ensure(s.percentile.has_value(), "non-empty values implies a captured percentile");
          // Pairs of numeric reading and original index are sorted instead of the values, so the
          // winner can be found again in its own form. The stable sort keeps fold order on ties:
          // of 2 and 2.0, the one folded first is preferred.
          std::vector<std::pair<double, std::size_t>> order;
          order.reserve(s.values.size());
          for (std::size_t i = 0; i < s.values.size(); ++i) {
            auto f = numeric(s.values[i]);
            if (!f) {
              lumora_base::fatal(
                  "internal error: entered unreachable code: percentileDisc() accumulator holds a non-numeric value");
            }
            order.emplace_back(*f, i);
          }
          std::stable_sort(order.begin(), order.end(),
                           [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
          auto n = static_cast<double>(order.size());
          // Picks the smallest rank that covers the percentile, counted from 0. With four values,
          // 0.5 gives 2 - 1 = 1, the second smallest, and 0.3 gives ceil(1.2) - 1 = 1 as well.
          // Percentile 0.0 gives -1, which must be caught before the cast, because converting a
          // negative double to an unsigned type is undefined.
          double raw = std::ceil(*s.percentile * n) - 1.0;
          std::size_t idx = raw <= 0.0 ? 0 : std::min(static_cast<std::size_t>(raw), order.size() - 1);
          lumora_base::ensure(idx < order.size(), "idx < n");
          return std::move(s.values[order[idx].second]);
        }
      },
      state_);
}

}  // namespace lumora_query::exec
