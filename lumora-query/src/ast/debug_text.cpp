// Debug forms of the statement tree: variant names, their fields in order,
// records with field names, by the shared rules of lumora_base.

#include <string_view>

#include "ast/value_expr.h"
#include "lumora_query/ast.h"

namespace lumora_query::ast {
namespace {

using lumora_base::debug_field;
using lumora_base::debug_record;
using lumora_base::debug_tuple;

// A visitor over one sum type's alternatives, written once per type below.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

// A plain two-way choice: whatever isn't Asc comes out as Desc, so a third direction would need a
// branch of its own.
void debug_put(std::string& out, SortDir value) { out += value == SortDir::Asc ? "Asc" : "Desc"; }

// The enumerator's numeric value is the index into the names, so the table must list them in the
// order RelDirection declares them, starting at zero: value 1 prints Left. An enumerator added or
// moved there must be added or moved here in the same change, since neither the compiler nor the
// lookup checks the match.
void debug_put(std::string& out, RelDirection value) {
  static constexpr std::string_view kNames[] = {"Right", "Left", "Either"};
  out += kNames[static_cast<std::size_t>(value)];
}

// Works by position like RelDirection above: value 2 prints Lt and value 6 prints StartsWith. The
// three string tests come last, so an operator inserted before them shifts their names too.
void debug_put(std::string& out, CompareOp value) {
  static constexpr std::string_view kNames[] = {"Eq", "Ne", "Lt", "Le", "Gt", "Ge", "StartsWith", "EndsWith", "Contains"};
  out += kNames[static_cast<std::size_t>(value)];
}

void debug_put(std::string& out, ArithOp value) {
  static constexpr std::string_view kNames[] = {"Add", "Sub", "Mul", "Div", "Mod", "Pow"};
  out += kNames[static_cast<std::size_t>(value)];
}

// Gives the text of the kind field in ReturnExpr::Quantifier. The four kinds share that one
// record, so this name is what tells them apart.
void debug_put(std::string& out, QuantifierKind value) {
  static constexpr std::string_view kNames[] = {"All", "Any", "None", "Single"};
  out += kNames[static_cast<std::size_t>(value)];
}

// std::visit picks the lambda for the alternative the literal holds. A new alternative in Literal
// doesn't compile until it gets a lambda here, and the same holds for the other visitors below.
// Null has no field to show and prints its name alone; Param prints the parameter's name, not a
// value bound to it.
void debug_put(std::string& out, const Literal& value) {
  std::visit(Overload{
                 [&](const Literal::Int& v) { debug_tuple(out, "Int", v.value); },
                 [&](const Literal::Float& v) { debug_tuple(out, "Float", v.value); },
                 [&](const Literal::String& v) { debug_tuple(out, "String", v.value); },
                 [&](const Literal::Bool& v) { debug_tuple(out, "Bool", v.value); },
                 [&](const Literal::Null&) { debug_tuple(out, "Null"); },
                 [&](const Literal::Param& v) { debug_tuple(out, "Param", v.name); },
             },
             value.node);
}

// The field names are string literals typed beside the members, here and in the records below, so
// renaming a member leaves the printed name as it was until the literal is changed too.
void debug_put(std::string& out, const PropAccess& value) {
  debug_record(out, "PropAccess", debug_field("var", value.var), debug_field("prop", value.prop));
}

void debug_put(std::string& out, const NodePattern& value) {
  debug_record(out, "NodePattern", debug_field("var", value.var), debug_field("labels", value.labels),
               debug_field("props", value.props), debug_field("has_explicit_props", value.has_explicit_props));
}

void debug_put(std::string& out, const RelPattern& value) {
  debug_record(out, "RelPattern", debug_field("var", value.var), debug_field("rel_types", value.rel_types),
               debug_field("props", value.props), debug_field("direction", value.direction),
               debug_field("hop_range", value.hop_range),
               debug_field("capture_path_segment", value.capture_path_segment),
               debug_field("rel_list_var", value.rel_list_var));
}

void debug_put(std::string& out, const Pattern& value) {
  debug_record(out, "Pattern", debug_field("start", value.start), debug_field("hops", value.hops));
}

// Operands that are expressions themselves come back to this function, so the recursion goes as
// deep as the tree does. ParamValue adds no name of its own: its value is turned into an ordinary
// ReturnExpr and sent through here again, so the text doesn't show that a parameter was involved.
// Its value pointer must not be null.
void debug_put(std::string& out, const ReturnExpr& value) {
  using R = ReturnExpr;
  std::visit(Overload{
                 [&](const R::Var& v) { debug_tuple(out, "Var", v.name); },
                 [&](const R::Prop& v) { debug_tuple(out, "Prop", v.access); },
                 [&](const R::PropOf& v) { debug_tuple(out, "PropOf", v.target, v.prop); },
                 [&](const R::Lit& v) { debug_tuple(out, "Lit", v.value); },
                 [&](const R::Call& v) {
                   debug_record(out, "Call", debug_field("name", v.name), debug_field("args", v.args),
                                debug_field("distinct", v.distinct));
                 },
                 [&](const R::CountStar&) { debug_tuple(out, "CountStar"); },
                 [&](const R::Case& v) {
                   // The printed name else_ keeps the underscore of the member, which can't be
                   // called else because that is a C++ keyword.
                   debug_record(out, "Case", debug_field("test", v.test), debug_field("whens", v.whens),
                                debug_field("else_", v.else_));
                 },
                 [&](const R::Arith& v) { debug_tuple(out, "Arith", v.lhs, v.op, v.rhs); },
                 [&](const R::Neg& v) { debug_tuple(out, "Neg", v.operand); },
                 [&](const R::ListLit& v) { debug_tuple(out, "ListLit", v.items); },
                 [&](const R::Index& v) { debug_tuple(out, "Index", v.base, v.index); },
                 [&](const R::Slice& v) { debug_tuple(out, "Slice", v.base, v.from, v.to); },
                 [&](const R::ListComp& v) {
                   debug_record(out, "ListComp", debug_field("var", v.var), debug_field("source", v.source),
                                debug_field("where_clause", v.where_clause), debug_field("project", v.project));
                 },
                 [&](const R::Quantifier& v) {
                   debug_record(out, "Quantifier", debug_field("kind", v.kind), debug_field("var", v.var),
                                debug_field("source", v.source), debug_field("where_clause", v.where_clause));
                 },
                 [&](const R::MapLit& v) { debug_tuple(out, "MapLit", v.entries); },
                 [&](const R::And& v) { debug_tuple(out, "And", v.lhs, v.rhs); },
                 [&](const R::Or& v) { debug_tuple(out, "Or", v.lhs, v.rhs); },
                 [&](const R::Xor& v) { debug_tuple(out, "Xor", v.lhs, v.rhs); },
                 [&](const R::Not& v) { debug_tuple(out, "Not", v.operand); },
                 [&](const R::Compare& v) { debug_tuple(out, "Compare", v.lhs, v.op, v.rhs); },
                 [&](const R::IsNull& v) { debug_tuple(out, "IsNull", v.operand); },
                 [&](const R::In& v) { debug_tuple(out, "In", v.element, v.list); },
                 [&](const R::HasLabel& v) { debug_tuple(out, "HasLabel", v.var, v.labels); },
                 [&](const R::PatternPredicate& v) { debug_tuple(out, "PatternPredicate", v.pattern); },
                 [&](const R::PatternComprehension& v) {
                   // Close to ListComp, but the last field is called projection here and project
                   // there.
                   debug_record(out, "PatternComprehension", debug_field("path_var", v.path_var),
                                debug_field("pattern", v.pattern), debug_field("where_clause", v.where_clause),
                                debug_field("projection", v.projection));
                 },
                 [&](const R::ExistsPattern& v) {
                   // ReturnExpr calls this form ExistsPattern and Expr calls it Exists; the two
                   // records hold the same two fields, which return_expr_to_expr moves from one to
                   // the other.
                   debug_record(out, "ExistsPattern", debug_field("pattern", v.pattern),
                                debug_field("where_clause", v.where_clause));
                 },
                 [&](const R::ExistsSubquery& v) { debug_tuple(out, "ExistsSubquery", v.statement); },
                 // Shown as the literal it stands for, as plans and messages always showed it.
                 [&](const R::ParamValue& v) { debug_put(out, property_value_to_return_expr("", *v.value)); },
             },
             value.node);
}

// Several variant names are shared with ReturnExpr but hold other fields: HasLabel has one label
// here and a list there. The comparison variants show what convert_compare found: n.age > 3 prints
// as Compare, n.age > m.age as PropCompare and n.age + 1 > 3 as GeneralCompare. IsNull and
// GeneralIsNull are split in the same way, by whether the operand is a plain property.
void debug_put(std::string& out, const Expr& value) {
  std::visit(Overload{
                 [&](const Expr::And& v) { debug_tuple(out, "And", v.lhs, v.rhs); },
                 [&](const Expr::Or& v) { debug_tuple(out, "Or", v.lhs, v.rhs); },
                 [&](const Expr::Not& v) { debug_tuple(out, "Not", v.operand); },
                 [&](const Expr::Compare& v) { debug_tuple(out, "Compare", v.lhs, v.op, v.rhs); },
                 [&](const Expr::PropCompare& v) { debug_tuple(out, "PropCompare", v.lhs, v.op, v.rhs); },
                 [&](const Expr::IsNull& v) { debug_tuple(out, "IsNull", v.prop); },
                 [&](const Expr::HasLabel& v) { debug_tuple(out, "HasLabel", v.var, v.label); },
                 [&](const Expr::VarEq& v) { debug_tuple(out, "VarEq", v.lhs, v.rhs); },
                 [&](const Expr::GeneralCompare& v) { debug_tuple(out, "GeneralCompare", v.lhs, v.op, v.rhs); },
                 [&](const Expr::GeneralIsNull& v) { debug_tuple(out, "GeneralIsNull", v.operand); },
                 [&](const Expr::GeneralBare& v) { debug_tuple(out, "GeneralBare", v.expr); },
                 [&](const Expr::Pattern& v) { debug_tuple(out, "Pattern", v.pattern); },
                 [&](const Expr::Exists& v) {
                   debug_record(out, "Exists", debug_field("pattern", v.pattern),
                                debug_field("where_clause", v.where_clause));
                 },
                 [&](const Expr::ExistsSubquery& v) { debug_tuple(out, "ExistsSubquery", v.statement); },
                 [&](const Expr::EdgeNotInSet& v) {
                   // return_expr_to_expr has no branch that yields this variant, so one that turns
                   // up in a debug text was put into the tree by other code.
                   debug_record(out, "EdgeNotInSet", debug_field("edge_var", v.edge_var),
                                debug_field("edge_set_var", v.edge_set_var));
                 },
             },
             value.node);
}

// Compare and IsNull hold whole expressions here, so n.age > 3 prints with Prop and Lit inside
// Compare, where Expr prints the property access and the literal directly. What fits none of the
// five other variants shows up inside Bare.
void debug_put(std::string& out, const WithExpr& value) {
  std::visit(Overload{
                 [&](const WithExpr::And& v) { debug_tuple(out, "And", v.lhs, v.rhs); },
                 [&](const WithExpr::Or& v) { debug_tuple(out, "Or", v.lhs, v.rhs); },
                 [&](const WithExpr::Not& v) { debug_tuple(out, "Not", v.operand); },
                 [&](const WithExpr::Compare& v) { debug_tuple(out, "Compare", v.lhs, v.op, v.rhs); },
                 [&](const WithExpr::IsNull& v) { debug_tuple(out, "IsNull", v.operand); },
                 [&](const WithExpr::Bare& v) { debug_tuple(out, "Bare", v.expr); },
             },
             value.node);
}

void debug_put(std::string& out, const ReturnItem& value) {
  debug_record(out, "ReturnItem", debug_field("expr", value.expr), debug_field("alias", value.alias));
}

// star is a flag of its own and not an entry in items, so the two have to be read together.
// where_clause prints in the WithExpr form, unlike the one in QueryPart, which is an Expr.
void debug_put(std::string& out, const WithClause& value) {
  debug_record(out, "WithClause", debug_field("items", value.items), debug_field("star", value.star),
               debug_field("distinct", value.distinct), debug_field("where_clause", value.where_clause),
               debug_field("order_by", value.order_by), debug_field("skip", value.skip),
               debug_field("limit", value.limit));
}

void debug_put(std::string& out, const UnwindSource& value) { debug_tuple(out, "UnwindSource", value.expr); }

// with prints inside this record, not as a clause next to it. MergeClause, CallClause and
// QueryPart do the same, while QueryClause::With is a clause by itself.
void debug_put(std::string& out, const UnwindClause& value) {
  debug_record(out, "UnwindClause", debug_field("source", value.source), debug_field("var", value.var),
               debug_field("where_clause", value.where_clause), debug_field("with", value.with));
}

// RemoveItem below uses the names Prop and Labels as well, and its Labels prints the very same
// fields. The text of an item alone therefore doesn't say whether it sets or removes; the
// enclosing Set or Remove does.
void debug_put(std::string& out, const SetItem& value) {
  std::visit(Overload{
                 [&](const SetItem::Prop& v) { debug_tuple(out, "Prop", v.target, v.value); },
                 [&](const SetItem::Labels& v) { debug_tuple(out, "Labels", v.var, v.labels); },
                 [&](const SetItem::MapAssign& v) {
                   debug_record(out, "MapAssign", debug_field("var", v.var), debug_field("value", v.value),
                                debug_field("merge", v.merge));
                 },
             },
             value.node);
}

void debug_put(std::string& out, const RemoveItem& value) {
  std::visit(Overload{
                 [&](const RemoveItem::Prop& v) { debug_tuple(out, "Prop", v.target); },
                 [&](const RemoveItem::Labels& v) { debug_tuple(out, "Labels", v.var, v.labels); },
             },
             value.node);
}

void debug_put(std::string& out, const MergeClause& value) {
  debug_record(out, "MergeClause", debug_field("pattern", value.pattern), debug_field("path_var", value.path_var),
               debug_field("on_create", value.on_create), debug_field("on_match", value.on_match),
               debug_field("with", value.with));
}

// Items carries its filter as the second tuple field, without a field name. Star has no place for
// a filter and prints its name alone.
void debug_put(std::string& out, const CallYield& value) {
  std::visit(Overload{
                 [&](const CallYield::Items& v) { debug_tuple(out, "Items", v.columns, v.where_clause); },
                 [&](const CallYield::Star&) { debug_tuple(out, "Star"); },
             },
             value.node);
}

void debug_put(std::string& out, const CallClause& value) {
  debug_record(out, "CallClause", debug_field("name", value.name), debug_field("args", value.args),
               debug_field("with", value.with), debug_field("yield_items", value.yield_items));
}

void debug_put(std::string& out, const QueryPart& value) {
  debug_record(out, "QueryPart", debug_field("optional", value.optional), debug_field("path_var", value.path_var),
               debug_field("shortest_path", value.shortest_path), debug_field("pattern", value.pattern),
               debug_field("where_clause", value.where_clause), debug_field("with", value.with),
               debug_field("continues_clause", value.continues_clause));
}

// Match, Unwind, Merge, With and Call wrap one struct, whose own form prints inside the variant
// name: QueryPart inside Match, UnwindClause inside Unwind. Set, Delete, Remove and Create hold
// their items or patterns directly.
void debug_put(std::string& out, const QueryClause& value) {
  using Q = QueryClause;
  std::visit(Overload{
                 [&](const Q::Match& v) { debug_tuple(out, "Match", v.part); },
                 [&](const Q::Unwind& v) { debug_tuple(out, "Unwind", v.clause); },
                 [&](const Q::Merge& v) { debug_tuple(out, "Merge", v.clause); },
                 [&](const Q::With& v) { debug_tuple(out, "With", v.clause); },
                 [&](const Q::Set& v) { debug_tuple(out, "Set", v.items); },
                 [&](const Q::Delete& v) {
                   // Detaching is a flag here, while Tail has the two variants Delete and
                   // DetachDelete, so a search through debug texts has to look for both forms.
                   debug_record(out, "Delete", debug_field("items", v.items), debug_field("detach", v.detach));
                 },
                 [&](const Q::Remove& v) { debug_tuple(out, "Remove", v.items); },
                 [&](const Q::Create& v) { debug_tuple(out, "Create", v.patterns); },
                 [&](const Q::Call& v) { debug_tuple(out, "Call", v.clause); },
             },
             value.node);
}

void debug_put(std::string& out, const ReturnTail& value) {
  debug_record(out, "ReturnTail", debug_field("items", value.items), debug_field("distinct", value.distinct));
}

// The five writing variants print returns as an unnamed second field after their items or
// patterns; Return and ReturnStar have none. Delete, Set, Remove and Create are variant names in
// QueryClause too, and there no returns field follows.
void debug_put(std::string& out, const Tail& value) {
  std::visit(Overload{
                 [&](const Tail::Return& v) {
                   debug_record(out, "Return", debug_field("items", v.items), debug_field("distinct", v.distinct));
                 },
                 [&](const Tail::ReturnStar& v) { debug_record(out, "ReturnStar", debug_field("distinct", v.distinct)); },
                 [&](const Tail::Delete& v) { debug_tuple(out, "Delete", v.items, v.returns); },
                 [&](const Tail::DetachDelete& v) { debug_tuple(out, "DetachDelete", v.items, v.returns); },
                 [&](const Tail::Set& v) { debug_tuple(out, "Set", v.items, v.returns); },
                 [&](const Tail::Remove& v) { debug_tuple(out, "Remove", v.items, v.returns); },
                 [&](const Tail::Create& v) { debug_tuple(out, "Create", v.patterns, v.returns); },
             },
             value.node);
}

// Explain and the two ExistsSubquery variants hold a statement, so printing can come back here
// from inside a statement or an expression. Begin, Commit and Rollback have no fields and print
// their names alone.
void debug_put(std::string& out, const Statement& value) {
  using S = Statement;
  std::visit(Overload{
                 [&](const S::Begin&) { debug_tuple(out, "Begin"); },
                 [&](const S::Commit&) { debug_tuple(out, "Commit"); },
                 [&](const S::Rollback&) { debug_tuple(out, "Rollback"); },
                 [&](const S::Create& v) { debug_tuple(out, "Create", v.patterns); },
                 [&](const S::CreateIndex& v) {
                   debug_record(out, "CreateIndex", debug_field("label", v.label), debug_field("prop", v.prop),
                                debug_field("unique", v.unique));
                 },
                 [&](const S::Explain& v) { debug_tuple(out, "Explain", v.inner); },
                 [&](const S::Match& v) {
                   // QueryClause::Match has the same name but prints as a tuple round one
                   // QueryPart. This record is a whole query, with order_by, skip and limit beside
                   // the tail and not inside it.
                   debug_record(out, "Match", debug_field("clauses", v.clauses), debug_field("tail", v.tail),
                                debug_field("order_by", v.order_by), debug_field("skip", v.skip),
                                debug_field("limit", v.limit));
                 },
                 [&](const S::Union& v) {
                   // all is one flag for the whole union, printed once after the parts, so nothing
                   // in the text marks the joint between two parts.
                   debug_record(out, "Union", debug_field("parts", v.parts), debug_field("all", v.all));
                 },
                 [&](const S::StandaloneCall& v) { debug_tuple(out, "StandaloneCall", v.call); },
             },
             value.node);
}

}  // namespace lumora_query::ast
