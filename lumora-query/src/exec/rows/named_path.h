#pragma once

// Named paths (`p = (a)-->()`): the planner names every anonymous element of
// the pattern (planner::name_pattern_for_path) so each matched row binds all
// of them; here the path is read off the row in pattern order and the
// generated names are removed again.

#include <string>

#include "exec/rows/binding.h"
#include "lumora_query/ast.h"
#include "plan/match_part.h"

namespace lumora_query::exec {

// The path a row of the named pattern binds, or a null binding when the row
// lacks an element (an unmatched OPTIONAL MATCH).
Binding assemble_path(const ast::Pattern& named, const Row& row);

// Removes the generated names from `row` and binds `path_var` to its path.
void bind_path(const ast::Pattern& named, const planner::NameSet& generated, const std::string& path_var, Row& row);

}  // namespace lumora_query::exec
