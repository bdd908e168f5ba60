#pragma once

// ORDER BY, SKIP / LIMIT and DISTINCT over projected rows. Rows carry their
// sort keys, computed once before any comparison; the one value order is the
// ORDER BY comparator of the values layer, and ties always keep input order,
// in a full sort and under LIMIT alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <numeric>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumora_query/ast.h"
#include "lumora_query/value.h"
#include "values/scalar_view.h"
#include "values/value_cmp.h"
#include "values/work_meter.h"

namespace lumora_query::exec {

using SortKeys = std::vector<Value>;
using ResultRow = std::vector<Value>;
// Output name to value: the scope of an expression evaluated after projection.
using ProjectedRow = std::unordered_map<std::string, Value>;

template <class Row>
struct KeyedRow {
  SortKeys keys;
  Row row;
};

// How much work a top-k did; tests read it.
struct TopKStats {
  std::size_t sorted = 0;  // rows that went through the final sort
};

// A SKIP / LIMIT count as the selections here take it.
std::optional<std::int64_t> page_count(std::optional<std::uint64_t> count);

// Key by key in ORDER BY order, each reversed for Desc.
std::weak_ordering compare_sort_keys(const SortKeys& a, const SortKeys& b, std::span<const ast::SortDir> dirs);

std::vector<ast::SortDir> sort_dirs(const ast::OrderBy& order_by);

// A sort key's scalar view, taken once before sorting; none where
// compare_non_null must look at the value itself (lists, entities,
// parameters). REQUIRES: `key` stays in place while the view is used.
std::optional<ScalarView> sort_key_view(const Value& key);

// `c` for an ascending key, reversed for a descending one.
inline std::weak_ordering directed(std::weak_ordering c, ast::SortDir dir) noexcept {
  if (dir == ast::SortDir::Desc) return c < 0 ? std::weak_ordering::greater : std::weak_ordering::less;
  return c;
}

// A key that its kind orders by one integer alone (see ScalarView::i).
struct IntKey {
  PropertyValue::Tag tag = PropertyValue::Tag::Int;
  std::int64_t i = 0;
};

// The kinds a view orders by its integer alone: integers, dates and local times.
[[gnu::always_inline]] inline bool ordered_by_int(ScalarView::Tag tag) noexcept {
  using Tag = ScalarView::Tag;
  return tag == Tag::Int || tag == Tag::Date || tag == Tag::LocalTime;
}

// The IntKey of a view whose kind is ordered_by_int.
inline std::optional<IntKey> int_key(const ScalarView& v) noexcept {
  if (!ordered_by_int(v.tag)) return std::nullopt;
  return IntKey{v.tag, v.i};
}

// Two texts as unsigned bytes, as std::string_view::compare orders them:
// written out, as that call was left out of line in the sorts' comparisons.
[[gnu::always_inline]] inline std::weak_ordering compare_text(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes <=> 0;
  return a.size() <=> b.size();
}

// compare_non_null_views, with two keys of one kind ordered_by_int, or two
// texts, compared here: the keys a sort compares are most often such.
[[gnu::always_inline]] inline std::weak_ordering compare_key_views(const ScalarView& a, const ScalarView& b) {
  if (a.tag == b.tag) {
    if (ordered_by_int(a.tag)) return a.i <=> b.i;
    if (a.tag == ScalarView::Tag::String) return compare_text(a.s, b.s);
  }
  return value_cmp::compare_non_null_views(a, b);
}

// The selection and sort behind ordered_positions, over any keys: `keys`
// has compare(a, b, from), rows a and b compared key by key from entry
// `from` (each directed, equivalent when a row has no more keys), and
// first_int(i), row i's first key when it is an IntKey.
template <class Keys>
std::expected<std::vector<std::size_t>, QueryError> select_positions(std::size_t n, const Keys& keys,
                                                                     std::span<const ast::SortDir> dirs,
                                                                     std::optional<std::int64_t> skip,
                                                                     std::optional<std::int64_t> limit,
                                                                     WorkMeter& meter, TopKStats* stats,
                                                                     std::size_t* worst) {
  const auto s = static_cast<std::uint64_t>(std::max<std::int64_t>(skip.value_or(0), 0));
  std::uint64_t k = n;
  if (limit) {
    auto l = static_cast<std::uint64_t>(std::max<std::int64_t>(*limit, 0));
    k = l == 0 ? 0 : l > UINT64_MAX - s ? UINT64_MAX : l + s;  // none survive LIMIT 0, whatever SKIP says
  }
  if (k == 0) return {};
  // Positions ordered by keys, then by input position: a total order, so the
  // selection and the sort both keep ties in input order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A stop leaves the sort by an exception: only `order` is left scrambled.
  struct Stopped {
    QueryError error;
  };
  auto less = [&](std::size_t a, std::size_t b) {
    if (auto go_on = meter.step(); !go_on) throw Stopped{std::move(go_on.error())};
    if (auto c = keys.compare(a, b, 0); c != 0) return c < 0;
    return a < b;
  };
  // When every row's first key is an IntKey of one kind (integers, the most
  // common sort key, or dates), those keys are compared from an array of
  // their own, far smaller than the views a sort jumps about in.
  std::vector<std::int64_t> firsts;
  if (!dirs.empty() && n > 0) {
    firsts.resize(n);
    const std::optional<IntKey> kind = keys.first_int(0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::optional<IntKey> first = i == 0 ? kind : keys.first_int(i);
      if (!first || first->tag != kind->tag) {
        std::vector<std::int64_t>().swap(firsts);
        break;
      }
      firsts[i] = first->i;
    }
  }
  const bool first_desc = !dirs.empty() && dirs[0] == ast::SortDir::Desc;
  auto less_firsts = [&](std::size_t a, std::size_t b) {
    if (auto go_on = meter.step(); !go_on) throw Stopped{std::move(go_on.error())};
    if (firsts[a] != firsts[b]) return (firsts[a] < firsts[b]) != first_desc;
    if (auto c = keys.compare(a, b, 1); c != 0) return c < 0;
    return a < b;
  };
  std::size_t keep = n;
  // Selects and sorts under `by`; true when the selection, in input order, is the answer.
  const auto select = [&](const auto& by) {
    if (k < n) {
      keep = static_cast<std::size_t>(k);
      std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep - 1), order.end(), by);
      order.resize(keep);
      if (worst != nullptr && s == 0) {
        *worst = order.back();
        std::sort(order.begin(), order.end());
        return true;
      }
    }
    std::sort(order.begin(), order.end(), by);
    return false;
  };
  try {
    if (firsts.empty() ? select(less) : select(less_firsts)) return order;
  } catch (Stopped& stopped) {
    return std::unexpected(std::move(stopped.error));
  }
  if (stats) stats->sorted = keep;
  const auto first = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(s, keep));
  order.erase(order.begin(), order.begin() + first);
  return order;
}

