#pragma once

// Helpers shared by the grammar tests: lexing a text on its own, and compact
// renderings of tokens and parse-tree children for table-driven checks.

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "parser/generated/CypherLexer.h"
#include "parser/generated/CypherParser.h"
#include "parser/cypher_parse.h"
#include "parser/statement_input.h"
#include "parser/statement_lexer.h"
#include "parser/collect_errors.h"

namespace lumora_query::testing {

struct LexedToken {
  std::string name;  // symbolic name, "EOF" for the end of input
  std::string text;
  std::size_t channel = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

struct Lexed {
  std::vector<LexedToken> tokens;  // every channel, end of input included
  std::vector<SyntaxError> errors;
};

inline Lexed lex(std::string_view text) {
  Lexed out;
  auto decoded = decode_statement_text(text);
  if (!decoded) {
    out.errors.push_back(decoded.error());
    return out;
  }
  StatementCharStream input(std::move(*decoded));
  StatementLexer lexer(&input);
  CollectErrors collect(out.errors);
  lexer.removeErrorListeners();
  lexer.addErrorListener(&collect);
  for (;;) {
    auto token = lexer.nextToken();
    const bool eof = token->getType() == antlr4::Token::EOF;
    out.tokens.push_back(LexedToken{
        eof ? "EOF" : lexer.getVocabulary().getSymbolicName(token->getType()),
        eof ? "" : token->getText(), token->getChannel(), token->getLine(), token->getCharPositionInLine()});
    if (eof) break;
  }
  return out;
}

// "NAME(text)" for each token before the end of input, space-separated.
inline std::string render(const Lexed& lexed) {
  std::string out;
  for (const auto& t : lexed.tokens) {
    if (t.name == "EOF") break;
    if (!out.empty()) out += ' ';
    out += t.name + "(" + t.text + ")";
  }
  return out;
}

// The parser's rule names (a table shared by every parser of the process).
inline const std::vector<std::string>& rule_names() {
  static const std::vector<std::string>& names = parser::parser_of(parse_cypher("RETURN 1"))->getRuleNames();
  return names;
}

// The direct children of a context: rule names for contexts, texts for tokens.
inline std::string children_outline(antlr4::ParserRuleContext* ctx) {
  std::string out;
  for (auto* child : ctx->children) {
    if (!out.empty()) out += ' ';
    if (auto* rule = dynamic_cast<antlr4::ParserRuleContext*>(child)) {
      out += rule_names()[rule->getRuleIndex()];
    } else {
      out += child->getText();
    }
  }
  return out;
}

// Every context of type Ctx in the tree under `root`, in preorder.
template <class Ctx>
std::vector<Ctx*> all_of(antlr4::tree::ParseTree* root) {
  std::vector<Ctx*> out;
  std::vector<antlr4::tree::ParseTree*> stack{root};
  while (!stack.empty()) {
    auto* node = stack.back();
    stack.pop_back();
    if (auto* ctx = dynamic_cast<Ctx*>(node)) out.push_back(ctx);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// The first context of type Ctx under `root` in preorder, or null.
template <class Ctx>
Ctx* first_of(antlr4::tree::ParseTree* root) {
  auto found = all_of<Ctx>(root);
  return found.empty() ? nullptr : found.front();
}

// The whole tree in one line: each rule context as "(ruleIndex children...)",
// each token as "type:tokenIndex", an error node marked with '!'. Two parses
// of one text have equal signatures exactly when they built the same tree.
inline std::string tree_signature(antlr4::tree::ParseTree* root) {
  if (root == nullptr) return "<no tree>";
  if (auto* rule = dynamic_cast<antlr4::ParserRuleContext*>(root)) {
    std::string out = fmt::format("({}", rule->getRuleIndex());
    for (auto* child : rule->children) fmt::format_to(std::back_inserter(out), " {}", tree_signature(child));
    out.push_back(')');
    return out;
  }
  const antlr4::Token* token = dynamic_cast<antlr4::tree::TerminalNode*>(root)->getSymbol();
  const bool error = dynamic_cast<antlr4::tree::ErrorNode*>(root) != nullptr;
  return fmt::format("{}{}:{}", error ? "!" : "", token->getType(), token->getTokenIndex());
}

inline std::vector<std::string> error_texts(const ParsedStatement& parsed) {
  std::vector<std::string> out;
  for (const auto& e : parsed.errors()) out.push_back(e.text());
  return out;
}

// Empty when parse_cypher gives `text` the same tree and the same errors as
// the second stage alone; else what differs.
inline std::string differs_from_second_stage(std::string_view text) {
  const ParsedStatement both = parse_cypher(text);
  const ParsedStatement reference = parser::parse_statement(text, parser::ParseStages::second_only);
  const std::string tree = tree_signature(parser::script_of(both));
  const std::string expected = tree_signature(parser::script_of(reference));
  return fmt::format("{}{}", error_texts(both) == error_texts(reference) ? "" : "errors differ; ",
                     tree == expected ? "" : fmt::format("trees differ:\n  two stages: {}\n  reference:  {}", tree, expected));
}

}  // namespace lumora_query::testing
