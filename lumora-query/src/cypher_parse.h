#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "antlr4-runtime.h"
#include "CypherLexer.h"
#include "CypherParser.h"
#include "syntax_error.h"

namespace lumora_query {

// The outcome of parsing one statement text: the parse tree (with the lexer,
// token stream and parser it lives in) and every syntax error, in the order
// they were reported. A tree exists for every text that reached the parser,
// with or without errors; only a tree without errors is meant to be read.
// Text refused before parsing (invalid UTF-8, nesting too deep) has no tree
// and exactly one error.
//
// Not copyable. The tree and its tokens stay valid as long as this object.
// Belongs to one thread at a time.
class ParsedStatement {
 public:
  ParsedStatement(ParsedStatement&&) noexcept;
  ParsedStatement& operator=(ParsedStatement&&) noexcept;
  ParsedStatement(const ParsedStatement&) = delete;
  ParsedStatement& operator=(const ParsedStatement&) = delete;
  ~ParsedStatement();

  // The `script` context, or null when the text was refused before parsing.
  CypherParser::ScriptContext* script() const { return script_; }

  // Syntax errors of lexer and parser, interleaved in the order detected.
  const std::vector<SyntaxError>& errors() const { return *errors_; }

  // True when there is a tree and no error was reported.
  bool ok() const { return script_ != nullptr && errors_->empty(); }

  // The parser that built the tree (rule names, vocabulary), or null.
  const CypherParser* parser() const { return parser_.get(); }

 private:
  friend ParsedStatement parse_cypher(std::string_view text);
  ParsedStatement();
  void release() noexcept;

  // Declared in the order of construction; release() frees them in reverse.
  std::unique_ptr<std::vector<SyntaxError>> errors_;
  std::unique_ptr<antlr4::CharStream> input_;
  std::unique_ptr<CypherLexer> lexer_;
  std::unique_ptr<antlr4::CommonTokenStream> tokens_;
  std::unique_ptr<CypherParser> parser_;
  std::unique_ptr<antlr4::ANTLRErrorListener> lexer_listener_;
  std::unique_ptr<antlr4::ANTLRErrorListener> parser_listener_;
  CypherParser::ScriptContext* script_ = nullptr;  // owned by parser_
};

// Lexes and parses one statement with the start rule `script`, collecting
// syntax errors instead of printing them. Thread-safe: parses are serialised
// by one process-wide lock, because the runtime's shared prediction caches are
// not safe for concurrent use. The first call builds the grammar tables.
ParsedStatement parse_cypher(std::string_view text);

}  // namespace lumora_query
