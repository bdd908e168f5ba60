/*
 * Rebuilds a matched path from the separate bindings of one row, then replaces the helper names
 * with the path itself. Any element that is unnamed, unbound or of the wrong kind makes the whole
 * path null, never a shortened one.
 */
#include "exec/rows/named_path.h"

namespace lumora_query::exec {

Binding assemble_path(const ast::Pattern& named, const Row& row) {
  const auto bound = [&row](const std::optional<std::string>& var) -> const Binding* {
    if (!var) return nullptr;
    const auto it = row.find(*var);
    return it == row.end() ? nullptr : &it->second;
  };
  const Binding* start = bound(named.start.var);
  if (start == nullptr || !start->holds<Binding::Node>()) return Binding::null();
  Binding::Path path;
  path.elements.push_back(PathBinding{start->get<Binding::Node>()});
  for (const auto& [rel, node] : named.hops) {
    const Binding* r = bound(rel.var);
    if (r == nullptr) return Binding::null();
    if (rel.capture_path_segment) {
      const auto* trail = r->get_if<Binding::Path>();
      if (trail == nullptr) return Binding::null();
      // The segment is spliced in whole and the hop's own node is skipped, so that node is in the
      // path only if the segment carries it.
      path.elements.insert(path.elements.end(), trail->elements.begin(), trail->elements.end());
      continue;
    }
    const Binding* n = bound(node.var);
    if (n == nullptr || !r->holds<Binding::Edge>() ||
        !n->holds<Binding::Node>()) {
      return Binding::null();
    }
    path.elements.push_back(PathBinding{r->get<Binding::Edge>()});
    path.elements.push_back(PathBinding{n->get<Binding::Node>()});
  }
  return Binding{std::move(path)};
}

void bind_path(const ast::Pattern& named, const planner::NameSet& generated, const std::string& path_var, Row& row) {
  // Must run before the erase below, which removes bindings this lookup reads.
  Binding path = assemble_path(named, row);
  for (const auto& name : generated) row.erase(name);
  row.insert_or_assign(path_var, std::move(path));
}

}  // namespace lumora_query::exec