// The positions of rows [0, n) in ORDER BY order, then what SKIP and LIMIT
// let through. `key(i, e)` gives row i's e-th key, null past its last one;
// a key stays in place until this returns. Only the positions and a view of
// each key are held, never the rows. With LIMIT leaving fewer rows than there
// are, only the SKIP + LIMIT smallest are selected and sorted. Negative counts
// act as 0. Every comparison is a step on `meter`; when the meter stops the
// statement, so does the sort.
//
// With `worst` given, LIMIT leaving fewer rows than there are and no SKIP,
// the positions selected are not sorted: they come in input order, and the
// position of the last of them in ORDER BY order goes to `worst`.
template <class KeyAt>
std::expected<std::vector<std::size_t>, QueryError> ordered_positions(std::size_t n, const KeyAt& key,
                                                                      std::span<const ast::SortDir> dirs,
                                                                      std::optional<std::int64_t> skip,
                                                                      std::optional<std::int64_t> limit,
                                                                      WorkMeter& meter, TopKStats* stats = nullptr,
                                                                      std::size_t* worst = nullptr) {
  if (limit && *limit <= 0) return {};
  // Viewing a key costs more than comparing two views; do it once per key.
  const std::size_t width = dirs.size();
  std::vector<std::optional<ScalarView>> views(n * width);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t e = 0; e < width; ++e) {
      if (const Value* held = key(i, e)) views[i * width + e] = sort_key_view(*held);
    }
  }
  struct Keys {
    const KeyAt& key;
    const std::vector<std::optional<ScalarView>>& views;
    std::span<const ast::SortDir> dirs;
    std::size_t width;
    // Key by key from entry `from`, each through the views where both sides
    // have one; a row without the key ends the comparison.
    std::weak_ordering compare(std::size_t a, std::size_t b, std::size_t from) const {
      const std::optional<ScalarView>* a_views = views.data() + a * width;
      const std::optional<ScalarView>* b_views = views.data() + b * width;
      for (std::size_t e = from; e < width; ++e) {
        std::weak_ordering c = std::weak_ordering::equivalent;
        if (a_views[e] && b_views[e]) {
          c = compare_key_views(*a_views[e], *b_views[e]);
        } else {
          const Value* x = key(a, e);
          const Value* y = key(b, e);
          if (x == nullptr || y == nullptr) break;
          c = value_cmp::compare_non_null(*x, *y);
        }
        if (c != 0) return directed(c, dirs[e]);
      }
      return std::weak_ordering::equivalent;
    }
    std::optional<IntKey> first_int(std::size_t i) const {
      const std::optional<ScalarView>& first = views[i * width];
      if (!first) return std::nullopt;
      return int_key(*first);
    }
  };
  return select_positions(n, Keys{key, views, dirs, width}, dirs, skip, limit, meter, stats, worst);
}

