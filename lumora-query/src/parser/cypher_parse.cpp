#include "parser/cypher_parse.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "lumora_query/internal_error.h"
#include "parser/collect_errors.h"
#include "parser/nesting_depth.h"
#include "parser/parse_lock.h"
#include "parser/statement_error_strategy.h"
#include "parser/statement_input.h"
#include "parser/statement_lexer.h"
#include "parser/statement_simulator.h"

namespace lumora_query {

// parse_lock() is held while parsing, and while a parser and lexer are
// released (they drop references into the shared prediction-context graph).
// It is never held while a ParseState is destroyed on the same thread:
// parse_statement's lock is declared after its result and so is unlocked
// first.
parser::ParseState::~ParseState() {
  script = nullptr;
  if (parser || lexer) {
    std::lock_guard lock(parse_lock());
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

namespace {

// A lexer, token stream and parser over `state.input` (read from its start),
// with state.lexer_listener and state.parser_listener as their only listeners.
// Returns the parser's simulator.
StatementSimulator& build_recognizers(parser::ParseState& state) {
  state.input->seek(0);
  state.lexer = std::make_unique<StatementLexer>(state.input.get());
  state.lexer->removeErrorListeners();
  state.lexer->addErrorListener(state.lexer_listener.get());
  state.tokens = std::make_unique<antlr4::CommonTokenStream>(state.lexer.get());
  state.parser = std::make_unique<CypherParser>(state.tokens.get());
  state.parser->removeErrorListeners();
  if (state.parser_listener) state.parser->addErrorListener(state.parser_listener.get());
  return StatementSimulator::install(*state.parser, &parse_lock());
}

void drop_recognizers(parser::ParseState& state) {
  state.script = nullptr;
  state.parser.reset();
  state.tokens.reset();
  state.lexer.reset();
  state.lexer_listener.reset();
  state.parser_listener.reset();
}

// First stage, on recognizers built over a lexer whose errors go to
// `lexer_errors`: SLL prediction, which caches every decision, giving up at the
// first syntax error. Where SLL succeeds, full prediction builds the same tree
// with no parser error, so the result is final: the tree and the lexer's
// errors (which do not stop it). Reports nothing to the collector otherwise.
// Returns whether the tree was built; otherwise `conflicts` holds what the
// second stage needs to know of the decisions where SLL met a conflict.
bool parse_fast(parser::ParseState& state, StatementSimulator& simulator, std::vector<SyntaxError>& lexer_errors,
                FirstStageConflicts& conflicts) {
  state.parser->setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  simulator.setPredictionMode(antlr4::atn::PredictionMode::SLL);
  simulator.record_conflicts(&conflicts);
  try {
    state.script = state.parser->script();
  } catch (const antlr4::ParseCancellationException&) {
    state.script = nullptr;
  }
  simulator.record_conflicts(nullptr);
  if (state.script == nullptr || state.parser->getNumberOfSyntaxErrors() != 0) {
    conflicts.classify(state.tokens->index());  // while the contexts it refers to live
    return false;
  }
  state.lexer->removeErrorListeners();  // the listener refers to the caller's list
  state.lexer_listener.reset();
  state.errors = std::move(lexer_errors);
  return true;
}

// Second stage: full-context prediction with the default error strategy, for
// every statement the first stage could not parse: the messages and the
// recovered tree users see. Lexes again, so that lexer and parser errors are
// interleaved in the order detected. With `conflicts` (what the first stage
// learnt), full-context prediction is bounded by `budget`.
void parse_full(parser::ParseState& state, std::size_t code_points, const FirstStageConflicts* conflicts,
                const FullContextBudget& budget) {
  state.lexer_listener = std::make_unique<CollectErrors>(state.errors, kMaxSyntaxErrors);
  auto parser_listener = std::make_unique<CollectErrors>(state.errors, kMaxSyntaxErrors, true);
  const CollectErrors& stopper = *parser_listener;
  state.parser_listener = std::move(parser_listener);
  StatementSimulator& simulator = build_recognizers(state);
  if (conflicts != nullptr) simulator.bound_full_context(budget, code_points, conflicts);
  state.parser->setErrorHandler(std::make_shared<StatementErrorStrategy>());
  try {
    state.script = state.parser->script();
  } catch (const antlr4::ParseCancellationException&) {
    // Enough errors: the tree is the part recovered so far.
    state.script = dynamic_cast<CypherParser::ScriptContext*>(stopper.stopped_root());
    if (state.script == nullptr) throw InternalError("a stopped parse has no script context");
  } catch (const antlr4::RecognitionException& e) {
    // The default strategy recovers from every error inside the rules, so this
    // does not happen; should it, the statement is still only a syntax error.
    antlr4::Token* token = e.getOffendingToken();
    state.errors.push_back(SyntaxError{token ? token->getLine() : 0, token ? token->getCharPositionInLine() : 0,
                                       fmt::format("unrecovered syntax error: {}", e.what())});
  }
}

}  // namespace

}  // namespace lumora_query

namespace lumora_query::parser {

ParsedStatement parse_statement(std::string_view text, ParseStages stages) {
  auto owned = std::make_unique<ParseState>();
  ParseState& state = *owned;
  ParsedStatement result = ParseState::wrap(std::move(owned));
  auto decoded = decode_statement_text(text);
  if (!decoded) {
    state.errors.push_back(std::move(decoded.error()));
    return result;
  }
  auto input = std::make_unique<StatementCharStream>(std::move(*decoded));

  const std::u32string_view code_points = input->code_points();  // owned by state.input from here on
  state.input = std::move(input);

  std::lock_guard lock(parse_lock());
  try {
    // The first stage's recognizers; the nesting guard reads its tokens from
    // them, so a deep statement is lexed once for both.
    std::vector<SyntaxError> lexer_errors;
    state.lexer_listener = std::make_unique<CollectErrors>(lexer_errors, kMaxSyntaxErrors);
    StatementSimulator& simulator = build_recognizers(state);
    if (auto too_deep = check_nesting_depth(code_points, *state.tokens)) {
      drop_recognizers(state);
      state.errors.push_back(std::move(*too_deep));
      return result;
    }
    FirstStageConflicts conflicts;
    if (stages != ParseStages::second_only && parse_fast(state, simulator, lexer_errors, conflicts)) return result;
    drop_recognizers(state);
    if (stages != ParseStages::first_only) {
      parse_full(state, code_points.size(), stages == ParseStages::both ? &conflicts : nullptr, FullContextBudget{});
    }
  } catch (const antlr4::RuntimeException& e) {
    throw InternalError(fmt::format("query parser failed: {}", e.what()));
  }
  return result;
}

}  // namespace lumora_query::parser

namespace lumora_query {

ParsedStatement parse_cypher(std::string_view text) { return parser::parse_statement(text, parser::ParseStages::both); }

}  // namespace lumora_query
