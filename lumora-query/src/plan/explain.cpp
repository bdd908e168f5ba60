#include "plan/explain.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "check/projection.h"
#include "lumora_query/value.h"
#include "plan/cost_model.h"

namespace lumora_query::explain {
namespace {

using ast::Expr;
using planner::MatchClauseScope;
using planner::NameSet;

std::string indent(std::size_t depth) { return std::string(2 * depth, ' '); }

std::string types_text(std::span<const std::string> types) {
  if (types.empty()) return {};
  return fmt::format(":{}", fmt::join(types, "|"));
}

std::string hops_text(std::uint32_t min_hops, std::optional<std::uint32_t> max_hops) {
  if (max_hops) return fmt::format("*{}..{}", min_hops, *max_hops);
  return fmt::format("*{}..", min_hops);
}

std::string arrow(ast::RelDirection direction, const std::string& bracket) {
  switch (direction) {
    case ast::RelDirection::Right:
      return fmt::format("-[{}]->", bracket);
    case ast::RelDirection::Left:
      return fmt::format("<-[{}]-", bracket);
    case ast::RelDirection::Either:
      break;
  }
  return fmt::format("-[{}]-", bracket);
}

std::string op_text(ast::CompareOp op) {
  switch (op) {
    case ast::CompareOp::Eq:
      return "=";
    case ast::CompareOp::Ne:
      return "<>";
    case ast::CompareOp::Lt:
      return "<";
    case ast::CompareOp::Le:
      return "<=";
    case ast::CompareOp::Gt:
      return ">";
    case ast::CompareOp::Ge:
      return ">=";
    case ast::CompareOp::StartsWith:
      return "STARTS WITH";
    case ast::CompareOp::EndsWith:
      return "ENDS WITH";
    case ast::CompareOp::Contains:
      break;
  }
  return "CONTAINS";
}

std::string literal_text(const ast::Literal& literal) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ast::Literal::Int>) return fmt::format("{}", v.value);
        if constexpr (std::is_same_v<T, ast::Literal::Float>) return format_float(v.value);
        if constexpr (std::is_same_v<T, ast::Literal::String>) return fmt::format("'{}'", v.value);
        if constexpr (std::is_same_v<T, ast::Literal::Bool>) return v.value ? "true" : "false";
        if constexpr (std::is_same_v<T, ast::Literal::Null>) return "null";
        if constexpr (std::is_same_v<T, ast::Literal::Param>) return fmt::format("${}", v.name);
      },
      literal.node);
}

std::string seek_value_text(const ir::SeekValue& value) {
  if (const auto* expr = std::get_if<ast::ReturnExpr>(&value)) return ast::debug_text(*expr);
  const auto& stored = std::get<ir::PropertyValue>(value);
  if (stored.is<lumora_graph::Null>()) return "null";
  if (const auto* b = stored.get_if<bool>()) return *b ? "true" : "false";
  if (const auto* i = stored.get_if<std::int64_t>()) return fmt::format("{}", *i);
  if (const auto* f = stored.get_if<double>()) return format_float(*f);
  if (const auto* s = stored.get_if<std::string>()) return fmt::format("'{}'", *s);
  return debug_text(stored);
}

std::string bound_text(const std::optional<ir::SeekBound>& bound, std::string_view inclusive, std::string_view exclusive) {
  if (!bound) return {};
  return fmt::format(" {} {}", bound->inclusive ? inclusive : exclusive, debug_text(bound->value));
}

std::string label_suffix(const std::optional<std::string>& label) { return label ? ":" + *label : std::string(); }

