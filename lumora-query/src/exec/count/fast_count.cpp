/*
 * Runs an ExpandCount operator and builds its result rows. A plain path count is first tried from
 * stored totals, which needs no walk. Otherwise a Counter takes the filtered start nodes and
 * either tallies ends by node id or counts from one start at a time. Both ways leave their paths
 * or groups in the Counter, and these become a single count row or one row per group. Each step
 * returns its error at once, so no partial rows come out.
 */
#include "exec/count/fast_count.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "exec/count/count_shape.h"
#include "exec/count/counter.h"
#include "lumora_base/utf8.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;

using counting::check_plan_rows;
using counting::Counter;
using counting::filter_starts;
using counting::keyed_groups;
using counting::one_count_row;
using counting::Roles;
using counting::roles_of;
using counting::Shape;
using counting::shape_of;
using counting::start_nodes;
using counting::stored_paths;

void report_if_asked(std::size_t stages, std::size_t groups) {
  const char* flag = std::getenv("LUMORA_FAST_DEBUG");
  if (flag == nullptr || !lumora_base::is_valid_utf8(std::string_view(flag))) return;
  std::fputs(fmt::format("[fast-path FIRED] stages={} groups={}\n", stages, groups).c_str(), stderr);
}

}  // namespace

Result<std::vector<Row>> run_expand_count(ExecutorCore& core, TxnRef txn, const ir::ExpandCount& count,
                                          ExecutionGuard& guard) {
  const Shape shape = shape_of(count);
  const Roles roles = roles_of(count);
  // Resolved before any graph read, so a bad SKIP or LIMIT fails before counting starts.
  auto paging = core.eval().resolve_skip_limit(txn, count, guard);
  if (!paging) return std::unexpected(std::move(paging.error()));

  // StoredPathCount; the walk when the totals do not answer after all.
  if (roles.paths_only && count.strategy == ir::CountStrategy::StoredPaths) {
    auto stored = stored_paths(core.nodes(), txn, shape);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // An empty optional is no error: the totals cannot answer, and control falls through to the
    // walk.
    if (*stored) {
      // The paths are charged as expansions although none was walked, so the guard's limits still
      // apply to this shortcut.
      if (auto ok = guard.count_relationship_expansions((*stored)->paths); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      if (auto ok = check_plan_rows(guard, {(*stored)->nodes, (*stored)->paths}); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      report_if_asked(shape.stages.size(), 1);
      return one_count_row(roles, (*stored)->paths);
    }
  }
  Counter counter(core.nodes(), txn, shape, roles, guard);
  if (auto ok = counter.prepare(); !ok) return std::unexpected(std::move(ok.error()));
  auto starts = start_nodes(core, txn, shape, guard);
  if (!starts) return std::unexpected(std::move(starts.error()));
  // Taken before starts is moved from; check_plan_rows below wants the count before filtering.
  const std::uint64_t scanned = starts->size();
  auto kept = filter_starts(core.nodes(), core.eval(), txn, shape, std::move(*starts), guard);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (auto ok = counter.open_adjacency(); !ok) return std::unexpected(std::move(ok.error()));
  counter.note_starts(kept->size());
  auto nodes = GraphStore::node_count_in_txn(txn.txn());
  if (!nodes) return std::unexpected(graph_failure(std::move(nodes.error())));
  // EndTally walks as ExpandCount when fewer start nodes than it pays for passed the filters.
  if (count.strategy == ir::CountStrategy::EndTally && counter.tallies_ends(kept->size(), *nodes)) {
    if (auto ok = counter.tally_ends(*kept, *nodes); !ok) return std::unexpected(std::move(ok.error()));
  } else {
    // Must come before the loop: the limit set here decides where remember_degree stores each
    // degree.
    if (roles.paths_only) counter.size_degrees(kept->size(), *nodes);
    for (const NodeId start : *kept) {
      if (auto ok = counter.count_from(start); !ok) return std::unexpected(std::move(ok.error()));
    }
    // tally_ends makes its groups itself, in settle, so only this branch calls finish.
    if (!roles.keys_only) counter.finish();
  }
  // Row counts in plan order: nodes scanned, first-hop rows, second-hop rows.
  if (auto ok = check_plan_rows(guard, {scanned, counter.expanded()[0], counter.expanded()[1]}); !ok) {
    return std::unexpected(std::move(ok.error()));
  }

  if (count.counts_keys || count.counts_paths) {
    report_if_asked(shape.stages.size(), 1);
    return one_count_row(roles, count.counts_keys ? counter.group_count() : counter.paths());
  }
  // SKIP and LIMIT go in here, so the loop below turns every group it gets into a row.
  auto groups = keyed_groups(core.reads(), txn, count, counter.take_groups(), paging->skip, paging->limit);
  if (!groups) return std::unexpected(std::move(groups.error()));

  std::vector<Row> out;
  const Row blank;  // the rows are copies of it, so that they share one name list
  for (auto& [key, group] : *groups) {
    // Keeps the index into group.collected below in range.
    lumora_base::ensure(group.collected.size() >= roles.collects.size(), "one list per collect column");
    Row row = blank;
    for (std::size_t i = 0; i < roles.names.size(); ++i) {
      if (i == roles.key_item) {
        // Moving is fine because each key, like each collected list, goes into one column of one
        // row.
        row.insert_or_assign(roles.names[i], std::move(key));
      } else if (roles.count_item && i == *roles.count_item) {
        row.insert_or_assign(roles.names[i],
                             Binding{Binding::Stored{PropertyValue(static_cast<std::int64_t>(group.count))}});
      } else {
        // collects pairs a column index with a name, and its position picks the list: with columns
        // 2 and 3 collected, i = 3 gives c = 1. This relies on every column other than the key and
        // the count being in collects.
        const auto c = static_cast<std::size_t>(
            std::ranges::find(roles.collects, i, &std::pair<std::size_t, std::string>::first) -
            roles.collects.begin());
        row.insert_or_assign(roles.names[i], Binding{Binding::List{std::move(group.collected[c])}});
      }
    }
    out.push_back(std::move(row));
  }
  report_if_asked(shape.stages.size(), out.size());
  return out;
}

}  // namespace lumora_query::exec
