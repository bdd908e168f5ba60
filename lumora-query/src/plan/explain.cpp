/*
 * Renders a parsed statement as indented text lines that show how each clause would be planned.
 * explain_statement hands the work to explain_into, which gives some kinds of statement a fixed
 * line or an error, recurses over the parts of a union and passes a matching statement to
 * MatchExplainer. That class walks the clauses in order and appends to one shared list of lines.
 * The order matters because each part and each pattern inside an expression is planned against the
 * names bound before it. Plans are printed by format_plan, one operator a line, and the first
 * planning error ends the walk.
 */
#include "plan/explain.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "check/mentions.h"
#include "check/projection.h"
#include "lumora_query/value.h"
#include "plan/expression_patterns.h"
#include "plan/match_part.h"
#include "plan/physical.h"
#include "values/builtin_procedures.h"
#include "values/value_cmp.h"

namespace lumora_query::explain {
namespace {

using ast::Expr;
using planner::MatchClauseScope;
using planner::NameSet;

// Two spaces a level: depth 0 gives an empty string and depth 3 gives six spaces.
std::string indent(std::size_t depth) { return std::string(2 * depth, ' '); }

// The result carries its own colon, so callers can append it to a name without testing for an
// empty list: {A, B} gives ":A|B" and no types give nothing.
std::string types_text(std::span<const std::string> types) {
  if (types.empty()) return {};
  return fmt::format(":{}", fmt::join(types, "|"));
}

// Without an upper bound the range stays open: 2 and none give "*2..", while 1 and 3 give "*1..3".
// Equal bounds are still written as a range, so exactly two hops read "*2..2".
std::string hops_text(std::uint32_t min_hops, std::optional<std::uint32_t> max_hops) {
  if (max_hops) return fmt::format("*{}..{}", min_hops, *max_hops);
  return fmt::format("*{}..", min_hops);
}

// The brackets are drawn even when there is nothing to put in them, so an unnamed hop of no stated
// type to the right is "-[]->". Either leaves the switch for the last return, which draws no
// arrowhead.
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

// The arrow of a variable-length hop: "-[:T*1..3]->"; its own name is never shown.
std::string rel_arrow_var(ast::RelDirection direction, std::span<const std::string> types, std::uint32_t min_hops,
                          std::optional<std::uint32_t> max_hops) {
  return arrow(direction, types_text(types) + hops_text(min_hops, max_hops));
}

// Contains leaves the switch for the last return, so every path through the function gives a text.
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

// A parameter is shown by its name, as $name, and not by the value it has in this run. There is no
// return after the branches, so a new kind of literal needs a branch of its own here.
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

// A seek's value is either an expression, printed by ast::debug_text, or a stored value. The plain
// stored kinds are written as literal_text writes them, so the integer 5 is 5 and a string is in
// single quotes; what is left goes to debug_text.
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

// The keys of an IN list's seek, each but the first of those `=` finds
// alike left out (1.0 beside 1): [1, 'a'].
std::string in_list_text(const ir::IndexSeek& op) {
  // The first key is in op.value and the others in extra_keys. It has to be a stored value here,
  // since std::get throws if the variant holds an expression.
  const auto& first = std::get<ir::PropertyValue>(op.value);
  std::vector<Value> shown{lift(first)};
  std::vector<std::string> texts{seek_value_text(first)};
  for (const auto& key : op.extra_keys) {
    Value value = lift(key);
    // Only a plain true drops a key. An answer that the comparison can't settle keeps it, so such
    // a key still appears in the list.
    const auto alike = [&](const Value& earlier) { return value_cmp::value_equal_ternary(earlier, value) == true; };
    if (std::ranges::any_of(shown, alike)) continue;
    shown.push_back(std::move(value));
    texts.push_back(seek_value_text(key));
  }
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// The text starts with a space and is empty for a missing bound, so the caller can put both bounds
// straight after the property: a lower bound of 1 included and an upper bound of 9 left out give "
// >= 1 < 9", and the upper alone gives " < 9".
std::string bound_text(const std::optional<ir::SeekBound>& bound, std::string_view inclusive, std::string_view exclusive) {
  if (!bound) return {};
  return fmt::format(" {} {}", bound->inclusive ? inclusive : exclusive, debug_text(bound->value));
}

std::string label_suffix(const std::optional<std::string>& label) { return label ? ":" + *label : std::string(); }

// A relationship's name as drawn: generated names ("__anon0", "__path_elem1") are left out.
std::string shown_rel(const std::string& name) { return name.starts_with("__") ? std::string() : name; }

// "name" alone when the item's text is its name, else "text AS name".
std::string item_text(std::string text, const std::string& name) {
  return text == name ? text : fmt::format("{} AS {}", text, name);
}

std::string node_text(const ast::NodePattern& node) {
  std::string labels;
  for (const auto& label : node.labels) labels += ":" + label;
  return fmt::format("({}{})", node.var.value_or(""), labels);
}

// A pattern as written, without its properties: (a)-[r:KNOWS*1..2]->(b:Person)
std::string pattern_text(const ast::Pattern& pattern) {
  // The start node is written once and each hop then adds its arrow and end node, so a node
  // between two hops appears once and serves as the end of one and the start of the next.
  std::string text = node_text(pattern.start);
  for (const auto& [rel, node] : pattern.hops) {
    std::string bracket = rel.var.value_or("") + types_text(rel.rel_types);
    // A plain hop has no range and gets no star, which keeps it apart from a variable-length hop
    // of 1 to 1, written "*1..1".
    if (rel.hop_range) bracket += hops_text(rel.hop_range->first, rel.hop_range->second);
    text += arrow(rel.direction, bracket) + node_text(node);
  }
  return text;
}

// ExpandCount(a)-[:K]->(b:M)-[:L]->(c): c, count(*) AS n, collect(b.name) AS names ORDER BY count(*) DESC TOP 3
std::string expand_count_text(const ir::ExpandCount& op) {
  // Only the first hop's source is written, because a second hop starts where the first one ended.
  // The hop list must not be empty: front() and back() are used below without a test.
  std::string text = fmt::format("ExpandCount({})", op.hops.front().src);
  for (const ir::CountHop& hop : op.hops) {
    // A hop has at most one type, but types_text takes a list. The one-element span views the
    // string inside the optional without a copy and is valid as long as the operator is.
    const std::span<const std::string> types = hop.type ? std::span<const std::string>(&*hop.type, 1)
                                                        : std::span<const std::string>();
    std::string labels;
    for (const auto& label : hop.dst_labels) labels += ":" + label;
    text += fmt::format("{}({}{})", arrow(hop.direction, shown_rel(hop.rel) + types_text(types)), hop.dst, labels);
  }
  std::vector<std::string> items;
  // An item's place in op.names decides what it is. counts_paths and counts_keys hold for the
  // whole operator and so give every item the same text; otherwise the place is compared with the
  // key's, then the count's, and what remains is a collected property.
  for (std::size_t i = 0; i < op.names.size(); ++i) {
    if (op.counts_paths) {
      items.push_back(item_text("count(*)", op.names[i]));
    } else if (op.counts_keys) {
      // The key is one end of the whole path, never the middle: for (a)-->(b)-->(c) it is a when
      // key_is_start is set and c otherwise. With a single hop the back of the list is that same
      // hop, so its end node is used.
      const std::string& var = op.key_is_start ? op.hops.front().src : op.hops.back().dst;
      items.push_back(item_text(fmt::format("count(DISTINCT {})", var), op.names[i]));
    } else if (i == op.key_item) {
      const std::string& var = op.key_is_start ? op.hops.front().src : op.hops.back().dst;
      items.push_back(item_text(op.key_prop ? var + "." + *op.key_prop : var, op.names[i]));
    } else if (op.count_item == i) {
      items.push_back(item_text("count(*)", op.names[i]));
    } else {
      // The collected properties are pairs of item place and property name, searched by place. The
      // collected node is the first hop's end, which is the middle one of a two-hop path. A place
      // with no pair prints "?" so that the end iterator is not read.
      const auto collect = std::ranges::find(op.collects, i, &std::pair<std::size_t, std::string>::first);
      const std::string prop = collect != op.collects.end() ? collect->second : std::string("?");
      items.push_back(item_text(fmt::format("collect({}.{})", op.hops.front().dst, prop), op.names[i]));
    }
  }
  text += fmt::format(": {}", fmt::join(items, ", "));
  // The order can only be on the count, so the operator stores just a direction. The order and the
  // cutoff are separate options and each is written only when set.
  if (op.sort) text += fmt::format(" ORDER BY count(*) {}", *op.sort == ast::SortDir::Desc ? "DESC" : "ASC");
  if (op.top) text += fmt::format(" TOP {}", *op.top);
  return text;
}

// StoredCount(n:Person): count(*) AS n, or StoredCount()-[r:KNOWS]->(): count(*) AS n
std::string stored_count_text(const ir::StoredCount& op) {
  std::string text = "StoredCount(";
  // op.name is a relationship type or a label depending on this flag. Both branches leave a
  // parenthesis open for the shared ending to close: the first builds "StoredCount()-[r:KNOWS]->("
  // and the second "StoredCount(n:Person", and each then gets "): " and the items.
  if (op.relationships) {
    const std::span<const std::string> types(&op.name, 1);
    text += fmt::format("){}(", arrow(op.direction, op.var + types_text(types)));
  } else {
    text += fmt::format("{}:{}", op.var, op.name);
  }
  std::vector<std::string> items;
  for (const auto& name : op.names) items.push_back(item_text("count(*)", name));
  return text + fmt::format("): {}", fmt::join(items, ", "));
}

// The line of one operator, without its input.
std::string operator_line(const ir::LogicalPlan& plan, const std::string& pad) {
  // The type of the operator picks its branch when this is compiled. The last branch takes what
  // remains, the ExpandCount, so a new operator without a branch fails to compile there instead of
  // printing a wrong line.
  return std::visit(
      [&](const auto& op) -> std::string {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, ir::AllNodesScan>) {
          return fmt::format("{}AllNodesScan({})", pad, op.var);
        } else if constexpr (std::is_same_v<T, ir::NodeByLabelScan>) {
          return fmt::format("{}NodeByLabelScan({}:{})", pad, op.var, op.label);
        } else if constexpr (std::is_same_v<T, ir::IndexSeek>) {
          // The IN form is tested first, because its keys are spread over value and extra_keys and
          // seek_value_text would show only the first. In these format strings a doubled brace
          // prints one brace, giving for example {name IN ['a', 'b']}.
          if (op.in_list) {
            return fmt::format("{}IndexSeek({}:{} {{{} IN {}}})", pad, op.var, op.label, op.prop, in_list_text(op));
          }
          return fmt::format("{}{}({}:{} {{{}: {}}})", pad, op.chunked ? "ChunkedIndexSeek" : "IndexSeek", op.var,
                             op.label, op.prop,
                             seek_value_text(op.value));
        } else if constexpr (std::is_same_v<T, ir::EdgeTypeScan>) {
          // The rel filter is part of the scan and has no line of its own, so it is added in
          // square brackets after the pattern. The arrow is fixed, since the scan is always
          // written from source to destination.
          std::string filter = op.rel_filter ? fmt::format(" [rel filter: {}]", ast::debug_text(*op.rel_filter)) : "";
          return fmt::format("{}EdgeTypeScan(({}{})-[{}{}]->({}{})){}", pad, op.src, label_suffix(op.src_label), op.rel,
                             types_text(op.types), op.dst, label_suffix(op.dst_label), filter);
        } else if constexpr (std::is_same_v<T, ir::IndexRangeSeek>) {
          return fmt::format("{}IndexRangeSeek({}:{}.{}{}{})", pad, op.var, op.label, op.prop,
                             bound_text(op.lower, ">=", ">"), bound_text(op.upper, "<=", "<"));
        } else if constexpr (std::is_same_v<T, ir::Seed>) {
          return fmt::format("{}Seed({})", pad, op.var);
        } else if constexpr (std::is_same_v<T, ir::Expand>) {
          // The name comes out empty for two reasons, a hop without a name and a generated name
          // that shown_rel drops, and both are drawn alike.
          std::string name = op.rel ? shown_rel(*op.rel) : std::string();
          return fmt::format("{}{}({}){}({})", pad, op.held ? "ExpandHeld" : "Expand", op.src,
                             arrow(op.direction, name + types_text(op.types)), op.dst);
        } else if constexpr (std::is_same_v<T, ir::VarExpand>) {
          return fmt::format("{}VarExpand({}){}({})", pad, op.src,
                             rel_arrow_var(op.direction, op.types, op.min_hops, op.max_hops), op.dst);
        } else if constexpr (std::is_same_v<T, ir::MatchRelList>) {
          return fmt::format("{}MatchRelList({}){}({}) using {}", pad, op.src,
                             rel_arrow_var(op.direction, op.types, op.min_hops, op.max_hops), op.dst,
                             op.rel_list_var);
        } else if constexpr (std::is_same_v<T, ir::Filter>) {
          return fmt::format("{}{} {}", pad, planner::filter_name(op), format_expr(op.predicate));
        } else if constexpr (std::is_same_v<T, ir::StoredCount>) {
          return pad + stored_count_text(op);
        } else {
          return pad + expand_count_text(op);
        }
      },
      plan.node);
}

// Calls text once for each item, in order, and joins the results with commas; an empty list gives
// an empty string. Both plain functions, such as set_item_text, and lambdas can be passed.
template <class T, class F>
std::string join_mapped(const std::vector<T>& items, F&& text) {
  std::vector<std::string> parts;
  parts.reserve(items.size());
  for (const auto& item : items) parts.push_back(text(item));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Has three forms: a property "n.age = 1", labels "n:A:B" and a whole map. The last is read with
// std::get, which throws on a kind not tested before it.
std::string set_item_text(const ast::SetItem& item) {
  if (const auto* p = item.as<ast::SetItem::Prop>()) {
    return fmt::format("{}.{} = {}", p->target.var, p->target.prop, ast::debug_text(p->value));
  }
  if (const auto* l = item.as<ast::SetItem::Labels>()) return fmt::format("{}:{}", l->var, fmt::join(l->labels, ":"));
  const auto& m = std::get<ast::SetItem::MapAssign>(item.node);
  // The plus goes directly before the equals sign: merging a map into n gives "n += ...", and
  // replacing gives "n = ...".
  return fmt::format("{} {}= {}", m.var, m.merge ? "+" : "", ast::debug_text(m.value));
}

// Either a property, "n.age", or labels, "n:A:B"; std::get throws if the item is neither.
std::string remove_item_text(const ast::RemoveItem& item) {
  if (const auto* p = item.as<ast::RemoveItem::Prop>()) return fmt::format("{}.{}", p->target.var, p->target.prop);
  const auto& l = std::get<ast::RemoveItem::Labels>(item.node);
  return fmt::format("{}:{}", l.var, fmt::join(l.labels, ":"));
}

std::string structural_items(const std::vector<ast::ReturnExpr>& items) {
  return join_mapped(items, [](const ast::ReturnExpr& e) { return ast::debug_text(e); });
}

// Shows only how many patterns there are, with a plural for any number but one: "CREATE (1
// pattern)", "CREATE (2 patterns)".
std::string create_text(std::size_t patterns) {
  return fmt::format("CREATE ({} pattern{})", patterns, patterns == 1 ? "" : "s");
}

std::string column_names(const std::vector<ast::ReturnItem>& items) {
  std::vector<std::string> names;
  // The name depends on the item and its place. item_names and with_line make the same call, so
  // the names printed are the names later clauses are planned with.
  for (std::size_t i = 0; i < items.size(); ++i) names.push_back(check::item_output_name(i, items[i]));
  return fmt::format("{}", fmt::join(names, ", "));
}

std::string return_line(const std::vector<ast::ReturnItem>& items, bool distinct) {
  return fmt::format("RETURN{} {}", distinct ? " DISTINCT" : "", column_names(items));
}

// The tail's lines: a write, then the RETURN after it when there is one.
std::vector<std::string> tail_lines(const ast::Tail& tail) {
  // MatchExplainer::tail relies on the shape of this list: a plain RETURN gives exactly one line,
  // while a write gives its own line first and, when rows are returned, the RETURN last.
  return std::visit(
      [](const auto& t) -> std::vector<std::string> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ast::Tail::Return>) {
          return {return_line(t.items, t.distinct)};
        } else if constexpr (std::is_same_v<T, ast::Tail::ReturnStar>) {
          return {fmt::format("RETURN{} *", t.distinct ? " DISTINCT" : "")};
        } else {
          std::vector<std::string> lines;
          if constexpr (std::is_same_v<T, ast::Tail::Delete>) {
            lines.push_back("DELETE " + structural_items(t.items));
          } else if constexpr (std::is_same_v<T, ast::Tail::DetachDelete>) {
            lines.push_back("DETACH DELETE " + structural_items(t.items));
          } else if constexpr (std::is_same_v<T, ast::Tail::Set>) {
            lines.push_back("SET " + join_mapped(t.items, set_item_text));
          } else if constexpr (std::is_same_v<T, ast::Tail::Remove>) {
            lines.push_back("REMOVE " + join_mapped(t.items, remove_item_text));
          } else {
            // What remains here is a CREATE, the one write shown by a number instead of its items.
            lines.push_back(create_text(t.patterns.size()));
          }
          // Every kind of write reaches this line, so each of those types must have a returns
          // member.
          if (t.returns) lines.push_back(return_line(t.returns->items, t.returns->distinct));
          return lines;
        }
      },
      tail.node);
}

std::string call_text(const ast::CallClause& call) {
  // An absent argument list and an empty one are told apart: the first prints "CALL name" and the
  // second "CALL name()".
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

// The names a CALL binds, as the executor binds them: the YIELD items'
// names, or for YIELD * the outputs of a built-in procedure.
NameSet call_names(const ast::CallClause& call) {
  NameSet names;
  // A CALL without YIELD adds no names to the rows, whatever the procedure gives out.
  if (!call.yield_items) return names;
  if (const auto* items = call.yield_items->as<ast::CallYield::Items>()) {
    // An alias hides the column's own name: YIELD label AS l binds l and not label.
    for (const auto& [name, alias] : items->columns) names.insert(alias ? *alias : name);
  } else if (auto signature = builtin_procedures::signature(call.name)) {
    // YIELD * names no columns in the text, so they come from the procedure's signature. When no
    // signature is found under that name, nothing is bound.
    names.insert(signature->outputs.begin(), signature->outputs.end());
  }
  return names;
}

// Where the patterns inside a statement's expressions run: one list per
// clause, each pattern with the names bound on its rows.
using Found = std::vector<planner::ExpressionPattern>;

// An absent expression adds nothing, so optional clauses can be passed as they are.
template <class Expression>
void find_in(const std::optional<Expression>& expression, const NameSet& bound, Found& found) {
  if (expression) planner::find_expression_patterns(*expression, bound, found);
}

void find_in_items(std::span<const ast::ReturnItem> items, const NameSet& bound, Found& found) {
  for (const ast::ReturnItem& item : items) planner::find_expression_patterns(item.expr, bound, found);
}

void find_in_exprs(std::span<const ast::ReturnExpr> exprs, const NameSet& bound, Found& found) {
  for (const ast::ReturnExpr& expr : exprs) planner::find_expression_patterns(expr, bound, found);
}

// A null pointer means there is no ORDER BY. Only the expression of each entry is searched, as the
// direction beside it can't hold a pattern.
void find_in_order(const ast::OrderBy* order_by, const NameSet& bound, Found& found) {
  if (order_by == nullptr) return;
  for (const auto& entry : *order_by) planner::find_expression_patterns(entry.first, bound, found);
}

// An item that sets labels has no expression and so is left out of the search.
void find_in_set_items(std::span<const ast::SetItem> items, const NameSet& bound, Found& found) {
  for (const ast::SetItem& item : items) {
    if (const auto* p = item.as<ast::SetItem::Prop>()) planner::find_expression_patterns(p->value, bound, found);
    if (const auto* m = item.as<ast::SetItem::MapAssign>()) planner::find_expression_patterns(m->value, bound, found);
  }
}

void find_in_props(const ast::PropertyList& props, const NameSet& bound, Found& found) {
  for (const auto& entry : props) planner::find_expression_patterns(entry.second, bound, found);
}

// CREATE makes each element in turn, binding it before the next one's
// properties: a hop's end node before its relationship.
NameSet find_in_created(std::span<const ast::Pattern> patterns, NameSet bound, Found& found) {
  // Inserts into the function's own copy of the names, so the caller's set stays as it was.
  // Generated names, which start with two underscores, are kept out.
  const auto made = [&bound](const std::optional<std::string>& var) {
    if (var && !var->starts_with("__")) bound.insert(*var);
  };
  for (const ast::Pattern& pattern : patterns) {
    find_in_props(pattern.start.props, bound, found);
    made(pattern.start.var);
    for (const auto& [rel, node] : pattern.hops) {
      // For CREATE (a)-[:K {x: ...}]->(b {y: ...}) the expression for y is searched with a bound,
      // and the one for x with both a and b. Changing the order of these four steps would plan
      // such patterns for the wrong set of names.
      find_in_props(node.props, bound, found);
      made(node.var);
      find_in_props(rel.props, bound, found);
      made(rel.var);
    }
  }
  return bound;
}

// The first set is taken by value, so the result is a new set and the caller's own names are not
// changed.
NameSet joined(NameSet names, const NameSet& more) {
  names.insert(more.begin(), more.end());
  return names;
}

NameSet item_names(std::span<const ast::ReturnItem> items) {
  NameSet names;
  for (std::size_t i = 0; i < items.size(); ++i) names.insert(check::item_output_name(i, items[i]));
  return names;
}

// Explains one Match statement: its clauses in order, tracking the names
// bound so far and the clause scope as the clause driver does, each MATCH
// part planned by the planner exactly as the driver plans it, and under each
// clause the patterns its expressions run.
class MatchExplainer {
 public:
  // The match, the statistics and the lines are held by reference, and the frame points into the
  // match, so they must all outlive the explainer. plans and inner_plans may be null, and then
  // those plans are only drawn.
  MatchExplainer(const ast::Statement::Match& match, planner::PlanStatistics& stats, const CountResolver& count,
                 std::vector<std::string>& lines, std::vector<planner::PartPlan>* plans, const planner::RunMode& mode,
                 std::vector<ir::LogicalPlan>* inner_plans)
      : match_(match), stats_(stats), lines_(lines), plans_(plans), inner_plans_(inner_plans) {
    frame_.mode = mode;
    frame_.clauses = match.clauses;
    // Null stands for a statement without a tail, and likewise for ORDER BY below.
    frame_.tail = match.tail ? &*match.tail : nullptr;
    frame_.order_by = match.order_by ? &*match.order_by : nullptr;
    // SKIP and LIMIT are resolved to numbers here, once, so that every part is planned with the
    // same values in the frame.
    if (match.skip) frame_.skip = count(**match.skip);
    if (match.limit) frame_.limit = count(**match.limit);
  }

  Planned<void> run() {
    // Label tests inside expressions run wherever the expressions do: named once, for the statement.
    if (planner::expression_label_members(frame_.mode)) {
      check::Mentions mentions;
      check::collect_mentions(match_, mentions);
      if (mentions.label_test) lines_.emplace_back("LabelMembersTest");
    }
    // Stops at the first clause that can't be planned. Lines added before that stay in the shared
    // list, and explain_statement drops them.
    for (std::size_t i = 0; i < match_.clauses.size(); ++i) {
      if (auto done = clause(i); !done) return done;
    }
    // The tail comes last because its expressions see the names left by all the clauses.
    if (match_.tail) return tail(*match_.tail);
    return {};
  }

 private:
  // UNWIND, MERGE and CALL can carry a WITH, so they draw their patterns and return through carry.
  // SET, DELETE, REMOVE and CREATE have none and share the draw at the end. A clause's own line
  // always comes before its patterns.
  Planned<void> clause(std::size_t i) {
    using C = ast::QueryClause;
    const C& clause = match_.clauses[i];
    if (const auto* m = clause.as<C::Match>()) return part(m->part, i);
    Found found;
    if (const auto* u = clause.as<C::Unwind>()) {
      lines_.push_back(fmt::format("UNWIND ... AS {}", u->clause.var));
      // The source is worked out before the variable exists, but the WHERE runs on rows that have
      // it. With xs bound, UNWIND xs AS x searches the source with {xs} and the WHERE with {xs,
      // x}.
      planner::find_expression_patterns(u->clause.source.expr, bound_, found);
      find_in(u->clause.where_clause, joined(bound_, NameSet{u->clause.var}), found);
      // Drawn before carry, which may add a WITH line: a pattern drawn after it would appear to
      // belong to the WITH.
      if (auto drawn = draw_patterns(found, 1); !drawn) return drawn;
      return carry(u->clause.with, NameSet{u->clause.var});
    }
    if (const auto* m = clause.as<C::Merge>()) {
      lines_.emplace_back("MERGE (match-or-create; per-row plan depends on each row's own bindings, not shown)");
      NameSet names = planner::pattern_all_vars(m->clause.pattern);
      if (m->clause.path_var) names.insert(*m->clause.path_var);
      // Properties inside the pattern see the earlier names and the elements made so far. ON
      // CREATE and ON MATCH run once the pattern exists, so they get all its names and the path's,
      // less the generated ones.
      find_in_created(std::span(&m->clause.pattern, 1), bound_, found);
      const NameSet merged = planner::without_internal(joined(bound_, names));
      find_in_set_items(m->clause.on_create, merged, found);
      find_in_set_items(m->clause.on_match, merged, found);
      if (auto drawn = draw_patterns(found, 1); !drawn) return drawn;
      return carry(m->clause.with, names);
    }
    if (const auto* w = clause.as<C::With>()) return with_line(w->clause, NameSet{});
    if (const auto* set = clause.as<C::Set>()) {
      lines_.push_back("SET " + join_mapped(set->items, set_item_text));
      find_in_set_items(set->items, bound_, found);
    } else if (const auto* d = clause.as<C::Delete>()) {
      lines_.push_back(fmt::format("{}DELETE {}", d->detach ? "DETACH " : "", structural_items(d->items)));
      find_in_exprs(d->items, bound_, found);
    } else if (const auto* r = clause.as<C::Remove>()) {
      // A removed property or label has no expression in it, so there is nothing to search.
      lines_.push_back("REMOVE " + join_mapped(r->items, remove_item_text));
    } else if (const auto* c = clause.as<C::Create>()) {
      lines_.push_back(create_text(c->patterns.size()));
      // The search has to come before the names are merged into bound_. In the other order the
      // first node's properties would be planned as if the nodes after it already existed.
      find_in_created(c->patterns, bound_, found);
      for (const ast::Pattern& pattern : c->patterns) bound_.merge(planner::pattern_all_vars(pattern));
    } else if (const auto* call = clause.as<C::Call>()) {
      lines_.push_back(call_text(call->clause));
      const NameSet yielded = call_names(call->clause);
      if (call->clause.args) find_in_exprs(*call->clause.args, bound_, found);
      const auto& yield = call->clause.yield_items;
      // items is null both without a YIELD and for YIELD *, so a WHERE is looked for only beside
      // listed columns. It sees the yielded names too, unlike the arguments, which are searched
      // with the earlier names alone.
      if (const auto* items = yield ? yield->as<ast::CallYield::Items>() : nullptr; items && items->where_clause) {
        planner::find_expression_patterns(**items->where_clause, joined(bound_, yielded), found);
      }
      if (auto drawn = draw_patterns(found, 1); !drawn) return drawn;
      return carry(call->clause.with, yielded);
    }
    return draw_patterns(found, 1);
  }

  Planned<void> part(const ast::QueryPart& part, std::size_t i) {
    // A part that opens a MATCH clause starts with an empty scope. One that continues the clause
    // is planned with the scope as the earlier parts left it, so the parts must be planned in
    // order.
    if (!part.continues_clause) scope_ = MatchClauseScope{};
    // bound_ does not hold this part's names yet: the planner is told what was bound before the
    // part, and carry adds the new names at the end.
    auto planned = planner::plan_match_part(frame_, i, bound_, scope_, stats_);
    if (!planned) return std::unexpected(std::move(planned.error()));
    draw(part, *planned);
    NameSet new_vars = planner::pattern_all_vars(part.pattern);
    if (part.path_var) new_vars.insert(*part.path_var);
    // The part's WHERE runs inside its plan, or on its finished rows.
    Found found;
    // A shortest path has no plan to look through, so only its WHERE on finished rows can give
    // patterns.
    if (planned->plan) planner::find_plan_patterns(*planned->plan, bound_, found);
    if (planned->where_on_rows) find_in(part.where_clause, planner::without_internal(joined(bound_, new_vars)), found);
    if (auto drawn = draw_patterns(found, 1); !drawn) return drawn;
    // The count shortcut answers the part's WITH itself.
    const bool counted = planned->plan && planned->plan->is<ir::ExpandCount>();
    // The plan is moved out only now, because the drawing, the pattern search and the test for
    // ExpandCount all read it. The list gets one entry for each MATCH part, in statement order.
    if (plans_ != nullptr) plans_->push_back(std::move(*planned));
    // When the plan already groups and counts, the WITH still gets its line and still replaces the
    // bound names, but no variants are listed under it.
    return carry(part.with, new_vars, !counted);
  }

  void draw(const ast::QueryPart& part, const planner::PartPlan& planned) {
    const std::string optional = part.optional ? "OPTIONAL " : "";
    // A part without a plan gets this single line instead of a MATCH header, and nothing below
    // reads the plan.
    if (!planned.plan) {
      lines_.push_back(fmt::format("{}ShortestPath (BFS, not compiled to a LogicalPlan)", optional));
      return;
    }
    std::string header = optional + "MATCH";
    if (part.path_var) header += fmt::format(" p = {}", *part.path_var);
    if (planned.row_budget) header += fmt::format(" (row budget {})", *planned.row_budget);
    lines_.push_back(std::move(header));
    // Each step written above the plan takes the current level and moves the rest one deeper. With
    // RawPropReturn and PathFilter both present they are at levels 1 and 2 and the plan starts at
    // 3; with neither it starts at 1.
    std::size_t depth = 1;
    // The RETURN's variants run above everything the part does.
    if (planned.raw_return) lines_.push_back(indent(depth++) + "RawPropReturn");
    if (planned.stored_bytes_group) lines_.push_back(indent(depth++) + "StoredBytesGroup");
    if (planned.folded_scan_group) lines_.push_back(indent(depth++) + "FoldedLabelScanGroup");
    if (planned.folded_scan_top) lines_.push_back(indent(depth++) + "FoldedLabelScanTopK");
    // Must be set only for a part that has a WHERE, because the clause is read here without a
    // test.
    if (planned.where_on_rows) {
      // Tested once the row's path exists, above everything the plan does.
      lines_.push_back(fmt::format("{}PathFilter {}", indent(depth++), format_expr(*part.where_clause)));
    }
    format_plan(*planned.plan, depth, lines_);
  }

  // The tail's lines: a write and its patterns, then the RETURN after it
  // when there is one, with its variants and the patterns of its items and
  // the statement's ORDER BY.
  Planned<void> tail(const ast::Tail& tail) {
    // For a RETURN * the item list stays empty, so only its ORDER BY is searched for patterns.
    std::vector<std::string> lines = tail_lines(tail);
    std::span<const ast::ReturnItem> items;
    if (const auto* r = tail.as<ast::Tail::Return>()) {
      items = r->items;
    } else if (!tail.is<ast::Tail::ReturnStar>()) {
      // Moves only the write's line. The RETURN's line, if there is one, is a separate entry at
      // the back and is still whole when it is used below; without one the function returns before
      // that.
      lines_.push_back(std::move(lines.front()));
      Found found;
      // Names made by a CREATE must be bound before the RETURN after it is searched. The write's
      // own patterns are still found with the names from before it.
      bound_ = written(tail, found);
      if (auto drawn = draw_patterns(found, 1); !drawn) return drawn;
      const ast::ReturnTail* returns = std::visit(
          [](const auto& t) -> const ast::ReturnTail* {
            // The visitor has to compile for every kind of tail, including those without a returns
            // member, and for these it gives null.
            if constexpr (requires { t.returns; }) return t.returns ? &*t.returns : nullptr;
            return nullptr;
          },
          tail.node);
      if (returns == nullptr) return {};
      items = returns->items;
    }
    lines_.push_back(std::move(lines.back()));
    // The last tail line is the RETURN whose variants no part records.
    variant_lines(planner::choose_return_variants(frame_));
    Found found;
    find_in_items(items, bound_, found);
    // ORDER BY sees the names on the rows and the columns made from them: in RETURN n.age AS a
    // ORDER BY a, both n and a are bound.
    find_in_order(frame_.order_by, joined(bound_, item_names(items)), found);
    return draw_patterns(found, 1);
  }

  // The patterns of a write tail's expressions; the names bound after it.
  NameSet written(const ast::Tail& tail, Found& found) const {
    if (const auto* d = tail.as<ast::Tail::Delete>()) find_in_exprs(d->items, bound_, found);
    if (const auto* d = tail.as<ast::Tail::DetachDelete>()) find_in_exprs(d->items, bound_, found);
    if (const auto* s = tail.as<ast::Tail::Set>()) find_in_set_items(s->items, bound_, found);
    // CREATE is the only write that adds names. DELETE and SET leave the set alone, and REMOVE has
    // no expressions to search either.
    if (const auto* c = tail.as<ast::Tail::Create>()) {
      find_in_created(c->patterns, bound_, found);
      NameSet names = bound_;
      for (const ast::Pattern& pattern : c->patterns) names.merge(planner::pattern_all_vars(pattern));
      return names;
    }
    return bound_;
  }

  // Without a WITH the new names join the bound ones; a WITH replaces them.
  Planned<void> carry(const std::optional<ast::WithClause>& with, const NameSet& new_vars, bool projects = true) {
    // With a and b bound, WITH a AS x leaves only x for the next clause, while without a WITH both
    // stay and the new names are added.
    if (with) return with_line(*with, new_vars, projects);
    bound_.insert(new_vars.begin(), new_vars.end());
    return {};
  }

  // The WITH line, and its variants under it when it projects the rows
  // itself, then the patterns of its items (run on the rows it takes), its
  // WHERE (on the rows it makes) and its ORDER BY (which sees both); the
  // bound names become the projected ones.
  Planned<void> with_line(const ast::WithClause& with, const NameSet& new_vars, bool projects = true) {
    const std::vector<ast::ReturnItem> items = check::with_items(with, bound_, new_vars);
    NameSet projected;
    // The names are kept twice: in this list in item order for the line, and in the set as the
    // bound names for what follows.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < items.size(); ++i) {
      names.push_back(check::item_output_name(i, items[i]));
      projected.insert(names.back());
    }
    lines_.push_back(fmt::format("WITH {}", fmt::join(names, ", ")));
    if (projects) variant_lines(planner::choose_with_variants(with, items, frame_.mode));
    // Taken before bound_ is replaced below. With a bound and b new, WITH a, count(b) AS n
    // searches its items with {a, b}, its WHERE with {a, n} and its ORDER BY with {a, b, n}.
    const NameSet incoming = planner::without_internal(joined(bound_, new_vars));
    Found found;
    find_in_items(items, incoming, found);
    find_in(with.where_clause, projected, found);
    find_in_order(with.order_by ? &*with.order_by : nullptr, joined(incoming, projected), found);
    // Replaced only after the searches above have used both sets. Drawing comes later without
    // harm, since draw_patterns plans each pattern with the names found beside it and not with
    // bound_.
    bound_ = std::move(projected);
    return draw_patterns(found, 1);
  }

  // A projection's variants, one line each under its clause line.
  void variant_lines(const planner::ProjectionPlan& planned) {
    // Both lines are at the same level here, under the clause line. In draw they are nested
    // instead, because there the plan follows below them.
    if (planned.raw_return) lines_.push_back(indent(1) + "RawPropReturn");
    if (planned.stored_bytes_group) lines_.push_back(indent(1) + "StoredBytesGroup");
  }

  // Each pattern of `found` under a line naming it, its plan below that, as
  // the executor plans it for rows binding the names found with it; the
  // patterns its own operators and a comprehension's projection run on its
  // matches are drawn under it in turn.
  Planned<void> draw_patterns(const Found& found, std::size_t depth) {
    for (const planner::ExpressionPattern& site : found) {
      const std::string path = site.path_var != nullptr ? *site.path_var + " = " : "";
      lines_.push_back(fmt::format("{}{} {}{}", indent(depth), site.kind, path, pattern_text(*site.pattern)));
      // The last argument is true for every kind but a comprehension, whose list has an entry for
      // each match.
      auto planned = planner::plan_expression_pattern(*site.pattern, site.where, site.path_var != nullptr, site.bound,
                                                      frame_.mode, stats_, site.kind != "PatternComprehension");
      if (!planned) return std::unexpected(std::move(planned.error()));
      // It runs in the plan's place, which it counts as: named above it.
      if (planned->first_match) lines_.push_back(indent(depth + 1) + "FirstMatchExpand");
      // FirstMatchExpand takes a level of its own. For a pattern drawn at level 1 the plan starts
      // at level 3 with that line and at level 2 without it.
      format_plan(planned->plan, depth + 1 + (planned->first_match ? 1 : 0), lines_);
      Found nested;
      planner::find_plan_patterns(planned->plan, site.bound, nested);
      if (site.projection != nullptr) {
        // The projection runs on each match, so it also sees the names the plan binds and the
        // path's name. Patterns inside the plan's own operators were searched with the outer names
        // alone.
        NameSet on_matches = planner::plan_bound_names(planned->plan, site.bound);
        if (site.path_var != nullptr) on_matches.insert(*site.path_var);
        planner::find_expression_patterns(*site.projection, on_matches, nested);
      }
      // Added before going deeper, so the list has the order of the lines: a pattern's plan comes
      // before the plans of the patterns inside it.
      if (inner_plans_ != nullptr) inner_plans_->push_back(planned->plan);
      if (auto drawn = draw_patterns(nested, depth + 1); !drawn) return drawn;
    }
    return {};
  }

  const ast::Statement::Match& match_;
  planner::PlanStatistics& stats_;
  std::vector<std::string>& lines_;
  // Null when the caller wants only the text; the same holds for inner_plans_.
  std::vector<planner::PartPlan>* plans_;
  std::vector<ir::LogicalPlan>* inner_plans_;
  planner::StatementFrame frame_;
  // The names the next clause can use. They change only after the current clause's expressions
  // have been searched, so that no clause sees its own results too early.
  NameSet bound_;
  // Shared by the parts of one MATCH clause and cleared when a new clause starts.
  MatchClauseScope scope_;
};

// Kept apart from explain_statement so that the parts of a union can append to the same lines and
// plan lists.
Planned<void> explain_into(const ast::Statement& statement, planner::PlanStatistics& stats,
                           const CountResolver& count, std::vector<std::string>& lines,
                           std::vector<planner::PartPlan>* plans, const planner::RunMode& mode,
                           std::vector<ir::LogicalPlan>* inner_plans) {
  using S = ast::Statement;
  if (statement.is<S::Begin>() || statement.is<S::Commit>() || statement.is<S::Rollback>()) {
    return std::unexpected(QueryError::semantic("BEGIN/COMMIT/ROLLBACK have no query plan to explain"));
  }
  if (statement.is<S::Explain>()) return std::unexpected(QueryError::semantic("EXPLAIN EXPLAIN isn't supported"));
  if (statement.is<S::Create>()) {
    lines.emplace_back("(no query plan -- CREATE has no traversal/filter plan, it only constructs rows)");
  } else if (const auto* index = statement.as<S::CreateIndex>()) {
    lines.push_back(
        fmt::format("(no query plan -- CREATE INDEX ON :{}({}){} declares an index, it doesn't scan/match anything)",
                    index->label, index->prop, index->unique ? " UNIQUE" : ""));
  } else if (const auto* call = statement.as<S::StandaloneCall>()) {
    lines.push_back(call_text(call->call));
  } else if (const auto* u = statement.as<S::Union>()) {
    // The separator goes between parts and not before the first. Each part is explained afresh, so
    // names bound in one are unknown in the next, and an error in one part fails the whole union.
    for (std::size_t i = 0; i < u->parts.size(); ++i) {
      if (i > 0) lines.emplace_back(u->all ? "UNION ALL" : "UNION");
      if (auto part = explain_into(u->parts[i], stats, count, lines, plans, mode, inner_plans); !part) return part;
    }
  } else {
    // Only a Match is expected to be left here; std::get throws on anything else.
    return MatchExplainer(std::get<S::Match>(statement.node), stats, count, lines, plans, mode, inner_plans).run();
  }
  return {};
}

}  // namespace

