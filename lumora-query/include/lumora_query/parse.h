#pragma once

// The parser's entry for every other part of the system: statement text in,
// parse result out. The parse tree itself is reached only from inside the
// query engine (parser/cypher_parse.h).

#include <memory>
#include <string_view>
#include <vector>

#include "lumora_query/syntax_error.h"

namespace lumora_query {

namespace parser {
struct ParseState;
}  // namespace parser

// The outcome of parsing one statement text: the parse tree (kept inside) and
// its syntax errors, in the order they were reported: every one up to the
// first eight, where the parse stops (the tree then holds what was parsed so
// far). A tree exists for every text that reached the parser, with or without
// errors; only a tree without errors is meant to be read. Text refused before
// parsing (invalid UTF-8, nesting too deep) has no tree and exactly one error.
//
// Not copyable. Belongs to one thread at a time. A moved-from object may only
// be destroyed or assigned to.
class ParsedStatement {
 public:
  ParsedStatement(ParsedStatement&&) noexcept;
  ParsedStatement& operator=(ParsedStatement&&) noexcept;
  ParsedStatement(const ParsedStatement&) = delete;
  ParsedStatement& operator=(const ParsedStatement&) = delete;
  ~ParsedStatement();

  // Syntax errors of lexer and parser, interleaved in the order detected
  // (the first eight at most).
  const std::vector<SyntaxError>& errors() const;

  // True when the text reached the parser, so that a tree exists.
  bool has_tree() const;

  // True when there is a tree and no error was reported.
  bool ok() const { return has_tree() && errors().empty(); }

 private:
  friend struct parser::ParseState;
  explicit ParsedStatement(std::unique_ptr<parser::ParseState> state);

  std::unique_ptr<parser::ParseState> state_;
};

// Lexes and parses one statement with the start rule `script`, collecting
// syntax errors instead of printing them. Thread-safe: parses are serialised
// by one process-wide lock, because the runtime's shared prediction caches are
// not safe for concurrent use. The first call builds the grammar tables.
ParsedStatement parse_cypher(std::string_view text);

}  // namespace lumora_query
