#include "lumora_query/parse_antlr.h"

#include <optional>
#include <string>

#include "ast/ast_builder.h"
#include "ast/builder_support.h"
#include "lumora_base/white_space.h"
#include "parser/cypher_parse.h"

namespace lumora_query {
namespace {

bool equals_ascii_lower(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// BEGIN, BEGIN TRANSACTION, COMMIT or ROLLBACK, tested word by word.
std::optional<ast::Statement> session_statement(std::string_view text) {
  std::string_view trimmed = lumora_base::trim_white_space(text);
  if (trimmed.ends_with(';')) trimmed = lumora_base::trim_white_space_end(trimmed.substr(0, trimmed.size() - 1));
  const auto words = lumora_base::split_white_space(trimmed);
  if (words.size() == 1) {
    if (equals_ascii_lower(words[0], "begin")) return ast::Statement::Begin{};
    if (equals_ascii_lower(words[0], "commit")) return ast::Statement::Commit{};
    if (equals_ascii_lower(words[0], "rollback")) return ast::Statement::Rollback{};
  }
  if (words.size() == 2 && equals_ascii_lower(words[0], "begin") && equals_ascii_lower(words[1], "transaction")) {
    return ast::Statement::Begin{};
  }
  return std::nullopt;
}

}  // namespace

std::expected<ast::Statement, QueryError> parse_antlr(std::string_view text) {
  if (auto session = session_statement(text)) return std::move(*session);
  const ParsedStatement parsed = parse_cypher(text);
  if (!parsed.ok()) {
    if (parsed.errors().empty()) throw InternalError("a parse without a tree always reports an error");
    return std::unexpected(QueryError::syntax(parsed.errors().front().text()));
  }
  CypherParser::ScriptContext* script = parser::script_of(parsed);
  ast::AstBuilder builder;
  return builder.build_query(ast::need(script->query(), "script always has a query"));
}

}  // namespace lumora_query
