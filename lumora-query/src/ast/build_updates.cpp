// Updating clauses: CREATE, MERGE, SET, REMOVE, DELETE.

#include "ast/ast_builder.h"
#include "ast/builder_support.h"

namespace lumora_query::ast {

// Builds the clauses that change data. build_updating_statement_as_clause finds which of the five
// kinds is present and wraps the result as a QueryClause, while the builders for CREATE, SET,
// REMOVE and DELETE return bare lists or parts so that a query's tail can be made from them too.
// MERGE reuses build_set for its actions, and both CREATE and MERGE get their patterns from
// build_pattern_elem. Forms the grammar accepts but the AST doesn't support are turned into syntax
// errors along the way.
Built<std::vector<Pattern>> AstBuilder::build_create(P::CreateStContext* create) {
  P::PatternContext* pattern = need(create->pattern(), "createSt always has a pattern");
  // One entry for each comma-separated part, in written order. Parts that share a variable aren't
  // joined here: CREATE (a)-[:R]->(b), (b)-[:S]->(c) gives two patterns.
  std::vector<Pattern> patterns;
  for (P::PatternPartContext* part : pattern->patternPart()) {
    if (part->ASSIGN() != nullptr) {
      return std::unexpected(QueryError::syntax("named-path capture (`p = ...`) isn't supported on CREATE"));
    }
    if (part->shortestPathWrapper() != nullptr) {
      return std::unexpected(QueryError::syntax("shortestPath() isn't valid in CREATE"));
    }
    AST_TRY(built, build_pattern_elem(
                       need(part->patternElem(), "patternPart always has a patternElem when shortestPathWrapper is absent")));
    patterns.push_back(std::move(built));
  }
  return patterns;
}

Built<MergeClause> AstBuilder::build_merge(P::MergeStContext* merge) {
  P::PatternPartContext* part = need(merge->patternPart(), "mergeSt always has a patternPart");
  MergeClause out;
  if (part->ASSIGN() != nullptr) {
    // Unlike CREATE, MERGE can name its path: p = (a)-[:R]->(b) stores p here.
    out.path_var = symbol_text(need(part->symbol(), "patternPart with ASSIGN always has a symbol"));
  }
  if (part->shortestPathWrapper() != nullptr) {
    return std::unexpected(QueryError::syntax("shortestPath() isn't valid in MERGE"));
  }
  AST_TRY(pattern, build_pattern_elem(
                       need(part->patternElem(), "patternPart always has a patternElem when shortestPathWrapper is absent")));
  // Looks at the one pattern as a span of length 1, without copying it. It runs before the hop
  // check, so an oversized chain gets the size error.
  AST_TRY_VOID(check_pattern_size(std::span<const Pattern>(&pattern, 1), part));
  if (pattern.hops.size() > 1) {
    return std::unexpected(QueryError::syntax(
        "MERGE with more than one relationship hop isn't supported yet \u2014 split it into a MATCH for the "
        "already-known part and a MERGE for one new hop"));
  }
  out.pattern = std::move(pattern);
  for (P::MergeActionContext* action : merge->mergeAction()) {
    AST_TRY(items, build_set(need(action->setSt(), "mergeAction always has a setSt")));
    const bool on_match = action->MATCH() != nullptr;
    std::vector<SetItem>& target = on_match ? out.on_match : out.on_create;
    // An empty list stands for an action not seen yet, which relies on a SET having at least one
    // item. The two kinds are tracked apart, so one ON MATCH and one ON CREATE may come in either
    // order.
    if (!target.empty()) {
      return std::unexpected(QueryError::syntax(on_match ? "MERGE can have at most one ON MATCH SET clause"
                                                         : "MERGE can have at most one ON CREATE SET clause"));
    }
    target = std::move(items);
  }
  return out;
}

// Sorts the forms of a SET item: n.a = 1 gives Prop, n = {a: 1} gives MapAssign with false, n +=
// {a: 1} gives MapAssign with true, and n:X:Y gives Labels with X and Y.
Built<SetItem> AstBuilder::build_set_item(P::SetItemContext* item) {
  if (P::PropertyExpressionContext* property = item->propertyExpression()) {
    P::ExpressionContext* value_context = need(item->expression(), "setItem's propertyExpression form always has an expression");
    AST_TRY(target, build_property_expression(property));
    // A property expression can turn out to be a bare variable. It then means the same as the
    // symbol form with a plain =, hence the false.
    if (auto* var = target.as<ReturnExpr::Var>()) {
      AST_TRY(value, build_expression(value_context));
      return SetItem::MapAssign{std::move(var->name), std::move(value), false};
    }
    auto* prop = target.as<ReturnExpr::Prop>();
    // Tested before the value is built, so an unsupported target is reported ahead of an error
    // within the value.
    if (prop == nullptr) {
      return std::unexpected(
          QueryError::syntax("expected a property access (x.prop) or variable on the left of SET's `=`"));
    }
    AST_TRY(value, build_expression(value_context));
    return SetItem::Prop{std::move(prop->access), std::move(value)};
  }
  std::string var = symbol_text(need(item->symbol(), "setItem always has a propertyExpression or symbol"));
  // Handled before the expression is asked for, since the label form has none.
  if (P::NodeLabelsContext* labels = item->nodeLabels()) {
    SetItem::Labels out{std::move(var), {}};
    for (P::NameContext* name : labels->name()) out.labels.push_back(name_text(name));
    return out;
  }
  AST_TRY(value, build_expression(need(item->expression(), "setItem's symbol-assign form always has an expression")));
  return SetItem::MapAssign{std::move(var), std::move(value), item->ADD_ASSIGN() != nullptr};
}

Built<std::vector<SetItem>> AstBuilder::build_set(P::SetStContext* set) {
  std::vector<SetItem> items;
  for (P::SetItemContext* item : set->setItem()) {
    AST_TRY(built, build_set_item(item));
    items.push_back(std::move(built));
  }
  return items;
}

// Gives Prop for n.a and Labels for n:X:Y. A bare variable is refused here, though build_set_item
// accepts one as a map assignment.
Built<RemoveItem> AstBuilder::build_remove_item(P::RemoveItemContext* item) {
  if (P::PropertyExpressionContext* property = item->propertyExpression()) {
    AST_TRY(target, build_property_expression(property));
    auto* prop = target.as<ReturnExpr::Prop>();
    if (prop == nullptr) return std::unexpected(QueryError::syntax("expected a property access (x.prop)"));
    return RemoveItem::Prop{std::move(prop->access)};
  }
  std::string var = symbol_text(need(item->symbol(), "removeItem always has a symbol+nodeLabels or a propertyExpression"));
  P::NodeLabelsContext* labels = need(item->nodeLabels(), "removeItem's symbol form always has nodeLabels");
  RemoveItem::Labels out{std::move(var), {}};
  for (P::NameContext* name : labels->name()) out.labels.push_back(name_text(name));
  return out;
}

Built<std::vector<RemoveItem>> AstBuilder::build_remove(P::RemoveStContext* remove) {
  std::vector<RemoveItem> items;
  for (P::RemoveItemContext* item : remove->removeItem()) {
    AST_TRY(built, build_remove_item(item));
    items.push_back(std::move(built));
  }
  return items;
}

// The targets are full expressions, not just variables, and one DETACH covers the entire list:
// DETACH DELETE a, b gives two items and a single true flag.
Built<ParsedDelete> AstBuilder::build_delete(P::DeleteStContext* del) {
  AST_TRY(items, build_expression_chain(need(del->expressionChain(), "deleteSt always has an expressionChain")));
  return ParsedDelete{std::move(items), del->DETACH() != nullptr};
}

// Takes MERGE as well, which build_mutating_tail doesn't. build_single_part_q calls it for each
// updating statement before the last and for a last MERGE; build_multi_part_q calls it for those
// ahead of the closing part.
Built<QueryClause> AstBuilder::build_updating_statement_as_clause(P::UpdatingStatementContext* updating) {
  if (P::CreateStContext* create = updating->createSt()) {
    AST_TRY(patterns, build_create(create));
    return QueryClause::Create{std::move(patterns)};
  }
  if (P::MergeStContext* merge = updating->mergeSt()) {
    AST_TRY(clause, build_merge(merge));
    return QueryClause::Merge{std::move(clause)};
  }
  if (P::DeleteStContext* del = updating->deleteSt()) {
    AST_TRY(parsed, build_delete(del));
    return QueryClause::Delete{std::move(parsed.items), parsed.detach};
  }
  if (P::SetStContext* set = updating->setSt()) {
    AST_TRY(items, build_set(set));
    return QueryClause::Set{std::move(items)};
  }
  if (P::RemoveStContext* remove = updating->removeSt()) {
    AST_TRY(items, build_remove(remove));
    return QueryClause::Remove{std::move(items)};
  }
  broken("updatingStatement always has one of its 5 alternatives");
}

}  // namespace lumora_query::ast
