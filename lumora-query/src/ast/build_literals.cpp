// Literals, parameters and the name texts every builder uses.

#include "ast/ast_builder.h"
#include "ast/builder_support.h"
#include "ast/parse_helpers.h"

namespace lumora_query::ast {

// Turns the literal, parameter and name nodes of the parse tree into AST values. build_literal
// picks the alternative that is present and hands it to the matching builder; list and map
// literals go back through build_expression for their elements, so nested literals recurse.
// Reading a number, undoing string escapes or building an element can fail, and the error is then
// returned through Built in place of a value. Names go through symbol_text, so the AST holds an
// escaped symbol without its backquotes.
std::string symbol_text(CypherParser::SymbolContext* symbol) {
  if (antlr4::tree::TerminalNode* escaped = symbol->ESC_LITERAL()) {
    // A four-character token holding ab between its backquotes gives substr(1, 2), which is ab.
    const std::string text = escaped->getText();
    return text.substr(1, text.size() - 2);  // without the backquotes
  }
  return symbol->getText();
}

std::string name_text(CypherParser::NameContext* name) {
  if (CypherParser::SymbolContext* symbol = name->symbol()) return symbol_text(symbol);
  return name->getText();  // a reserved word, as written
}

// Joins the symbols with dots after each has lost its own backquotes, so an escaped a followed by
// b gives a.b.
std::string invocation_name_text(CypherParser::InvocationNameContext* name) {
  std::string out;
  for (CypherParser::SymbolContext* symbol : name->symbol()) {
    if (!out.empty()) out += '.';
    out += symbol_text(symbol);
  }
  return out;
}

Built<Literal> AstBuilder::build_num_lit(P::NumLitContext* num) {
  return parse_num_lit_text(need(num->DIGIT(), "numLit context always has a DIGIT token")->getText());
}

namespace {

Built<Literal> quoted_literal(antlr4::tree::TerminalNode* token) {
  // Held in a named local because the view passed to unescape_string points into it. The quotes go
  // before the escapes are undone: a token of 6 characters leaves the 4 from substr(1, 4).
  const std::string text = token->getText();
  AST_TRY(value, unescape_string(std::string_view(text).substr(1, text.size() - 2)));
  return Literal{Literal::String{std::move(value)}};
}

}  // namespace

Built<Literal> AstBuilder::build_string_lit(P::StringLitContext* str) {
  return quoted_literal(need(str->STRING_LITERAL(), "stringLit context always has a STRING_LITERAL token"));
}

Built<Literal> AstBuilder::build_char_lit(P::CharLitContext* chr) {
  return quoted_literal(need(chr->CHAR_LITERAL(), "charLit context always has a CHAR_LITERAL token"));
}

Literal AstBuilder::build_bool_lit(P::BoolLitContext* boolean) { return Literal::Bool{boolean->TRUE() != nullptr}; }

Built<ReturnExpr> AstBuilder::build_literal(P::LiteralContext* literal) {
  // The number, string and char builders return Built<Literal>; this wraps a value as an
  // expression and passes an error on unchanged.
  const auto lit = [](Built<Literal> value) -> Built<ReturnExpr> {
    if (!value) return std::unexpected(std::move(value.error()));
    return ReturnExpr::Lit{std::move(*value)};
  };
  if (literal->NULL_W()) return ReturnExpr::Lit{Literal::Null{}};
  if (auto* b = literal->boolLit()) return ReturnExpr::Lit{build_bool_lit(b)};
  if (auto* n = literal->numLit()) return lit(build_num_lit(n));
  if (auto* s = literal->stringLit()) return lit(build_string_lit(s));
  if (auto* c = literal->charLit()) return lit(build_char_lit(c));
  if (auto* l = literal->listLit()) return build_list_lit(l);
  if (auto* m = literal->mapLit()) return build_map_lit(m);
  broken("literal always has one of its 7 alternatives");
}

Built<std::vector<ReturnExpr>> AstBuilder::build_expression_chain(P::ExpressionChainContext* chain) {
  std::vector<ReturnExpr> items;
  // A null chain counts as no items, which is how build_list_lit gets an empty list for [].
  if (chain == nullptr) return items;
  for (P::ExpressionContext* expr : chain->expression()) {
    AST_TRY(item, build_expression(expr));
    items.push_back(std::move(item));
  }
  return items;
}

Built<ReturnExpr> AstBuilder::build_list_lit(P::ListLitContext* list) {
  AST_TRY(items, build_expression_chain(list->expressionChain()));
  return ReturnExpr::ListLit{std::move(items)};
}

Built<ReturnExpr> AstBuilder::build_map_lit(P::MapLitContext* map) {
  PropertyList entries;
  for (P::MapPairContext* pair : map->mapPair()) {
    P::NameContext* key = need(pair->name(), "mapPair always has a name");
    AST_TRY(value, build_expression(need(pair->expression(), "mapPair always has an expression")));
    // Entries are appended in written order, and a repeated key is kept: {a: 1, a: 2} gives two
    // entries.
    entries.emplace_back(name_text(key), std::move(value));
  }
  return ReturnExpr::MapLit{std::move(entries)};
}

ReturnExpr AstBuilder::build_parameter(P::ParameterContext* parameter) {
  if (P::SymbolContext* symbol = parameter->symbol()) return ReturnExpr::Lit{Literal::Param{symbol_text(symbol)}};
  if (P::NumLitContext* num = parameter->numLit()) {
    // The digits stay text and become the parameter's name, so $1 is named "1" and no number is
    // parsed.
    return ReturnExpr::Lit{Literal::Param{need(num->DIGIT(), "numLit context always has a DIGIT token")->getText()}};
  }
  broken("internal error: entered unreachable code: parameter always has a symbol or numLit");
}

}  // namespace lumora_query::ast
