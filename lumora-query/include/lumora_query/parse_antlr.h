#pragma once

// The entry into the statement tree: one statement text in, its tree or the
// first error out.

#include <expected>
#include <string_view>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query {

// Parses one statement. BEGIN [TRANSACTION], COMMIT and ROLLBACK (any case,
// one optional ";") are recognised without the grammar. Anything else is
// parsed; the first syntax error comes back as QueryError::Syntax with the
// text "line L:C message", and a grammatical statement the tree cannot express
// as the builder's QueryError. Writes nothing to the console. Thread-safe.
std::expected<ast::Statement, QueryError> parse_antlr(std::string_view text);

}  // namespace lumora_query