// The lines are built locally, so a failed call returns the error without partial text. The
// caller's plan lists are filled along the way and may by then hold plans of earlier parts.
Planned<std::vector<std::string>> explain_statement(const ast::Statement& statement, planner::PlanStatistics& stats,
                                                    const CountResolver& count,
                                                    std::vector<planner::PartPlan>* plans,
                                                    const planner::RunMode& mode,
                                                    std::vector<ir::LogicalPlan>* inner_plans) {
  std::vector<std::string> lines;
  if (auto done = explain_into(statement, stats, count, lines, plans, mode, inner_plans); !done) {
    return std::unexpected(done.error());
  }
  return lines;
}

void format_plan(const ir::LogicalPlan& plan, std::size_t depth, std::vector<std::string>& lines) {
  // Follows the chain of inputs from the top operator down, one level deeper each time. The step
  // that runs last is therefore the first line and the scan or seek that feeds it is the deepest.
  for (const ir::LogicalPlan* op = &plan; op != nullptr; op = op->input(), ++depth) {
    // A count's strategy other than the walk runs in its place: named above it.
    if (const auto* count = op->as<ir::ExpandCount>(); count != nullptr && count->strategy != ir::CountStrategy::Walk) {
      // The extra increment gives the strategy a level of its own: a count at level 1 has the
      // strategy at 1, ExpandCount at 2 and its input at 3.
      lines.push_back(indent(depth++) + std::string(planner::count_strategy_name(count->strategy)));
    }
    lines.push_back(operator_line(*op, indent(depth)));
  }
}

