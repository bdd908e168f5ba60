#include "parser/cypher_parse.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "lumora_query/internal_error.h"
#include "parser/collect_errors.h"
#include "parser/nesting_depth.h"
#include "parser/statement_error_strategy.h"
#include "parser/statement_input.h"
#include "parser/statement_lexer.h"

namespace lumora_query {
namespace {

// Guards the grammar's shared decision and prediction-context caches: held
// while parsing, and while a parser and lexer are released (they drop
// references into the shared prediction-context graph). Never held while a
// ParseState is destroyed on the same thread: parse_cypher's lock is declared
// after its result and so is unlocked first.
std::mutex& parse_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

parser::ParseState::~ParseState() {
  script = nullptr;
  if (parser || lexer) {
    std::lock_guard lock(parse_mutex());
    parser.reset();  // owns the tree
    tokens.reset();
    lexer.reset();
  }
}

ParsedStatement::ParsedStatement(std::unique_ptr<parser::ParseState> state) : state_(std::move(state)) {}
ParsedStatement::ParsedStatement(ParsedStatement&&) noexcept = default;
ParsedStatement& ParsedStatement::operator=(ParsedStatement&&) noexcept = default;
ParsedStatement::~ParsedStatement() = default;

const std::vector<SyntaxError>& ParsedStatement::errors() const { return state_->errors; }

bool ParsedStatement::has_tree() const { return state_->script != nullptr; }

ParsedStatement parse_cypher(std::string_view text) {
  ParsedStatement result(std::make_unique<parser::ParseState>());
  parser::ParseState& state = *result.state_;
  auto decoded = decode_statement_text(text);
  if (!decoded) {
    state.errors.push_back(std::move(decoded.error()));
    return result;
  }
  auto input = std::make_unique<StatementCharStream>(std::move(*decoded));

  std::lock_guard lock(parse_mutex());
  if (auto too_deep = check_nesting_depth(*input)) {
    state.errors.push_back(std::move(*too_deep));
    return result;
  }
  state.input = std::move(input);
  state.lexer_listener = std::make_unique<CollectErrors>(state.errors);
  state.parser_listener = std::make_unique<CollectErrors>(state.errors);

  state.lexer = std::make_unique<StatementLexer>(state.input.get());
  state.lexer->removeErrorListeners();
  state.lexer->addErrorListener(state.lexer_listener.get());
  state.tokens = std::make_unique<antlr4::CommonTokenStream>(state.lexer.get());
  state.parser = std::make_unique<CypherParser>(state.tokens.get());
  state.parser->removeErrorListeners();
  state.parser->addErrorListener(state.parser_listener.get());
  state.parser->setErrorHandler(std::make_shared<StatementErrorStrategy>());

  try {
    state.script = state.parser->script();
  } catch (const antlr4::RecognitionException& e) {
    // The default strategy recovers from every error inside the rules, so this
    // does not happen; should it, the statement is still only a syntax error.
    antlr4::Token* token = e.getOffendingToken();
    state.errors.push_back(SyntaxError{token ? token->getLine() : 0, token ? token->getCharPositionInLine() : 0,
                                       fmt::format("unrecovered syntax error: {}", e.what())});
  } catch (const antlr4::RuntimeException& e) {
    throw InternalError(fmt::format("query parser failed: {}", e.what()));
  }
  return result;
}

}  // namespace lumora_query
