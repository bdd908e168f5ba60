#include "cypher_parse.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "internal_error.h"
#include "nesting_depth.h"
#include "statement_error_strategy.h"
#include "statement_input.h"
#include "statement_lexer.h"

namespace lumora_query {
namespace {

// Guards the grammar's shared decision and prediction-context caches: held
// while parsing, and while a parser and lexer are released (they drop
// references into the shared prediction-context graph). Never held while
// ParsedStatement::release() runs on the same thread: parse_cypher's lock is
// declared after its result and so is unlocked first.
std::mutex& parse_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ParsedStatement::ParsedStatement() : errors_(std::make_unique<std::vector<SyntaxError>>()) {}

ParsedStatement::ParsedStatement(ParsedStatement&&) noexcept = default;

ParsedStatement& ParsedStatement::operator=(ParsedStatement&& other) noexcept {
  if (this != &other) {
    release();
    errors_ = std::move(other.errors_);
    input_ = std::move(other.input_);
    lexer_ = std::move(other.lexer_);
    tokens_ = std::move(other.tokens_);
    parser_ = std::move(other.parser_);
    lexer_listener_ = std::move(other.lexer_listener_);
    parser_listener_ = std::move(other.parser_listener_);
    script_ = std::exchange(other.script_, nullptr);
  }
  return *this;
}

ParsedStatement::~ParsedStatement() { release(); }

void ParsedStatement::release() noexcept {
  script_ = nullptr;
  if (parser_ || lexer_) {
    std::lock_guard lock(parse_mutex());
    parser_.reset();  // owns the tree
    tokens_.reset();
    lexer_.reset();
  }
  input_.reset();
  parser_listener_.reset();
  lexer_listener_.reset();
}

ParsedStatement parse_cypher(std::string_view text) {
  ParsedStatement result;
  auto decoded = decode_statement_text(text);
  if (!decoded) {
    result.errors_->push_back(std::move(decoded.error()));
    return result;
  }
  auto input = std::make_unique<StatementCharStream>(std::move(*decoded));

  std::lock_guard lock(parse_mutex());
  if (auto too_deep = check_nesting_depth(*input)) {
    result.errors_->push_back(std::move(*too_deep));
    return result;
  }
  result.input_ = std::move(input);
  result.lexer_listener_ = std::make_unique<CollectErrors>(*result.errors_);
  result.parser_listener_ = std::make_unique<CollectErrors>(*result.errors_);

  result.lexer_ = std::make_unique<StatementLexer>(result.input_.get());
  result.lexer_->removeErrorListeners();
  result.lexer_->addErrorListener(result.lexer_listener_.get());
  result.tokens_ = std::make_unique<antlr4::CommonTokenStream>(result.lexer_.get());
  result.parser_ = std::make_unique<CypherParser>(result.tokens_.get());
  result.parser_->removeErrorListeners();
  result.parser_->addErrorListener(result.parser_listener_.get());
  result.parser_->setErrorHandler(std::make_shared<StatementErrorStrategy>());

  try {
    result.script_ = result.parser_->script();
  } catch (const antlr4::RecognitionException& e) {
    // The default strategy recovers from every error inside the rules, so this
    // does not happen; should it, the statement is still only a syntax error.
    antlr4::Token* token = e.getOffendingToken();
    result.errors_->push_back(SyntaxError{token ? token->getLine() : 0, token ? token->getCharPositionInLine() : 0,
                                          fmt::format("unrecovered syntax error: {}", e.what())});
  } catch (const antlr4::RuntimeException& e) {
    throw InternalError(fmt::format("query parser failed: {}", e.what()));
  }
  return result;
}

}  // namespace lumora_query
