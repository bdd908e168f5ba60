/*
 * Rebuilds the path of a matched pattern from the variables bound in its row and stores it under
 * the path variable. The start node goes in first, then each hop in pattern order; one element
 * that is absent or of the wrong kind makes the whole result null rather than a shortened path.
 */
#include "exec/named_path.h"

namespace lumora_query::exec {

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
      // The trail supplies this hop's elements whole, so the hop's end node is not looked up or
      // pushed separately.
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
  // Assembly must come before the erase, because it looks the generated names up in the row.
  Binding path = assemble_path(named, row);
  for (const auto& name : generated) row.erase(name);
  row.insert_or_assign(path_var, std::move(path));
}

}  // namespace lumora_query::exec
