/*
 * Turns projected result rows into the ordered, paged or distinct rows a query returns. For
 * ordering, each key's source is settled once, as a column or as an expression to evaluate; then
 * each row gets its keys and is offered to a `TopK` that holds row positions rather than rows.
 * Rows are moved out only after the final selection has succeeded, so an earlier error or stop
 * leaves them whole in the caller's vector. Removing duplicates is separate: it builds one hash
 * key per value and leaves input order alone.
 */
#include "exec/project/ordering.h"

#include <limits>

#include "check/projection.h"
#include "exec/project/group_key.h"
#include "exec/rows/hash_key.h"
#include "exec/run/execution_guard.h"

namespace lumora_query::exec {

// Only entries present in both key lists and in `dirs` are compared, so a list that is a prefix of
// the other ties with it. Callers settle ties by position.
std::weak_ordering compare_sort_keys(const SortKeys& a, const SortKeys& b, std::span<const ast::SortDir> dirs) {
  const std::size_t n = std::min({a.size(), b.size(), dirs.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // The first unequal key decides. For Desc, 3 against 5 compares less, is reversed to greater,
    // and 5 comes first.
    if (auto c = value_cmp::compare_non_null(a[i], b[i]); c != 0) return directed(c, dirs[i]);
  }
  return std::weak_ordering::equivalent;
}

std::optional<ScalarView> sort_key_view(const Value& key) {
  if (const auto* stored = key.stored()) return view_of(*stored);
  const auto* literal = key.get_if<Literal>();
  if (literal == nullptr || literal->is<Literal::Param>()) return std::nullopt;
  return view_of_literal(*literal);
}

// Counts above the signed maximum are clamped: 2^63 becomes 2^63 - 1. A plain cast would make it
// negative, which the selections treat as 0, so a huge LIMIT would return no rows.
std::optional<std::int64_t> page_count(std::optional<std::uint64_t> count) {
  if (!count) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(*count, max));
}

std::vector<ast::SortDir> sort_dirs(const ast::OrderBy& order_by) {
  std::vector<ast::SortDir> dirs;
  dirs.reserve(order_by.size());
  for (const auto& [expr, dir] : order_by) dirs.push_back(dir);
  return dirs;
}

std::optional<std::size_t> order_key_column(const ast::ReturnExpr& expr, std::span<const std::string> columns,
                                            const std::vector<ast::ReturnItem>* items) {
  if (items) {
    // Bounded by both lists, so the index returned is always a valid column.
    for (std::size_t i = 0; i < items->size() && i < columns.size(); ++i) {
      if ((*items)[i].expr == expr) return i;
    }
  }
  // Only names a user can write match by name: "col0" or "case0" belong to
  // whichever item happened to sit first, not to this expression.
  if (!expr.is<ast::ReturnExpr::Var>() && !expr.is<ast::ReturnExpr::Prop>()) return std::nullopt;
  auto name = check::default_column_name(expr, 0);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  return std::nullopt;
}

std::expected<std::vector<ResultRow>, QueryError> apply_order_by(
    std::vector<ResultRow>& rows, std::span<const std::string> columns, const ast::OrderBy& order_by,
    const std::vector<ast::ReturnItem>* items, std::optional<std::int64_t> skip, std::optional<std::int64_t> limit,
    const ProjectedEval& eval, WorkMeter& meter, TopKStats* stats) {
  std::vector<std::optional<std::size_t>> sources;
  sources.reserve(order_by.size());
  for (const auto& [expr, dir] : order_by) sources.push_back(order_key_column(expr, columns, items));
  const bool any_evaluated = std::ranges::any_of(sources, [](const auto& s) { return !s.has_value(); });

  // The columns a scope holds: of two with one name, the later one.
  std::vector<std::size_t> scoped;
  for (std::size_t i = 0; any_evaluated && i < columns.size(); ++i) {
    // With columns a, b, a this keeps positions 1 and 2. Lending both a's would put two values
    // into one map entry and lose the first.
    if (std::find(columns.begin() + static_cast<std::ptrdiff_t>(i) + 1, columns.end(), columns[i]) == columns.end()) {
      scoped.push_back(i);
    }
  }
  // `top` keeps only a span over these directions, so they must outlive it.
  const auto dirs = sort_dirs(order_by);
  // Rows are held by position: they stay in `rows` until the end.
  TopK<std::size_t> top(dirs, skip, limit);
  std::vector<std::pair<Value*, std::size_t>> lent;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (auto go_on = meter.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    ResultRow& row = rows[r];
    // The columns are lent to the scope and given back once the keys are
    // made: a column may hold a whole node, too costly to copy per row.
    ProjectedRow scope;
    lent.clear();
    for (const std::size_t i : scoped) {
      // Pointers to map elements survive rehashing, so those taken here stay valid as more columns
      // are inserted.
      if (i < row.size()) lent.emplace_back(&scope.insert_or_assign(columns[i], std::move(row[i])).first->second, i);
    }
    SortKeys keys(order_by.size());
    std::optional<QueryError> failed;
    for (std::size_t e = 0; e < order_by.size() && !failed; ++e) {
      if (sources[e]) continue;
      auto key = eval(order_by[e].first, scope);
      // The error is held back, not returned here, because the row's columns are still lent out.
      if (!key) failed = std::move(key.error());
      if (key) keys[e] = std::move(*key);
    }
    for (auto& [value, i] : lent) row[i] = std::move(*value);
    if (failed) return std::unexpected(std::move(*failed));
    for (std::size_t e = 0; e < order_by.size(); ++e) {
      // Copied only after the columns are back, since a lent column is moved-from. A row too short
      // for the column keeps a default `Value` as its key.
      if (sources[e] && *sources[e] < row.size()) keys[e] = row[*sources[e]];
    }
    if (!top.wanted(keys)) continue;
    if (auto added = top.add({std::move(keys), r}, meter); !added) return std::unexpected(std::move(added.error()));
  }
  auto kept = top.finish(meter, stats);
  if (!kept) return std::unexpected(std::move(kept.error()));
  std::vector<ResultRow> out;
  out.reserve(kept->size());
  // Two lookups: `i` is a place among the held entries, whose `row` is the index into `rows`. The
  // two differ once trimming has dropped entries.
  for (const std::size_t i : *kept) out.push_back(std::move(rows[top.held()[i].row]));
  return out;
}

std::expected<std::vector<ResultRow>, QueryError> dedup_rows(std::vector<ResultRow> rows, ExecutionGuard& guard) {
  const auto key_of = [&guard](const ResultRow& row) -> std::expected<std::vector<HashKey>, QueryError> {
    // One step per row, taken before its values are hashed, so a stopped statement does no more
    // hashing.
    if (auto go_on = guard.step(); !go_on) return std::unexpected(std::move(go_on.error()));
    std::vector<HashKey> key;
    key.reserve(row.size());
    for (const auto& v : row) {
      auto k = value_hash_key(v);
      if (!k) return std::unexpected(std::move(k.error()));
      key.push_back(std::move(*k));
    }
    return key;
  };
  return dedup_by_key(std::move(rows), key_of, [&guard](auto& held) { guard.let_go(held); });
}

}  // namespace lumora_query::exec