// The line of one operator, without its input.
std::string operator_line(const ir::LogicalPlan& plan, const std::string& pad) {
  return std::visit(
      [&](const auto& op) -> std::string {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, ir::AllNodesScan>) {
          return fmt::format("{}AllNodesScan({})", pad, op.var);
        } else if constexpr (std::is_same_v<T, ir::NodeByLabelScan>) {
          return fmt::format("{}NodeByLabelScan({}:{})", pad, op.var, op.label);
        } else if constexpr (std::is_same_v<T, ir::IndexSeek>) {
          return fmt::format("{}IndexSeek({}:{} {{{}: {}}})", pad, op.var, op.label, op.prop,
                             seek_value_text(op.value));
        } else if constexpr (std::is_same_v<T, ir::EdgeTypeScan>) {
          std::string filter = op.rel_filter ? fmt::format(" [rel filter: {}]", ast::debug_text(*op.rel_filter)) : "";
          return fmt::format("{}EdgeTypeScan(({}{})-[{}{}]->({}{})){}", pad, op.src, label_suffix(op.src_label), op.rel,
                             types_text(op.types), op.dst, label_suffix(op.dst_label), filter);
        } else if constexpr (std::is_same_v<T, ir::IndexRangeSeek>) {
          return fmt::format("{}IndexRangeSeek({}:{}.{}{}{})", pad, op.var, op.label, op.prop,
                             bound_text(op.lower, ">=", ">"), bound_text(op.upper, "<=", "<"));
        } else if constexpr (std::is_same_v<T, ir::Seed>) {
          return fmt::format("{}Seed({})", pad, op.var);
        } else if constexpr (std::is_same_v<T, ir::Expand>) {
          std::string name = op.rel && !op.rel->starts_with("__anon") ? *op.rel : std::string();
          return fmt::format("{}Expand({}){}({})", pad, op.src, arrow(op.direction, name + types_text(op.types)),
                             op.dst);
        } else if constexpr (std::is_same_v<T, ir::VarExpand>) {
          return fmt::format("{}VarExpand({}){}({})", pad, op.src,
                             rel_arrow_var(op.direction, op.types, op.min_hops, op.max_hops), op.dst);
        } else if constexpr (std::is_same_v<T, ir::MatchRelList>) {
          return fmt::format("{}MatchRelList({}){}({}) using {}", pad, op.src,
                             rel_arrow_var(op.direction, op.types, op.min_hops, op.max_hops), op.dst,
                             op.rel_list_var);
        } else {
          return fmt::format("{}Filter {}", pad, format_expr(op.predicate));
        }
      },
      plan.node);
}

const ir::LogicalPlan* input_of(const ir::LogicalPlan& plan) {
  if (const auto* op = plan.as<ir::Expand>()) return &*op->input;
  if (const auto* op = plan.as<ir::VarExpand>()) return &*op->input;
  if (const auto* op = plan.as<ir::MatchRelList>()) return &*op->input;
  if (const auto* op = plan.as<ir::Filter>()) return &*op->input;
  return nullptr;
}

template <class T, class F>
std::string join_mapped(const std::vector<T>& items, F&& text) {
  std::vector<std::string> parts;
  parts.reserve(items.size());
  for (const auto& item : items) parts.push_back(text(item));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string set_item_text(const ast::SetItem& item) {
  if (const auto* p = item.as<ast::SetItem::Prop>()) {
    return fmt::format("{}.{} = {}", p->target.var, p->target.prop, ast::debug_text(p->value));
  }
  if (const auto* l = item.as<ast::SetItem::Labels>()) return fmt::format("{}:{}", l->var, fmt::join(l->labels, ":"));
  const auto& m = std::get<ast::SetItem::MapAssign>(item.node);
  return fmt::format("{} {}= {}", m.var, m.merge ? "+" : "", ast::debug_text(m.value));
}

std::string remove_item_text(const ast::RemoveItem& item) {
  if (const auto* p = item.as<ast::RemoveItem::Prop>()) return fmt::format("{}.{}", p->target.var, p->target.prop);
  const auto& l = std::get<ast::RemoveItem::Labels>(item.node);
  return fmt::format("{}:{}", l.var, fmt::join(l.labels, ":"));
}

std::string structural_items(const std::vector<ast::ReturnExpr>& items) {
  return join_mapped(items, [](const ast::ReturnExpr& e) { return ast::debug_text(e); });
}

std::string create_text(std::size_t patterns) {
  return fmt::format("CREATE ({} pattern{})", patterns, patterns == 1 ? "" : "s");
}

std::string column_names(const std::vector<ast::ReturnItem>& items) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < items.size(); ++i) names.push_back(check::item_output_name(i, items[i]));
  return fmt::format("{}", fmt::join(names, ", "));
}

