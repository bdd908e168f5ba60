#pragma once

// The parse tree behind lumora_query/parse.h, for code of the query engine
// that walks it (the statement-tree builder, tests). Other layers include
// lumora_query/parse.h only.

#include <memory>
#include <string_view>
#include <vector>

#include "antlr4-runtime.h"
#include "lumora_query/parse.h"
#include "parser/generated/CypherLexer.h"
#include "parser/generated/CypherParser.h"

namespace lumora_query::parser {

// Everything one parse keeps alive: the errors, and the input, lexer, token
// stream and parser the tree lives in. The lexer and parser are released under
// the process-wide parse lock (they drop references into the shared
// prediction caches).
struct ParseState {
  ParseState() = default;
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;
  ~ParseState();

  static const ParseState& of(const ParsedStatement& parsed) { return *parsed.state_; }
  static ParseState& of(ParsedStatement& parsed) { return *parsed.state_; }
  static ParsedStatement wrap(std::unique_ptr<ParseState> state) { return ParsedStatement(std::move(state)); }

  // Declared in the order of construction, so that members are destroyed in
  // reverse; the destructor frees the recognizers under the lock first.
  std::vector<SyntaxError> errors;
  std::unique_ptr<antlr4::CharStream> input;
  std::unique_ptr<CypherLexer> lexer;
  std::unique_ptr<antlr4::CommonTokenStream> tokens;
  std::unique_ptr<CypherParser> parser;
  std::unique_ptr<antlr4::ANTLRErrorListener> lexer_listener;
  std::unique_ptr<antlr4::ANTLRErrorListener> parser_listener;
  CypherParser::ScriptContext* script = nullptr;  // owned by parser
};

// The `script` context of a parse, or null when the text was refused before
// parsing. Valid as long as `parsed`; read it only when parsed.ok().
inline CypherParser::ScriptContext* script_of(const ParsedStatement& parsed) {
  return ParseState::of(parsed).script;
}

// The parser that built the tree (rule names, vocabulary), or null when the
// text was refused before parsing. Valid as long as `parsed`.
inline const CypherParser* parser_of(const ParsedStatement& parsed) { return ParseState::of(parsed).parser.get(); }

// Which stages a parse runs. parse_cypher runs both: the first (SLL
// prediction, bailing out at the first syntax error, reporting nothing) and,
// only when it fails, the second (full-context prediction with the default
// error strategy), whose messages users see. After a failed first stage the
// second bounds its full-context work (statement_simulator.h), which keeps
// it close to linear in the statement's length; alone it is unbounded, the
// reference the bounded one is held to.
enum class ParseStages {
  both,
  first_only,   // no tree and no errors when the first stage bails out
  second_only,  // the unbounded reference, for tests and benchmarks
};

// parse_cypher with a choice of stages.
ParsedStatement parse_statement(std::string_view text, ParseStages stages);

}  // namespace lumora_query::parser
