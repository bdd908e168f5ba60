/*
 * Walks a syntax tree recursively and adds what it finds to the caller's Mentions. Each
 * collect_mentions starts a Walker at a different level; from there std::visit hands a variant
 * node to the overload for its type, and expressions, predicates, patterns and statements call
 * into one another. There is no catch-all overload, so a new expression, predicate, clause or tail
 * type does not compile until it is handled here. statement(), set_items() and remove_items() test
 * types by hand instead, so a new type there would be skipped silently.
 */
#include "check/mentions.h"

#include <variant>

#include "lumora_base/ascii.h"


namespace lumora_query::check {
namespace {

using E = ast::ReturnExpr;

// Holds just a reference to its result, so scoped can run a second Walker over a separate
// Mentions. The overloads split by level: expr and expr_node for value expressions, pred for WHERE
// predicates, with_pred for the predicates of WITH and UNWIND, clause and tail for the parts of a
// statement.
struct Walker {
  Mentions& out;

  void name(const std::string& n) { out.names.insert(n); }
  // An unnamed node or hop, as in `()-[]->()`, adds nothing.
  void name(const std::optional<std::string>& n) {
    if (n) out.names.insert(*n);
  }

  // A body in which `local` is bound: its mentions of `local` stay inside.
  template <class F>
  void scoped(const std::optional<std::string>& local, F&& body) {
    // The body is collected apart so that erasing `local` can't remove an outer mention: in `x +
    // size([x IN xs | x])` the outer x is already in `out`, the inner x is erased from `inner`,
    // and x and xs are reported.
    Mentions inner;
    Walker walker{inner};
    body(walker);
    if (local) inner.names.erase(*local);
    out.names.merge(inner.names);
    // A call already in `out` was met before this body, so it stays the first one.
    if (out.rand_call == nullptr) out.rand_call = inner.rand_call;
    out.label_test = out.label_test || inner.label_test;
  }

  // The whole ReturnExpr goes along with its node because rand_call has to point at the
  // expression, not at the Call inside it. That pointer leads into the caller's tree and is valid
  // only while that tree lives unchanged.
  void expr(const E& e) { std::visit([&](const auto& node) { expr_node(e, node); }, e.node); }
  void expr(const E::E& e) { expr(*e); }
  template <class T>
  void opt(const std::optional<T>& value) {
    if (value) walk(*value);
  }

  void walk(const E& e) { expr(e); }
  void walk(const E::E& e) { expr(*e); }
  void walk(const ast::Expr& e) { std::visit([&](const auto& node) { pred(node); }, e.node); }
  void walk(const ast::Expr::P& e) { walk(*e); }
  void walk(const ast::WithExpr& e) { std::visit([&](const auto& node) { with_pred(node); }, e.node); }
  void walk(const ast::WithExpr::W& e) { walk(*e); }

  void expr_node(const E&, const E::Var& n) { name(n.name); }
  void expr_node(const E&, const E::Prop& n) { name(n.access.var); }
  void expr_node(const E&, const E::PropOf& n) { expr(n.target); }
  void expr_node(const E&, const E::Lit&) {}
  void expr_node(const E&, const E::ParamValue&) {}
  void expr_node(const E& self, const E::Call& n) {
    // The name is compared in lower case, so `RAND()` counts too. The call is tested before its
    // arguments, so of two nested calls the outer one is recorded.
    if (out.rand_call == nullptr && lumora_base::ascii_lower(n.name) == "rand") out.rand_call = &self;
    for (const E& arg : n.args) expr(arg);
  }
  void expr_node(const E&, const E::CountStar&) {}
  void expr_node(const E&, const E::Case& n) {
    opt(n.test);
    for (const auto& [when, then] : n.whens) {
      expr(when);
      expr(then);
    }
    opt(n.else_);
  }
  void expr_node(const E&, const E::Arith& n) { expr(n.lhs), expr(n.rhs); }
  void expr_node(const E&, const E::Neg& n) { expr(n.operand); }
  void expr_node(const E&, const E::ListLit& n) {
    for (const E& item : n.items) expr(item);
  }
  void expr_node(const E&, const E::Index& n) { expr(n.base), expr(n.index); }
  void expr_node(const E&, const E::Slice& n) { expr(n.base), opt(n.from), opt(n.to); }
  void expr_node(const E&, const E::ListComp& n) {
    // The source is walked outside the scope because the variable is not bound there yet: `[x IN x
    // | x + y]` mentions the outer x as well as y.
    expr(n.source);
    scoped(n.var, [&](Walker& w) { w.opt(n.where_clause), w.opt(n.project); });
  }
  void expr_node(const E&, const E::Quantifier& n) {
    expr(n.source);
    scoped(n.var, [&](Walker& w) { w.opt(n.where_clause); });
  }
  void expr_node(const E&, const E::MapLit& n) { props(n.entries); }
  void expr_node(const E&, const E::And& n) { expr(n.lhs), expr(n.rhs); }
  void expr_node(const E&, const E::Or& n) { expr(n.lhs), expr(n.rhs); }
  void expr_node(const E&, const E::Xor& n) { expr(n.lhs), expr(n.rhs); }
  void expr_node(const E&, const E::Not& n) { expr(n.operand); }
  void expr_node(const E&, const E::Compare& n) { expr(n.lhs), expr(n.rhs); }
  void expr_node(const E&, const E::IsNull& n) { expr(n.operand); }
  void expr_node(const E&, const E::In& n) { expr(n.element), expr(n.list); }
  void expr_node(const E&, const E::HasLabel& n) {
    name(n.var);
    out.label_test = true;
  }
  void expr_node(const E&, const E::PatternPredicate& n) { pattern(n.pattern); }
  void expr_node(const E&, const E::PatternComprehension& n) {
    // Pattern, WHERE and projection all run in the scoped body, but the path variable alone is
    // erased: with `p = (a)-->(b)` the names a and b are reported and p is not.
    scoped(n.path_var, [&](Walker& w) { w.pattern(*n.pattern), w.opt(n.where_clause), w.expr(n.projection); });
  }
  void expr_node(const E&, const E::ExistsPattern& n) { pattern(*n.pattern), opt(n.where_clause); }
  void expr_node(const E&, const E::ExistsSubquery& n) { statement(*n.statement); }