std::optional<std::string> tail_line(const ast::Tail& tail) {
  return std::visit(
      [](const auto& t) -> std::optional<std::string> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ast::Tail::Return>) {
          return fmt::format("RETURN{} {}", t.distinct ? " DISTINCT" : "", column_names(t.items));
        } else if constexpr (std::is_same_v<T, ast::Tail::ReturnStar>) {
          return fmt::format("RETURN{} *", t.distinct ? " DISTINCT" : "");
        } else if constexpr (std::is_same_v<T, ast::Tail::Delete>) {
          return "DELETE " + structural_items(t.items);
        } else if constexpr (std::is_same_v<T, ast::Tail::DetachDelete>) {
          return "DETACH DELETE " + structural_items(t.items);
        } else if constexpr (std::is_same_v<T, ast::Tail::Set>) {
          return "SET " + join_mapped(t.items, set_item_text);
        } else if constexpr (std::is_same_v<T, ast::Tail::Remove>) {
          return "REMOVE " + join_mapped(t.items, remove_item_text);
        } else {
          return create_text(t.patterns.size());
        }
      },
      tail.node);
}

// Without a WITH the new names join the bound ones; a WITH replaces them.
void carry(const std::optional<ast::WithClause>& with, const NameSet& new_vars, NameSet& bound,
           std::vector<std::string>& lines) {
  if (with) {
    explain_with_projection(*with, new_vars, bound, lines);
  } else {
    bound.insert(new_vars.begin(), new_vars.end());
  }
}

// The plan of one MATCH part, in the executor's sequence.
Planned<ir::LogicalPlan> plan_part(const ast::QueryPart& part, planner::PlanStatistics& stats, const NameSet& bound,
                                   MatchClauseScope& scope, bool in_multi_pattern_match) {
  const ast::Pattern* pattern = &part.pattern;
  std::optional<ast::Pattern> reversed;
  if (!part.path_var) {
    if (!in_multi_pattern_match && !part.optional) {
      auto scan = planner::plan_edge_scan(part.pattern, part.where_clause, bound, stats);
      if (!scan) return std::unexpected(std::move(scan.error()));
      if (*scan) return std::move(**scan);
    }
    auto reverse = planner::plan_reversed_pattern(part.pattern, part.where_clause, bound, stats);
    if (!reverse) return std::unexpected(std::move(reverse.error()));
    reversed = std::move(*reverse);
    if (reversed) pattern = &*reversed;
  }
  auto plan = planner::build_match_plan_scoped(*pattern, part.where_clause, bound, scope);
  if (!plan) return plan;
  return planner::apply_index_seeks(std::move(*plan), stats);
}

Planned<void> explain_match(const ast::QueryPart& part, planner::PlanStatistics& stats, NameSet& bound,
                            MatchClauseScope& scope, bool in_multi_pattern_match, std::vector<std::string>& lines) {
  if (!part.continues_clause) scope = MatchClauseScope{};
  const std::string optional = part.optional ? "OPTIONAL " : "";
  if (part.shortest_path) {
    lines.push_back(fmt::format("{}ShortestPath (BFS, not compiled to a LogicalPlan)", optional));
  } else {
    auto plan = plan_part(part, stats, bound, scope, in_multi_pattern_match);
    if (!plan) return std::unexpected(std::move(plan.error()));
    lines.push_back(part.path_var ? fmt::format("{}MATCH p = {}", optional, *part.path_var) : optional + "MATCH");
    format_plan(*plan, 1, lines);
  }
  NameSet new_vars = planner::pattern_all_vars(part.pattern);
  if (part.path_var) new_vars.insert(*part.path_var);
  carry(part.with, new_vars, bound, lines);
  return {};
}

