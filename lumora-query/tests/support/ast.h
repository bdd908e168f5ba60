#pragma once

// Helpers for the statement-tree tests: a statement's tree or error as text,
// and the pieces of a tree that most cases look at.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lumora_query/ast.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query::testing {

// The statement's debug text, or its error's message.
inline std::string parse_text(std::string_view text) {
  auto parsed = parse_antlr(text);
  if (!parsed) return parsed.error().message();
  return ast::debug_text(*parsed);
}

// The first RETURN item of "RETURN <expr>" as debug text, or the error message.
inline std::string return_expr_text(std::string_view expr) {
  auto parsed = parse_antlr(std::string("RETURN ") + std::string(expr));
  if (!parsed) return parsed.error().message();
  const auto* match = parsed->as<ast::Statement::Match>();
  if (match == nullptr || !match->tail) return "not a RETURN: " + ast::debug_text(*parsed);
  const auto* ret = match->tail->as<ast::Tail::Return>();
  if (ret == nullptr || ret->items.empty()) return "not a RETURN: " + ast::debug_text(*parsed);
  return ast::debug_text(ret->items.front().expr);
}

// The WHERE of "MATCH <pattern> WHERE <expr> RETURN 1" as debug text, or the error message.
inline std::string where_text(std::string_view expr, std::string_view pattern = "(n)") {
  auto parsed = parse_antlr(fmt::format("MATCH {} WHERE {} RETURN 1", pattern, expr));
  if (!parsed) return parsed.error().message();
  const auto& clauses = parsed->as<ast::Statement::Match>()->clauses;
  const auto& part = clauses.back().as<ast::QueryClause::Match>()->part;
  return part.where_clause ? ast::debug_text(*part.where_clause) : "no WHERE";
}

}  // namespace lumora_query::testing

namespace lumora_query::testing {

// A pattern in a compact Cypher-like form: (a:L {x})-[r:T|U *2..5 {k}]->(b).
// Property values are left out; "{}" marks an explicit empty map on a node.
inline std::string compact(const ast::NodePattern& n) {
  std::string out = "(";
  out += n.var.value_or("");
  for (const auto& label : n.labels) out += ":" + label;
  if (n.has_explicit_props || !n.props.empty()) {
    out += " {";
    for (std::size_t i = 0; i < n.props.size(); ++i) out += (i ? "," : "") + n.props[i].first;
    out += "}";
  }
  return out + ")";
}

inline std::string compact(const ast::RelPattern& r) {
  std::string inner = r.var.value_or("");
  for (std::size_t i = 0; i < r.rel_types.size(); ++i) inner += (i ? "|" : ":") + r.rel_types[i];
  if (r.hop_range) {
    inner += fmt::format("*{}..{}", r.hop_range->first,
                         r.hop_range->second ? std::to_string(*r.hop_range->second) : std::string());
  }
  if (!r.props.empty()) {
    inner += " {";
    for (std::size_t i = 0; i < r.props.size(); ++i) inner += (i ? "," : "") + r.props[i].first;
    inner += "}";
  }
  const std::string body = inner.empty() ? "--" : "-[" + inner + "]-";
  switch (r.direction) {
    case ast::RelDirection::Right: return body + ">";
    case ast::RelDirection::Left: return "<" + body;
    case ast::RelDirection::Either: return body;
  }
  return body;
}

inline std::string compact(const ast::Pattern& p) {
  std::string out = compact(p.start);
  for (const auto& [rel, node] : p.hops) out += compact(rel) + compact(node);
  return out;
}

// A statement's shape: statement kind, clause kinds in order (a WITH stored
// in a clause shows as "+with"), tail kind, and which of ORDER BY, SKIP and
// LIMIT are present. Union and Explain show their parts' shapes.
inline std::string shape(const ast::Statement& s) {
  using S = ast::Statement;
  using Q = ast::QueryClause;
  if (s.is<S::Create>()) return fmt::format("Create({})", s.as<S::Create>()->patterns.size());
  if (const auto* e = s.as<S::Explain>()) return "Explain(" + shape(*e->inner) + ")";
  if (const auto* u = s.as<S::Union>()) {
    std::string out = u->all ? "UnionAll(" : "Union(";
    for (std::size_t i = 0; i < u->parts.size(); ++i) out += (i ? ", " : "") + shape(u->parts[i]);
    return out + ")";
  }
  const auto* m = s.as<S::Match>();
  if (m == nullptr) return ast::debug_text(s);
  std::string out = "[";
  for (std::size_t i = 0; i < m->clauses.size(); ++i) {
    const Q& c = m->clauses[i];
    static constexpr std::string_view kNames[] = {"Match", "Unwind", "Merge", "With", "Set",
                                                  "Delete", "Remove", "Create", "Call"};
    if (i) out += " ";
    out += kNames[c.node.index()];
    const bool with = (c.is<Q::Match>() && c.as<Q::Match>()->part.with) ||
                      (c.is<Q::Unwind>() && c.as<Q::Unwind>()->clause.with) ||
                      (c.is<Q::Merge>() && c.as<Q::Merge>()->clause.with) ||
                      (c.is<Q::Call>() && c.as<Q::Call>()->clause.with);
    if (with) out += "+with";
  }
  out += "]";
  if (m->tail) {
    static constexpr std::string_view kTails[] = {"Return", "ReturnStar", "Delete", "DetachDelete",
                                                  "Set",    "Remove",     "Create"};
    out += " " + std::string(kTails[m->tail->node.index()]);
    const std::string text = ast::debug_text(*m->tail);
    if (text.find("ReturnTail") != std::string::npos) out += "+return";
  }
  if (m->order_by) out += " order_by";
  if (m->skip) out += " skip";
  if (m->limit) out += " limit";
  return out;
}

// shape() of the parsed statement, or the error message.
inline std::string shape_of(std::string_view text) {
  auto parsed = parse_antlr(text);
  if (!parsed) return parsed.error().message();
  return shape(*parsed);
}

// The Match clauses of "MATCH ... RETURN 1" as "opt p= sp pattern where cont",
// one per clause, separated by " | "; or the error message.
inline std::string match_parts(std::string_view text) {
  auto parsed = parse_antlr(text);
  if (!parsed) return parsed.error().message();
  std::string out;
  for (const auto& clause : parsed->as<ast::Statement::Match>()->clauses) {
    const auto* match = clause.as<ast::QueryClause::Match>();
    if (match == nullptr) continue;
    const ast::QueryPart& part = match->part;
    if (!out.empty()) out += " | ";
    if (part.optional) out += "optional ";
    if (part.path_var) out += *part.path_var + "= ";
    if (part.shortest_path) out += "shortest ";
    out += compact(part.pattern);
    if (part.where_clause) out += " where";
    if (part.continues_clause) out += " cont";
  }
  return out;
}

}  // namespace lumora_query::testing