// The rows SKIP and LIMIT let through, in ORDER BY order, of rows offered
// one at a time; ties keep the order they were offered in, as ordered_positions
// does. Under LIMIT it holds at most about twice SKIP + LIMIT rows: once that
// many are held, only the SKIP + LIMIT best stay, and after that a row no
// better than the worst of them is refused before it is held.
template <class Row>
class TopK {
 public:
  TopK(std::span<const ast::SortDir> dirs, std::optional<std::int64_t> skip, std::optional<std::int64_t> limit)
      : dirs_(dirs), skip_(skip), limit_(limit) {
    if (!limit) return;
    const auto s = static_cast<std::uint64_t>(std::max<std::int64_t>(skip.value_or(0), 0));
    const auto l = static_cast<std::uint64_t>(std::max<std::int64_t>(*limit, 0));
    bound_ = l == 0 ? 0 : l > kUnbounded - s ? kUnbounded : l + s;  // none survive LIMIT 0
    // Trimming to the bound costs about as much as the rows held past it: a
    // small bound still waits for a chunk of rows.
    const std::uint64_t slack = std::max<std::uint64_t>(bound_, kChunk);
    trim_at_ = bound_ > kUnbounded - slack ? kUnbounded : bound_ + slack;
  }

  // Whether a row with these keys may still be among the rows let through.
  bool wanted(const SortKeys& keys) const {
    if (bound_ == 0) return false;
    return !worst_ || compare_sort_keys(keys, held_[*worst_].keys, dirs_) < 0;
  }

  // Holds `row`; the caller made room for it in held(). Trimming counts its
  // comparisons on `meter`.
  std::expected<void, QueryError> add(KeyedRow<Row> row, WorkMeter& meter) {
    held_.push_back(std::move(row));
    if (held_.size() < trim_at_) return {};
    return trim(meter);
  }

