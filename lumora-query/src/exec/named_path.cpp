#include "exec/named_path.h"

#include <fmt/format.h>

namespace lumora_query::exec {

std::pair<ast::Pattern, planner::NameSet> name_pattern_for_path(const ast::Pattern& pattern) {
  ast::Pattern named = pattern;
  planner::NameSet generated;
  std::uint64_t counter = 0;
  const auto name = [&]() {
    std::string next = fmt::format("__path_elem{}", ++counter);
    generated.insert(next);
    return next;
  };
  if (!named.start.var) named.start.var = name();
  for (auto& [rel, node] : named.hops) {
    if (!rel.hop_range) {
      if (!rel.var) rel.var = name();
    } else {
      // The walk binds the trail under the generated name and the user's
      // relationship list under the relationship's own name.
      rel.rel_list_var = rel.var;
      rel.var = name();
      rel.capture_path_segment = true;
    }
    if (!node.var) node.var = name();
  }
  return {std::move(named), std::move(generated)};
}

Binding assemble_path(const ast::Pattern& named, const Row& row) {
  const auto bound = [&row](const std::optional<std::string>& var) -> const Binding* {
    if (!var) return nullptr;
    const auto it = row.find(*var);
    return it == row.end() ? nullptr : &it->second;
  };
  const Binding* start = bound(named.start.var);
  if (start == nullptr || !std::holds_alternative<Binding::Node>(start->node)) return Binding::null();
  Binding::Path path;
  path.elements.push_back(PathBinding{std::get<Binding::Node>(start->node)});
  for (const auto& [rel, node] : named.hops) {
    const Binding* r = bound(rel.var);
    if (r == nullptr) return Binding::null();
    if (rel.capture_path_segment) {
      const auto* trail = std::get_if<Binding::Path>(&r->node);
      if (trail == nullptr) return Binding::null();
      path.elements.insert(path.elements.end(), trail->elements.begin(), trail->elements.end());
      continue;
    }
    const Binding* n = bound(node.var);
    if (n == nullptr || !std::holds_alternative<Binding::Edge>(r->node) ||
        !std::holds_alternative<Binding::Node>(n->node)) {
      return Binding::null();
    }
    path.elements.push_back(PathBinding{std::get<Binding::Edge>(r->node)});
    path.elements.push_back(PathBinding{std::get<Binding::Node>(n->node)});
  }
  return Binding{std::move(path)};
}

void bind_path(const ast::Pattern& named, const planner::NameSet& generated, const std::string& path_var, Row& row) {
  Binding path = assemble_path(named, row);
  for (const auto& name : generated) row.erase(name);
  row.insert_or_assign(path_var, std::move(path));
}

}  // namespace lumora_query::exec
