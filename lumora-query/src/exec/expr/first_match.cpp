/*
 * Answers whether a one-hop expansion from a row's source node has at least one row that passes
 * the filter. matches counts the row, has take copy it into the reused current_, then visits the
 * source's adjacency entries; expanded writes each visited entry into current_ and kept judges it.
 * A match or an error ends the visit. decide runs once, at the first filtered row, and splits
 * label tests from the rest of the predicate; the label members and held constants then stay in
 * the object for later input rows.
 */
#include "exec/expr/first_match.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "exec/read/label_conjuncts.h"
#include "exec/run/executor_core.h"
#include "lumora_query/internal_error.h"

namespace lumora_query::exec {
namespace {

const ir::Filter* filter_of(const ir::LogicalPlan& plan) { return plan.as<ir::Filter>(); }

// Accepts an Expand directly over a Seed, bare or under one Filter. Another shape throws here,
// during construction, so no FirstMatch exists with an expand_ of the wrong shape.
const ir::Expand& expand_of(const ir::LogicalPlan& plan) {
  const ir::Filter* filter = filter_of(plan);
  const auto* expand = (filter != nullptr ? *filter->input : plan).as<ir::Expand>();
  if (expand == nullptr || expand->input->as<ir::Seed>() == nullptr) {
    throw InternalError("internal error: entered unreachable code: FirstMatchExpand over another plan");
  }
  return *expand;
}

// One more row an operator passed on, against the intermediate-row maximum,
// as the operator's own counter takes it.
Result<void> count_row(ExecutionGuard& guard, std::uint64_t& count) {
  if (guard.intermediate_row_unpolled(count)) [[likely]] return {};
  return guard.count_intermediate_row(count);
}

}  // namespace

FirstMatch::FirstMatch(const ir::LogicalPlan& plan) : expand_(expand_of(plan)), filter_(filter_of(plan)) {}

Result<bool> FirstMatch::matches(ExecutorCore& core, TxnRef txn, const Row& row, ExecutionGuard& guard) {
  std::uint64_t seed_rows = 0;  // the seed passes the row on first
  if (auto ok = count_row(guard, seed_rows); !ok) return std::unexpected(std::move(ok.error()));
  auto taken = take(row);
  if (!taken || !*taken) return taken;
  auto walk = core.adjacency().neighbor_walk(txn, expand_.direction, expand_.types, &expand_, type_);
  if (!walk) return std::unexpected(std::move(walk.error()));
  if (!*walk) return false;  // a type the catalog lacks has no rows
  // The lookup needs no check: take returned true only after it found expand_.src bound to a node
  // in this same row.
  const NodeId node = row.find(expand_.src)->second.get_if<Binding::Node>()->id;
  bool found = false;
  // The visitor can only say go on or stop, so an error from expanded is parked here and returned
  // once the visit is over.
  std::optional<QueryError> failed;
  std::uint64_t read = 0;
  auto visited = (*walk)->reader->visit_walking(node, (*walk)->type_id, *(*walk)->walk,
                                                [&](const lumora_graph::AdjEntry& entry) {
                                                  ++read;
                                                  auto match = expanded(core, txn, entry, guard);
                                                  if (!match) {
                                                    failed = std::move(match.error());
                                                    return false;
                                                  }
                                                  found = *match;
                                                  return !found;
                                                });
  // Added before the error checks, so entries read ahead of a failure or an early match still
  // count: a match at the third entry adds 3.
  core.statement().read_counts().adjacency_rows += read;
  if (!visited) return std::unexpected(graph_failure(std::move(visited.error())));
  if (failed) return std::unexpected(std::move(*failed));
  return found;
}

Result<bool> FirstMatch::take(const Row& input) {
  const auto source = input.find(expand_.src);
  if (source != input.end()) {
    const Binding& bound = source->second;
    if (bound.holds<Binding::Node>()) {
      // An input row of the last one's shape only has its bindings copied in.
      if (input.size() != input_size_ || !current_.assign_front(input)) {
        // Taken for the first row, a row of another size, or one that assign_front refuses. An
        // input of 3 bindings that lacks the hop's names grows to 5 here with a relationship
        // variable, while input_size_ stays 3, because later rows are compared by their own size.
        current_ = input;
        input_size_ = input.size();
        const std::size_t dst_at = current_.insert_or_assign(expand_.dst, Binding::null()).first.index();
        const std::size_t rel_at = expand_.rel ? current_.insert_or_assign(*expand_.rel, Binding::null()).first.index() : 0;
        // Taken once both are in: an insert may move the bindings.
        dst_at_ = dst_at;
        rel_at_ = expand_.rel ? std::optional(rel_at) : std::nullopt;
      }
      weight_ = row_weight(input);  // each relationship copies the row
      row_steps_ = ExecutionGuard::expanded_row_steps(weight_);
      // The count belongs to one input row; carried over, it would charge this row for the
      // expansions of earlier ones.
      expanded_rows_ = 0;
      return true;
    }
    if (bound.is_null()) return false;
  }
  return std::unexpected(QueryError::unbound_variable(expand_.src));
}

Result<bool> FirstMatch::expanded(ExecutorCore& core, TxnRef txn, const lumora_graph::AdjEntry& entry,
                                  ExecutionGuard& guard) {
  // The expansion's checks, as its stream takes them: in one when none polls or fails.
  if (!guard.expanded_row_unpolled(row_steps_, expanded_rows_)) {
    // Expansion and copy steps are charged before the row is counted, so an entry that fails
    // either of them is never counted as a row.
    if (!guard.expansion_unpolled(weight_)) {
      auto ok = guard.relationship_expansion();
      if (ok) ok = guard.step(weight_);
      if (!ok) return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = count_row(guard, expanded_rows_); !ok) return std::unexpected(std::move(ok.error()));
  }
  // Overwrites the places take reserved, so the previous entry needs no clearing and the input's
  // bindings are not copied again for each entry.
  current_.binding_at(dst_at_).assign(Binding::Node{entry.neighbor});
  if (rel_at_) current_.binding_at(*rel_at_).assign(Binding::Edge{entry.edge});
  if (filter_ == nullptr) return true;
  // The filter's: a step, its predicate, and a kept row counted.
  if (auto ok = guard.step(); !ok) return std::unexpected(std::move(ok.error()));
  auto keep = kept(core, txn, guard);
  if (!keep || !*keep) return keep;
  // Starts at zero because the first kept row ends the visit: the filter passes on at most one row
  // per input row.
  std::uint64_t rows = 0;
  if (auto ok = count_row(guard, rows); !ok) return std::unexpected(std::move(ok.error()));
  return true;
}

Result<bool> FirstMatch::kept(ExecutorCore& core, TxnRef txn, ExecutionGuard& guard) {
  if (!decided_) {
    if (auto ok = decide(core, txn); !ok) return std::unexpected(std::move(ok.error()));
  }
  const ast::Expr* predicate = &filter_->predicate;
  bool carries = true;
  if (label_var_ != nullptr) {
    const auto bound = current_.find(*label_var_);
    if (bound != current_.end()) {
      if (const auto* node = bound->second.get_if<Binding::Node>()) {
        auto held = carries_held(core, txn, node->id);
        if (!held) return held;
        carries = *held;
        if (!rest_) return carries;
        predicate = &*rest_;
      }
    }
  }
  // The rest is evaluated either way, for its errors; a row that binds the
  // variable to no node has the whole predicate judged.
  std::optional<HeldConstants>& found = predicate == &filter_->predicate ? whole_held_ : rest_held_;
  // HeldConstants keeps pointers to nodes of the expression it was built from, and rest_ is a tree
  // of its own, so each of the two predicates has its own set, built at first use.
  if (!found) found.emplace(*predicate);
  HeldConstants* constants = found->empty() ? nullptr : &*found;
  auto keep = core.eval().eval_expr(txn, *predicate, current_, guard, constants);
  if (!keep) return std::unexpected(std::move(keep.error()));
  // With a label missing, a true rest still gives false, while a failing rest has already returned
  // its error above.
  return carries && *keep == true;
}

Result<void> FirstMatch::decide(ExecutorCore& core, TxnRef txn) {
  // Set first, so a failed decision is not tried again; label_var_ is still null then, and kept
  // would judge the whole predicate.
  decided_ = true;
  if (!filter_->label_members) return {};
  const std::string* var = nullptr;
  std::vector<std::string> labels;
  conjunct_labels(filter_->predicate, var, labels);
  if (labels.empty()) return {};
  core.nodes().members_wanted(txn);
  for (const std::string& label : labels) {
    auto every = core.nodes().label_on_every_node(txn, label);
    if (!every) return std::unexpected(std::move(every.error()));
    // A label on every node needs no test, yet it still leaves the predicate below. For n:A AND
    // n:B AND n.x = 1 with A on every node, labels_ holds only B and rest_ is n.x = 1.
    if (!*every) labels_.push_back(HeldLabel{label, nullptr});
  }
  label_var_ = var;
  rest_ = without_labels(filter_->predicate, *var, labels);
  return {};
}

Result<bool> FirstMatch::carries_held(ExecutorCore& core, TxnRef txn, NodeId id) {
  for (HeldLabel& held : labels_) {
    // Members are read when a node first gets as far as this label: with A before B, B's are not
    // read while every node fails A. A null result leaves ids empty, so this node is tested by its
    // record and the next one asks again.
    if (!held.ids) {
      auto members = core.nodes().label_members(txn, held.label);
      if (!members) return std::unexpected(std::move(members.error()));
      held.ids = std::move(*members);
    }
    if (held.ids) {
      if (!held.ids->contains(id)) return false;
      continue;
    }
    // A node the store no longer has carries none.
    auto has = core.nodes().record_has_label(txn, id, held.label);
    if (!has) return std::unexpected(std::move(has.error()));
    if (!has->value_or(false)) return false;
  }
  return true;
}

}  // namespace lumora_query::exec