  // The positions in held() of the rows let through, in order.
  std::expected<std::vector<std::size_t>, QueryError> finish(WorkMeter& meter, TopKStats* stats = nullptr) {
    return ordered_positions(held_.size(), key_at(), dirs_, skip_, limit_, meter, stats);
  }

  // The rows held so far: to make room in, or to let go of when stopped.
  std::vector<KeyedRow<Row>>& held() noexcept { return held_; }

  // The keys of the worst row the last trim kept: a row is wanted only when
  // its keys come before them. Null before the first trim. Valid until the
  // next add().
  const SortKeys* worst_keys() const noexcept { return worst_ ? &held_[*worst_].keys : nullptr; }

 private:
  static constexpr std::uint64_t kUnbounded = UINT64_MAX;
  static constexpr std::uint64_t kChunk = 1024;

  auto key_at() const {
    return [this](std::size_t i, std::size_t e) -> const Value* {
      return e < held_[i].keys.size() ? &held_[i].keys[e] : nullptr;
    };
  }

  // Only the best `bound_` held rows stay, in the order they came (so that
  // ties still keep it). The held rows stay as they were when a step stops it.
  std::expected<void, QueryError> trim(WorkMeter& meter) {
    const auto bound = static_cast<std::int64_t>(std::min<std::uint64_t>(bound_, INT64_MAX));
    std::size_t worst = 0;
    auto kept_at = ordered_positions(held_.size(), key_at(), dirs_, std::nullopt, bound, meter, nullptr, &worst);
    if (!kept_at) return std::unexpected(std::move(kept_at.error()));
    std::vector<KeyedRow<Row>> kept;
    kept.reserve(kept_at->size());
    for (const std::size_t i : *kept_at) {
      if (i == worst) worst_ = kept.size();
      kept.push_back(std::move(held_[i]));
    }
    held_ = std::move(kept);
    return {};
  }

  std::span<const ast::SortDir> dirs_;
  std::optional<std::int64_t> skip_;
  std::optional<std::int64_t> limit_;
  std::uint64_t bound_ = kUnbounded;
  std::uint64_t trim_at_ = kUnbounded;
  std::vector<KeyedRow<Row>> held_;
  std::optional<std::size_t> worst_;  // the worst of the rows kept by the last trim, where it is held
};

// Evaluates an expression over a projected row (ORDER BY keys that are not
// columns).
using ProjectedEval = std::function<std::expected<Value, QueryError>(const ast::ReturnExpr&, const ProjectedRow&)>;

// Where an ORDER BY entry of a RETURN's result rows takes its keys from.
// A RETURN item with the same expression gives its column; else a bare
// variable or property whose rendered name is a column's name gives that
// column; else none: the key is evaluated.
std::optional<std::size_t> order_key_column(const ast::ReturnExpr& expr, std::span<const std::string> columns,
                                            const std::vector<ast::ReturnItem>* items);

// ORDER BY, SKIP and LIMIT of a RETURN's result rows. `items` are the
// RETURN's own items when it has them (none after RETURN * or a write). The
// rows let through are moved out of `rows`; what is left there (all of it
// when this fails) is for the caller to let go of.
std::expected<std::vector<ResultRow>, QueryError> apply_order_by(
    std::vector<ResultRow>& rows, std::span<const std::string> columns, const ast::OrderBy& order_by,
    const std::vector<ast::ReturnItem>* items, std::optional<std::int64_t> skip, std::optional<std::int64_t> limit,
    const ProjectedEval& eval, WorkMeter& meter, TopKStats* stats = nullptr);

class ExecutionGuard;

// DISTINCT over result rows: the first occurrence of each row, in input order.
// Each row is a step on `guard`; a stopped statement lets go of the rows and
// the keys seen through it.
std::expected<std::vector<ResultRow>, QueryError> dedup_rows(std::vector<ResultRow> rows, ExecutionGuard& guard);

}  // namespace lumora_query::exec
