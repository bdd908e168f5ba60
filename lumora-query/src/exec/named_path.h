#pragma once

// Named paths (`p = (a)-->()`): before planning every anonymous element of
// the pattern gets a generated name so each matched row binds all of them;
// afterwards the path is read off the row in pattern order and the generated
// names are removed again.

#include <utility>

#include "exec/binding.h"
#include "lumora_query/ast.h"
#include "plan/match_planner.h"

namespace lumora_query::exec {

// A copy of `pattern` whose anonymous nodes and relationships are named
// "__path_elem1", "__path_elem2", ..., and whose variable-length hops record
// their trail; with the set of generated names. The input is unchanged.
std::pair<ast::Pattern, planner::NameSet> name_pattern_for_path(const ast::Pattern& pattern);

// The path a row of the named pattern binds, or a null binding when the row
// lacks an element (an unmatched OPTIONAL MATCH).
Binding assemble_path(const ast::Pattern& named, const Row& row);

// Removes the generated names from `row` and binds `path_var` to its path.
void bind_path(const ast::Pattern& named, const planner::NameSet& generated, const std::string& path_var, Row& row);

}  // namespace lumora_query::exec