  void props(const ast::PropertyList& entries) {
    for (const auto& entry : entries) expr(entry.second);
  }
  // label_test is not set for the pattern itself, only through a property value that tests a
  // label.
  void pattern(const ast::Pattern& p) {
    name(p.start.var);
    props(p.start.props);
    for (const auto& [rel, node] : p.hops) {
      name(rel.var);
      props(rel.props);
      name(node.var);
      props(node.props);
    }
  }

  void pred(const ast::Expr::And& n) { walk(n.lhs), walk(n.rhs); }
  void pred(const ast::Expr::Or& n) { walk(n.lhs), walk(n.rhs); }
  void pred(const ast::Expr::Not& n) { walk(n.operand); }
  // The right side is a literal or a parameter, so the left variable is the only name to add.
  void pred(const ast::Expr::Compare& n) { name(n.lhs.var); }
  void pred(const ast::Expr::PropCompare& n) { name(n.lhs.var), name(n.rhs.var); }
  void pred(const ast::Expr::IsNull& n) { name(n.prop.var); }
  void pred(const ast::Expr::HasLabel& n) {
    name(n.var);
    out.label_test = true;
  }
  void pred(const ast::Expr::VarEq& n) { name(n.lhs), name(n.rhs); }
  void pred(const ast::Expr::GeneralCompare& n) { expr(n.lhs), expr(n.rhs); }
  void pred(const ast::Expr::GeneralIsNull& n) { expr(n.operand); }
  void pred(const ast::Expr::GeneralBare& n) { expr(n.expr); }
  void pred(const ast::Expr::Pattern& n) { pattern(n.pattern); }
  void pred(const ast::Expr::Exists& n) { pattern(*n.pattern), opt(n.where_clause); }
  void pred(const ast::Expr::ExistsSubquery& n) { statement(*n.statement); }
  void pred(const ast::Expr::EdgeNotInSet& n) { name(n.edge_var), name(n.edge_set_var); }

  void with_pred(const ast::WithExpr::And& n) { walk(n.lhs), walk(n.rhs); }
  void with_pred(const ast::WithExpr::Or& n) { walk(n.lhs), walk(n.rhs); }
  void with_pred(const ast::WithExpr::Not& n) { walk(n.operand); }
  void with_pred(const ast::WithExpr::Compare& n) { expr(n.lhs), expr(n.rhs); }
  void with_pred(const ast::WithExpr::IsNull& n) { expr(n.operand); }
  void with_pred(const ast::WithExpr::Bare& n) { expr(n.expr); }

