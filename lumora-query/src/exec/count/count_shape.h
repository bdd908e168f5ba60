#pragma once

// What the count strategies share: the ExpandCount read as stages over a
// root, what each item of its WITH (or RETURN) is, its start nodes, its
// groups' keys and the checks every strategy makes as the ordinary plan
// would. Private to exec/count/.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exec/run/executor_core.h"
#include "plan/logical_plan.h"

namespace lumora_query::exec::counting {

// One expansion of the plan, in path order.
struct Stage {
  std::string src;
  std::string dst;
  std::string rel;
  std::optional<std::string> type;
  std::uint8_t direction = lumora_graph::OUTGOING;
  std::vector<std::string> labels;  // required of the destination
};

// The plan read as stages over a root.
struct Shape {
  std::vector<Stage> stages;
  bool unique = false;  // the second hop may not reuse the first hop's relationship
  const ir::LogicalPlan* root = nullptr;
  std::vector<ast::Expr> root_conjuncts;
};

enum class KeyEnd : std::uint8_t { Source, Destination };

// What each WITH item is.
struct Roles {
  std::vector<std::string> names;  // output name per item
  std::size_t key_item = 0;
  KeyEnd key = KeyEnd::Source;
  std::optional<std::size_t> count_item;
  std::vector<std::pair<std::size_t, std::string>> collects;  // item, property of the middle node
  bool keys_only = false;  // only the number of groups is asked for
  bool paths_only = false;  // only the number of paths is asked for: no groups
  ir::CountStrategy strategy = ir::CountStrategy::Walk;  // the plan's
};

struct Group {
  std::uint64_t count = 0;
  std::vector<ValueList> collected;
};

Shape shape_of(const ir::ExpandCount& count);
Roles roles_of(const ir::ExpandCount& count);
// Root filters that only compare a start-node property with a literal are
// read straight from the stored record.
bool simple_root_filters(const Shape& shape);

// The start nodes the root yields, in its order. Takes the core: a range
// seek or a seek of a computed value runs as a plan.
Result<std::vector<NodeId>> start_nodes(ExecutorCore& core, TxnRef txn, const Shape& shape, ExecutionGuard& guard);
// The start nodes that pass the filters above the root.
Result<std::vector<NodeId>> filter_starts(NodeReads& nodes, ExprEval& eval, TxnRef txn, const Shape& shape,
                                          std::vector<NodeId> starts, ExecutionGuard& guard);

// The kept groups (the ordering on the count, then SKIP and LIMIT) with
// their keys as bindings: the group's node, or the value of its key
// property, where nodes with equal values share one group (their counts
// added) in the order the first of them was seen.
Result<std::vector<std::pair<Binding, Group>>> keyed_groups(ReadCaches& reads, TxnRef txn,
                                                             const ir::ExpandCount& count,
                                                             std::vector<std::pair<NodeId, Group>> groups,
                                                             std::optional<std::uint64_t> skip,
                                                             std::optional<std::uint64_t> limit);

// StoredPathCount: one hop from every node to every node, each relationship
// of the hop's type (of any type, when it has none) one path. The rows the
// ordinary plan would make are the node count (its scan) and the path count
// (its expansion).
struct StoredPaths {
  std::uint64_t nodes = 0;
  std::uint64_t paths = 0;
};
// The stored totals for a one-hop count whose labels and filters leave no
// node out; none for any other shape.
Result<std::optional<StoredPaths>> stored_paths(NodeReads& node_reads, TxnRef txn, const Shape& shape);

// The ordinary plan counts the rows of its scan and of each expansion
// against the intermediate maximum: the same counts fail here.
Result<void> check_plan_rows(ExecutionGuard& guard, std::initializer_list<std::uint64_t> counts);
// The one row of a count over the whole part: `total` in every column.
std::vector<Row> one_count_row(const Roles& roles, std::uint64_t total);

}  // namespace lumora_query::exec::counting
