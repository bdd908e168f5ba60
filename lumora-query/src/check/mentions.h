#pragma once

// The variable names an expression mentions from outside itself, and its
// first rand() call, looking everywhere: comprehension bodies, patterns,
// WHERE predicates and EXISTS subqueries included. Used to tell whether an
// ORDER BY key of an aggregating projection depends on anything but the
// grouping keys, whether a MATCH condition reads only rows bound before it,
// and whether a statement tests a label inside an expression.

#include <set>
#include <string>

#include "lumora_query/ast.h"

namespace lumora_query::check {

struct Mentions {
  // Names used but not bound by a comprehension of the expression itself.
  // Pattern and subquery variables are all listed: the caller tells outer
  // ones from new ones by its scope.
  std::set<std::string, std::less<>> names;
  const ast::ReturnExpr* rand_call = nullptr;  // the first one met, if any
  bool label_test = false;                      // a label test (`n:L`) met
};

void collect_mentions(const ast::ReturnExpr& expr, Mentions& out);
void collect_mentions(const ast::Expr& expr, Mentions& out);
// Every expression of the statement's clauses, tail and ORDER BY.
void collect_mentions(const ast::Statement::Match& statement, Mentions& out);

}  // namespace lumora_query::check