// AND and OR always put parentheses around themselves, so the grouping shows without knowing
// precedence: (a.x = 1 AND (b.y = 2 OR b.y = 3)).
std::string format_expr(const Expr& expr) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Expr::And>) {
          return fmt::format("({} AND {})", format_expr(*e.lhs), format_expr(*e.rhs));
        } else if constexpr (std::is_same_v<T, Expr::Or>) {
          return fmt::format("({} OR {})", format_expr(*e.lhs), format_expr(*e.rhs));
        } else if constexpr (std::is_same_v<T, Expr::Not>) {
          // Adds no parentheses of its own. An AND or OR below brings its own, giving NOT (... AND
          // ...), and a single test reads NOT a.x = 1.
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
          // Takes the one kind left, a test that a relationship is not among those in a set. A new
          // kind of expression without these two fields fails to compile here.
          return fmt::format("{} NOT IN {}", e.edge_var, e.edge_set_var);
        }
      },
      expr.node);
}

std::string format_float(double value) {
  // Not-a-number and the infinities have no digits to write, so they are handled first with a
  // fixed spelling.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 400> buffer{};  // the longest fixed form of a double is well under 400 characters
  // With no precision given, to_chars writes the fewest digits that read back as the same double,
  // and the fixed format never uses an exponent: 0.1 gives "0.1", 1.0 gives "1" and 1e21 gives a 1
  // with 21 zeros.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  // to_chars writes no ending null, so the string is built from the start of the buffer up to the
  // returned pointer.
  return std::string(buffer.data(), result.ptr);
}

}  // namespace lumora_query::explain
