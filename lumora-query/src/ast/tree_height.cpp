// Tree heights for the builder's depth limit. Recursive: they only ever run
// on subtrees the builder has already kept within the limit.

#include <algorithm>

#include <fmt/format.h>

#include "ast/builder_support.h"

namespace lumora_query::ast {
namespace {

// Merges several lambdas into one visitor, since each base brings in its own call operator.
// std::visit needs a match for every alternative and the same return type from each, so a node
// type added to one of the variants stops the build until its visit gets a lambda, and leaf
// lambdas return std::size_t{0} because a plain 0 would be an int.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Declared first so that the templates below see every overload.
template <class T>
std::size_t height_of(const Box<T>& b);
template <class T>
std::size_t height_of(const std::optional<T>& o);
template <class A, class B>
std::size_t height_of(const std::pair<A, B>& p);
template <class T>
std::size_t height_of(const std::vector<T>& items);
std::size_t height_of(const NodePattern& n);
std::size_t height_of(const RelPattern& r);
std::size_t height_of(const ReturnItem& i);
std::size_t height_of(const SetItem& item);
std::size_t height_of(const RemoveItem&);
std::size_t height_of(const CallClause& c);
std::size_t height_of(const QueryClause& clause);
std::size_t height_of(const ReturnTail& t);
std::size_t height_of(const Tail& tail);
std::size_t height_of(SortDir);

// These four hand nested trees back to the public tree_height functions, which in turn call
// height_of on their children, so the two sets recurse into each other through expressions,
// patterns and statements.
std::size_t height_of(const ReturnExpr& e) { return tree_height(e); }
std::size_t height_of(const Expr& e) { return tree_height(e); }
std::size_t height_of(const Pattern& p) { return tree_height(p); }
std::size_t height_of(const Statement& s) { return tree_height(s); }
std::size_t height_of(const WithExpr& e);
std::size_t height_of(const WithClause& w);
// A literal is a level of its own, so the Lit expression that holds it has height 2 while a
// variable has height 1.
std::size_t height_of(const Literal&) { return 1; }
std::size_t height_of(const std::string&) { return 0; }
// A box is storage and not a level, so it has the height of its content.
template <class T>
std::size_t height_of(const Box<T>& b) {
  return height_of(*b);
}
// An absent part counts 0, so it never raises the maximum taken over its siblings.
template <class T>
std::size_t height_of(const std::optional<T>& o) {
  return o ? height_of(*o) : 0;
}
// Serves map entries and CASE branches, where key and value, or condition and result, sit side by
// side at the same depth.
template <class A, class B>
std::size_t height_of(const std::pair<A, B>& p) {
  return std::max(height_of(p.first), height_of(p.second));
}
std::size_t height_of(SortDir) { return 0; }
// Siblings are compared, not added: a list of a thousand numbers is as high as a list with one.
// With [1, [2]] the inner list is 1 + 2 = 3, and the outer one is 1 + max(2, 3) = 4. An empty
// vector gives 0.
template <class T>
std::size_t height_of(const std::vector<T>& items) {
  std::size_t h = 0;
  for (const T& item : items) h = std::max(h, height_of(item));
  return h;
}
std::size_t height_of(const NodePattern& n) { return 1 + height_of(n.props); }
std::size_t height_of(const RelPattern& r) { return 1 + height_of(r.props); }
std::size_t height_of(const ReturnItem& i) { return 1 + height_of(i.expr); }
std::size_t height_of(const SetItem& item) {
  return 1 + std::visit(Overload{
                            [](const SetItem::Prop& v) { return height_of(v.value); },
                            [](const SetItem::Labels&) { return std::size_t{0}; },
                            [](const SetItem::MapAssign& v) { return height_of(v.value); },
                        },
                        item.node);
}
std::size_t height_of(const RemoveItem&) { return 1; }
// Takes the highest of the arguments, the attached WITH and the WHERE after YIELD, then adds two
// levels. As a clause of a larger query it gains two more from QueryClause: a highest part of 1
// gives 2 + 1 = 3 here and 2 + 3 = 5 there.
std::size_t height_of(const CallClause& c) {
  std::size_t h = std::max(height_of(c.args), height_of(c.with));
  if (c.yield_items) {
    // A yield that isn't an Items list has no WHERE to measure and leaves h as it is.
    if (const auto* items = c.yield_items->as<CallYield::Items>()) h = std::max(h, height_of(items->where_clause));
  }
  return 2 + h;
}
// A clause counts as two levels above its highest part. Patterns, filters, updates and an attached
// WITH are siblings here, so a MERGE with both ON CREATE and ON MATCH is measured by the higher of
// them and not by their sum.
std::size_t height_of(const QueryClause& clause) {
  using Q = QueryClause;
  return 2 + std::visit(Overload{
                            [](const Q::Match& v) {
                              return std::max({height_of(v.part.pattern), height_of(v.part.where_clause),
                                               height_of(v.part.with)});
                            },
                            [](const Q::Unwind& v) {
                              return std::max(
                                  {height_of(v.clause.source.expr), height_of(v.clause.where_clause), height_of(v.clause.with)});
                            },
                            [](const Q::Merge& v) {
                              return std::max({height_of(v.clause.pattern), height_of(v.clause.on_create),
                                               height_of(v.clause.on_match), height_of(v.clause.with)});
                            },
                            [](const Q::With& v) { return height_of(v.clause); },
                            [](const Q::Set& v) { return height_of(v.items); },
                            [](const Q::Delete& v) { return height_of(v.items); },
                            [](const Q::Remove& v) { return height_of(v.items); },
                            [](const Q::Create& v) { return height_of(v.patterns); },
                            [](const Q::Call& v) { return height_of(v.clause); },
                        },
                        clause.node);
}
// Adds a level to the returned items, so the RETURN after a write lies one deeper than a plain
// one: items of height 2 give 1 + 2 = 3 under Tail::Return, but 1 + (1 + 2) = 4 after a DELETE
// whose own items are no higher.
std::size_t height_of(const ReturnTail& t) { return 1 + height_of(t.items); }
std::size_t height_of(const Tail& tail) {
  return 1 + std::visit(Overload{
                            [](const Tail::Return& v) { return height_of(v.items); },
                            [](const Tail::ReturnStar&) { return std::size_t{0}; },
                            [](const Tail::Delete& v) { return std::max(height_of(v.items), height_of(v.returns)); },
                            [](const Tail::DetachDelete& v) {
                              return std::max(height_of(v.items), height_of(v.returns));
                            },
                            [](const Tail::Set& v) { return std::max(height_of(v.items), height_of(v.returns)); },
                            [](const Tail::Remove& v) { return std::max(height_of(v.items), height_of(v.returns)); },
                            [](const Tail::Create& v) { return std::max(height_of(v.patterns), height_of(v.returns)); },
                        },
                        tail.node);
}
std::size_t height_of(const WithClause& w) {
  return 1 + std::max({height_of(w.items), height_of(w.where_clause), height_of(w.order_by), height_of(w.skip),
                       height_of(w.limit)});
}
// Bare wraps an ordinary expression and still counts as a level, so a lone variable used as a
// filter has height 1 + 1 = 2.
std::size_t height_of(const WithExpr& e) {
  return 1 + std::visit(Overload{
                            [](const WithExpr::And& v) { return std::max(height_of(v.lhs), height_of(v.rhs)); },
                            [](const WithExpr::Or& v) { return std::max(height_of(v.lhs), height_of(v.rhs)); },
                            [](const WithExpr::Not& v) { return height_of(v.operand); },
                            [](const WithExpr::Compare& v) { return std::max(height_of(v.lhs), height_of(v.rhs)); },
                            [](const WithExpr::IsNull& v) { return height_of(v.operand); },
                            [](const WithExpr::Bare& v) { return height_of(v.expr); },
                        },
                        e.node);
}

}  // namespace

// Counts one level for the node and adds the height of its highest child. For 1 + 2 * 3 the
// literals have height 2, the product 1 + 2 = 3 and the sum 1 + max(2, 3) = 4. Nothing is stored,
// so a further call walks the subtree again from the top.
std::size_t tree_height(const ReturnExpr& expr) {
  using R = ReturnExpr;
  const auto pair = [](const auto& a, const auto& b) { return std::max(height_of(a), height_of(b)); };
  return 1 + std::visit(Overload{
                            [](const R::Var&) { return std::size_t{0}; },
                            [](const R::Prop&) { return std::size_t{0}; },
                            [](const R::PropOf& v) { return height_of(v.target); },
                            [](const R::Lit& v) { return height_of(v.value); },
                            [](const R::Call& v) { return height_of(v.args); },
                            [](const R::CountStar&) { return std::size_t{0}; },
                            [](const R::Case& v) {
                              return std::max({height_of(v.test), height_of(v.whens), height_of(v.else_)});
                            },
                            [&](const R::Arith& v) { return pair(v.lhs, v.rhs); },
                            [](const R::Neg& v) { return height_of(v.operand); },
                            [](const R::ListLit& v) { return height_of(v.items); },
                            [&](const R::Index& v) { return pair(v.base, v.index); },
                            [](const R::Slice& v) {
                              return std::max({height_of(v.base), height_of(v.from), height_of(v.to)});
                            },
                            [](const R::ListComp& v) {
                              return std::max({height_of(v.source), height_of(v.where_clause), height_of(v.project)});
                            },
                            [&](const R::Quantifier& v) { return pair(v.source, v.where_clause); },
                            [](const R::MapLit& v) { return height_of(v.entries); },
                            [&](const R::And& v) { return pair(v.lhs, v.rhs); },
                            [&](const R::Or& v) { return pair(v.lhs, v.rhs); },
                            [&](const R::Xor& v) { return pair(v.lhs, v.rhs); },
                            [](const R::Not& v) { return height_of(v.operand); },
                            [&](const R::Compare& v) { return pair(v.lhs, v.rhs); },
                            [](const R::IsNull& v) { return height_of(v.operand); },
                            [&](const R::In& v) { return pair(v.element, v.list); },
                            [](const R::HasLabel&) { return std::size_t{0}; },
                            [](const R::PatternPredicate& v) { return height_of(v.pattern); },
                            [](const R::PatternComprehension& v) {
                              return std::max({height_of(v.pattern), height_of(v.where_clause), height_of(v.projection)});
                            },
                            [&](const R::ExistsPattern& v) { return pair(v.pattern, v.where_clause); },
                            [](const R::ExistsSubquery& v) { return height_of(v.statement); },
                            [](const R::ParamValue&) { return std::size_t{0}; },  // only after building
                        },
                        expr.node);
}

// Compare reports a fixed height of 2 without a look at its operands, while GeneralCompare
// measures both sides. Pattern, Exists and ExistsSubquery lead on into patterns and whole
// statements, so the nesting of a subquery counts towards the expression around it.
std::size_t tree_height(const Expr& expr) {
  const auto pair = [](const auto& a, const auto& b) { return std::max(height_of(a), height_of(b)); };
  return 1 + std::visit(Overload{
                            [&](const Expr::And& v) { return pair(v.lhs, v.rhs); },
                            [&](const Expr::Or& v) { return pair(v.lhs, v.rhs); },
                            [](const Expr::Not& v) { return height_of(v.operand); },
                            [](const Expr::Compare&) { return std::size_t{1}; },
                            [](const Expr::PropCompare&) { return std::size_t{0}; },
                            [](const Expr::IsNull&) { return std::size_t{0}; },
                            [](const Expr::HasLabel&) { return std::size_t{0}; },
                            [](const Expr::VarEq&) { return std::size_t{0}; },
                            [&](const Expr::GeneralCompare& v) { return pair(v.lhs, v.rhs); },
                            [](const Expr::GeneralIsNull& v) { return height_of(v.operand); },
                            [](const Expr::GeneralBare& v) { return height_of(v.expr); },
                            [](const Expr::Pattern& v) { return height_of(v.pattern); },
                            [&](const Expr::Exists& v) { return pair(v.pattern, v.where_clause); },
                            [](const Expr::ExistsSubquery& v) { return height_of(v.statement); },
                            [](const Expr::EdgeNotInSet&) { return std::size_t{0}; },
                        },
                        expr.node);
}

// Hops lie side by side in the pattern, so a longer path isn't a higher tree; what adds height is
// the properties of its nodes and relationships.
std::size_t tree_height(const Pattern& pattern) {
  return 1 + std::max(height_of(pattern.start), height_of(pattern.hops));
}

// Begin, Commit, Rollback and CreateIndex have height 1. Explain and Union add a level above what
// they hold, so an Explain around a Commit gives 1 + 1 = 2. A Match statement is measured by the
// highest of its clauses, its tail and its ordering and paging parts.
std::size_t tree_height(const Statement& statement) {
  using S = Statement;
  return 1 + std::visit(Overload{
                            [](const S::Begin&) { return std::size_t{0}; },
                            [](const S::Commit&) { return std::size_t{0}; },
                            [](const S::Rollback&) { return std::size_t{0}; },
                            [](const S::Create& v) { return height_of(v.patterns); },
                            [](const S::CreateIndex&) { return std::size_t{0}; },
                            [](const S::Explain& v) { return height_of(v.inner); },
                            [](const S::Match& v) {
                              return std::max({height_of(v.clauses), height_of(v.tail), height_of(v.order_by),
                                               height_of(v.skip), height_of(v.limit)});
                            },
                            [](const S::Union& v) { return height_of(v.parts); },
                            [](const S::StandaloneCall& v) { return height_of(v.call); },
                        },
                        statement.node);
}

Built<void> check_height(std::size_t height, antlr4::ParserRuleContext* at) {
  if (height <= kMaxTreeDepth) return {};
  const antlr4::Token* start = at->getStart();
  return std::unexpected(QueryError::syntax(
      fmt::format("line {}:{} expression nested more than {} levels deep", start->getLine(),
                  start->getCharPositionInLine(), kMaxTreeDepth)));
}

}  // namespace lumora_query::ast
