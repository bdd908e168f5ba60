#include "lumora_query/parse_antlr.h"

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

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
  // Most texts are queries: their first letters already tell, without splitting the text into words.
  const auto starts_with = [&](std::string_view word) {
    return trimmed.size() >= word.size() && equals_ascii_lower(trimmed.substr(0, word.size()), word);
  };
  if (!starts_with("begin") && !starts_with("commit") && !starts_with("rollback")) return std::nullopt;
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

// The trees of the texts parsed last. Applications send the same few texts
// again and again with other parameters, and the grammar runs under one
// process-wide lock: a text seen recently is copied from here instead.
// Only trees are kept; a text that fails is parsed again for its error.
class StatementCache {
 public:
  using Tree = std::shared_ptr<const ast::Statement>;

  // Longer texts are rare, and usually generated once.
  static constexpr std::size_t kLongestText = 16 * 1024;

  Tree find(std::string_view text) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(text);
    if (found == index_.end()) return nullptr;
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->second;
  }

  void add(std::string_view text, Tree tree) {
    std::lock_guard lock(mutex_);
    if (index_.contains(text)) return;  // another thread parsed it meanwhile
    recent_.emplace_front(std::string(text), std::move(tree));
    index_.emplace(recent_.front().first, recent_.begin());
    if (recent_.size() > kEntries) {
      index_.erase(recent_.back().first);
      recent_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kEntries = 512;

  std::mutex mutex_;
  std::list<std::pair<std::string, Tree>> recent_;  // most recently used first
  // Keys view the texts in recent_, whose nodes never move.
  std::unordered_map<std::string_view, std::list<std::pair<std::string, Tree>>::iterator> index_;
};

StatementCache& statement_cache() {
  static StatementCache cache;
  return cache;
}

std::expected<ast::Statement, QueryError> parse_uncached(std::string_view text) {
  const ParsedStatement parsed = parse_cypher(text);
  if (!parsed.ok()) {
    if (parsed.errors().empty()) throw InternalError("a parse without a tree always reports an error");
    return std::unexpected(QueryError::syntax(parsed.errors().front().text()));
  }
  CypherParser::ScriptContext* script = parser::script_of(parsed);
  ast::AstBuilder builder;
  return builder.build_query(ast::need(script->query(), "script always has a query"));
}

}  // namespace

std::expected<ast::Statement, QueryError> parse_antlr(std::string_view text) {
  if (auto session = session_statement(text)) return std::move(*session);
  const bool cacheable = text.size() <= StatementCache::kLongestText;
  if (cacheable) {
    if (const StatementCache::Tree tree = statement_cache().find(text)) return *tree;  // the caller's own copy
  }
  auto statement = parse_uncached(text);
  if (statement && cacheable) statement_cache().add(text, std::make_shared<const ast::Statement>(*statement));
  return statement;
}

}  // namespace lumora_query