Planned<std::vector<std::string>> explain_match_statement(const ast::Statement::Match& match,
                                                          planner::PlanStatistics& stats) {
  std::vector<std::string> lines;
  NameSet bound;
  MatchClauseScope scope;
  auto continues = [&](std::size_t i) {
    const auto* m = i < match.clauses.size() ? match.clauses[i].as<ast::QueryClause::Match>() : nullptr;
    return m && m->part.continues_clause;
  };
  for (std::size_t i = 0; i < match.clauses.size(); ++i) {
    const bool in_multi = continues(i) || continues(i + 1);
    if (auto done = explain_clause(match.clauses[i], stats, bound, scope, in_multi, lines); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  if (match.tail) {
    if (auto line = tail_line(*match.tail)) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace

Planned<std::vector<std::string>> explain_statement(const ast::Statement& statement, planner::PlanStatistics& stats) {
  using S = ast::Statement;
  if (statement.is<S::Begin>() || statement.is<S::Commit>() || statement.is<S::Rollback>()) {
    return std::unexpected(QueryError::semantic("BEGIN/COMMIT/ROLLBACK have no query plan to explain"));
  }
  if (statement.is<S::Explain>()) return std::unexpected(QueryError::semantic("EXPLAIN EXPLAIN isn't supported"));
  if (statement.is<S::Create>()) {
    return std::vector<std::string>{"(no query plan -- CREATE has no traversal/filter plan, it only constructs rows)"};
  }
  if (const auto* index = statement.as<S::CreateIndex>()) {
    return std::vector<std::string>{
        fmt::format("(no query plan -- CREATE INDEX ON :{}({}){} declares an index, it doesn't scan/match anything)",
                    index->label, index->prop, index->unique ? " UNIQUE" : "")};
  }
  if (const auto* call = statement.as<S::StandaloneCall>()) return std::vector<std::string>{explain_call_clause(call->call)};
  if (const auto* u = statement.as<S::Union>()) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < u->parts.size(); ++i) {
      if (i > 0) lines.emplace_back(u->all ? "UNION ALL" : "UNION");
      auto part = explain_statement(u->parts[i], stats);
      if (!part) return part;
      std::ranges::move(*part, std::back_inserter(lines));
    }
    return lines;
  }
  return explain_match_statement(std::get<S::Match>(statement.node), stats);
}

Planned<void> explain_clause(const ast::QueryClause& clause, planner::PlanStatistics& stats, NameSet& bound,
                             MatchClauseScope& scope, bool in_multi_pattern_match, std::vector<std::string>& lines) {
  using C = ast::QueryClause;
  if (const auto* m = clause.as<C::Match>()) return explain_match(m->part, stats, bound, scope, in_multi_pattern_match, lines);
  if (const auto* u = clause.as<C::Unwind>()) {
    lines.push_back(fmt::format("UNWIND ... AS {}", u->clause.var));
    carry(u->clause.with, NameSet{u->clause.var}, bound, lines);
  } else if (const auto* m = clause.as<C::Merge>()) {
    lines.emplace_back("MERGE (match-or-create; per-row plan depends on each row's own bindings, not shown)");
    carry(m->clause.with, planner::pattern_all_vars(m->clause.pattern), bound, lines);
  } else if (const auto* w = clause.as<C::With>()) {
    explain_with_projection(w->clause, NameSet{}, bound, lines);
  } else if (const auto* s = clause.as<C::Set>()) {
    lines.push_back("SET " + join_mapped(s->items, set_item_text));
  } else if (const auto* d = clause.as<C::Delete>()) {
    lines.push_back(fmt::format("{}DELETE {}", d->detach ? "DETACH " : "", structural_items(d->items)));
  } else if (const auto* r = clause.as<C::Remove>()) {
    lines.push_back("REMOVE " + join_mapped(r->items, remove_item_text));
  } else if (const auto* c = clause.as<C::Create>()) {
    lines.push_back(create_text(c->patterns.size()));
  } else if (const auto* call = clause.as<C::Call>()) {
    if (const auto* items = call->clause.yield_items ? call->clause.yield_items->as<ast::CallYield::Items>() : nullptr) {
      for (const auto& [name, alias] : items->columns) bound.insert(alias ? *alias : name);
    }
    lines.push_back(explain_call_clause(call->clause));
  }
  return {};
}

void explain_with_projection(const ast::WithClause& with, const NameSet& new_vars, NameSet& bound,
                             std::vector<std::string>& lines) {
  std::vector<ast::ReturnItem> items;
  if (with.star) {
    NameSet names = new_vars;
    names.insert(bound.begin(), bound.end());
    items = check::star_items(std::vector<std::string>(names.begin(), names.end()));
  }
  items.insert(items.end(), with.items.begin(), with.items.end());
  NameSet projected;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < items.size(); ++i) {
    names.push_back(check::item_output_name(i, items[i]));
    projected.insert(names.back());
  }
  lines.push_back(fmt::format("WITH {}", fmt::join(names, ", ")));
  bound = std::move(projected);
}

std::string explain_call_clause(const ast::CallClause& call) {
  std::string args = call.args ? fmt::format("({})", structural_items(*call.args)) : "";
  std::string yield;
  if (call.yield_items) {
    if (const auto* items = call.yield_items->as<ast::CallYield::Items>()) {
      yield = " YIELD " + join_mapped(items->columns, [](const auto& column) {
                return column.second ? fmt::format("{} AS {}", column.first, *column.second) : column.first;
              });
    } else {
      yield = " YIELD *";
    }
  }
  return fmt::format("CALL {}{}{}", call.name, args, yield);
}

void format_plan(const ir::LogicalPlan& plan, std::size_t depth, std::vector<std::string>& lines) {
  for (const ir::LogicalPlan* op = &plan; op != nullptr; op = input_of(*op), ++depth) {
    lines.push_back(operator_line(*op, indent(depth)));
  }
}

std::string format_expr(const Expr& expr) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Expr::And>) {
          return fmt::format("({} AND {})", format_expr(*e.lhs), format_expr(*e.rhs));
        } else if constexpr (std::is_same_v<T, Expr::Or>) {
          return fmt::format("({} OR {})", format_expr(*e.lhs), format_expr(*e.rhs));
        } else if constexpr (std::is_same_v<T, Expr::Not>) {
          return "NOT " + format_expr(*e.operand);
        } else if constexpr (std::is_same_v<T, Expr::Compare>) {
          return fmt::format("{}.{} {} {}", e.lhs.var, e.lhs.prop, op_text(e.op), literal_text(e.rhs));
        } else if constexpr (std::is_same_v<T, Expr::PropCompare>) {
          return fmt::format("{}.{} {} {}.{}", e.lhs.var, e.lhs.prop, op_text(e.op), e.rhs.var, e.rhs.prop);
        } else if constexpr (std::is_same_v<T, Expr::IsNull>) {
          return fmt::format("{}.{} IS NULL", e.prop.var, e.prop.prop);
        } else if constexpr (std::is_same_v<T, Expr::HasLabel>) {
          return fmt::format("{}:{}", e.var, e.label);
        } else if constexpr (std::is_same_v<T, Expr::VarEq>) {
          return fmt::format("{} = {}", e.lhs, e.rhs);
        } else if constexpr (std::is_same_v<T, Expr::GeneralCompare>) {
          return fmt::format("{} {} {}", ast::debug_text(e.lhs), op_text(e.op), ast::debug_text(e.rhs));
        } else if constexpr (std::is_same_v<T, Expr::GeneralIsNull>) {
          return ast::debug_text(e.operand) + " IS NULL";
        } else if constexpr (std::is_same_v<T, Expr::GeneralBare>) {
          return ast::debug_text(e.expr);
        } else if constexpr (std::is_same_v<T, Expr::Pattern>) {
          return ast::debug_text(e.pattern);
        } else if constexpr (std::is_same_v<T, Expr::Exists>) {
          return fmt::format("exists {{{} {}}}", ast::debug_text(*e.pattern), ast::debug_text(e.where_clause));
        } else if constexpr (std::is_same_v<T, Expr::ExistsSubquery>) {
          return fmt::format("exists {{{}}}", ast::debug_text(*e.statement));
        } else {
          return fmt::format("{} NOT IN {}", e.edge_var, e.edge_set_var);
        }
      },
      expr.node);
}

std::string rel_arrow_var(ast::RelDirection direction, std::span<const std::string> types, std::uint32_t min_hops,
                          std::optional<std::uint32_t> max_hops) {
  return arrow(direction, types_text(types) + hops_text(min_hops, max_hops));
}

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 400> buffer{};  // the longest fixed form of a double is well under 400 characters
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace lumora_query::explain