  // Only the expressions are read; a name given to a result is not a mention.
  void items(const std::vector<ast::ReturnItem>& list) {
    for (const ast::ReturnItem& item : list) expr(item.expr);
  }
  void order_by(const std::optional<ast::OrderBy>& list) {
    if (!list) return;
    for (const auto& entry : *list) expr(entry.first);
  }
  void with_clause(const std::optional<ast::WithClause>& clause) {
    if (!clause) return;
    items(clause->items);
    opt(clause->where_clause);
    order_by(clause->order_by);
  }
  void set_items(const std::vector<ast::SetItem>& list) {
    for (const ast::SetItem& item : list) {
      // The comma keeps both calls under the `if`, where the pointer is in scope and not null.
      if (const auto* p = item.as<ast::SetItem::Prop>()) name(p->target.var), expr(p->value);
      // Setting a label is a write, not a test, so label_test stays as it is.
      if (const auto* l = item.as<ast::SetItem::Labels>()) name(l->var);
      if (const auto* m = item.as<ast::SetItem::MapAssign>()) name(m->var), expr(m->value);
    }
  }
  void remove_items(const std::vector<ast::RemoveItem>& list) {
    for (const ast::RemoveItem& item : list) {
      if (const auto* p = item.as<ast::RemoveItem::Prop>()) name(p->target.var);
      if (const auto* l = item.as<ast::RemoveItem::Labels>()) name(l->var);
    }
  }
  void exprs(const std::vector<E>& list) {
    for (const E& e : list) expr(e);
  }
  void patterns(const std::vector<ast::Pattern>& list) {
    for (const ast::Pattern& p : list) pattern(p);
  }
  void call(const ast::CallClause& c) {
    if (c.args) exprs(*c.args);
    with_clause(c.with);
    if (c.yield_items) {
      if (const auto* y = c.yield_items->as<ast::CallYield::Items>()) {
        // The name that counts is the one the rest of the statement sees: `YIELD a AS b` adds b,
        // and plain `YIELD a` adds a.
        for (const auto& [column, alias] : y->columns) name(alias ? *alias : column);
        opt(y->where_clause);
      }
    }
  }
  void returns(const std::optional<ast::ReturnTail>& tail) {
    if (tail) items(tail->items);
  }

  void clause(const ast::QueryClause::Match& c) {
    name(c.part.path_var);
    pattern(c.part.pattern);
    opt(c.part.where_clause);
    with_clause(c.part.with);
  }
  void clause(const ast::QueryClause::Unwind& c) {
    expr(c.clause.source.expr);
    // The variable bound here is listed next to those the source reads, so the names of a whole
    // statement mix bound and used variables.
    name(c.clause.var);
    opt(c.clause.where_clause);
    with_clause(c.clause.with);
  }
  void clause(const ast::QueryClause::Merge& c) {
    name(c.clause.path_var);
    pattern(c.clause.pattern);
    set_items(c.clause.on_create);
    set_items(c.clause.on_match);
    with_clause(c.clause.with);
  }
  void clause(const ast::QueryClause::With& c) { with_clause(c.clause); }
  void clause(const ast::QueryClause::Set& c) { set_items(c.items); }
  void clause(const ast::QueryClause::Delete& c) { exprs(c.items); }
  void clause(const ast::QueryClause::Remove& c) { remove_items(c.items); }
  void clause(const ast::QueryClause::Create& c) { patterns(c.patterns); }
  void clause(const ast::QueryClause::Call& c) { call(c.clause); }

  void tail(const ast::Tail::Return& t) { items(t.items); }
  // RETURN * spells out no expression, so it adds no names of its own.
  void tail(const ast::Tail::ReturnStar&) {}
  void tail(const ast::Tail::Delete& t) { exprs(t.items), returns(t.returns); }
  void tail(const ast::Tail::DetachDelete& t) { exprs(t.items), returns(t.returns); }
  void tail(const ast::Tail::Set& t) { set_items(t.items), returns(t.returns); }
  void tail(const ast::Tail::Remove& t) { remove_items(t.items), returns(t.returns); }
  void tail(const ast::Tail::Create& t) { patterns(t.patterns), returns(t.returns); }

  // The walk order decides rand_call: a rand() in a clause wins over one in the tail, and that one
  // over ORDER BY.
  void match(const ast::Statement::Match& m) {
    for (const ast::QueryClause& c : m.clauses) std::visit([&](const auto& node) { clause(node); }, c.node);
    if (m.tail) std::visit([&](const auto& node) { tail(node); }, m.tail->node);
    order_by(m.order_by);
  }

  // UNION parts and the statement inside EXPLAIN recurse. Statement types not tested here add
  // nothing.
  void statement(const ast::Statement& s) {
    if (const auto* m = s.as<ast::Statement::Match>()) {
      match(*m);
    } else if (const auto* u = s.as<ast::Statement::Union>()) {
      for (const ast::Statement& part : u->parts) statement(part);
    } else if (const auto* c = s.as<ast::Statement::Create>()) {
      patterns(c->patterns);
    } else if (const auto* sc = s.as<ast::Statement::StandaloneCall>()) {
      call(sc->call);
    } else if (const auto* x = s.as<ast::Statement::Explain>()) {
      statement(*x->inner);
    }
  }
};

}  // namespace

// `out` is added to and never cleared, so several calls with one Mentions gather the union of
// their names and keep the earliest rand_call.
void collect_mentions(const ast::ReturnExpr& expr, Mentions& out) { Walker{out}.expr(expr); }
void collect_mentions(const ast::Expr& expr, Mentions& out) { Walker{out}.walk(expr); }
void collect_mentions(const ast::Statement::Match& statement, Mentions& out) { Walker{out}.match(statement); }

}  // namespace lumora_query::check
