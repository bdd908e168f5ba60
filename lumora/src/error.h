#pragma once

// The binding's error: a graph-store or a query-engine failure, with the text
// that reaches Python. Knows nothing of Python; errors.h maps it onto the
// module's exception classes.

#include <string>
#include <variant>

#include "lumora_graph/graph_error.h"
#include "lumora_query/query_error.h"

namespace lumora {

// The binding's error: "graph error: {}" or "query error: {}".
class Error {
 public:
  Error(lumora_graph::GraphError error) : inner_(std::move(error)) {}  // NOLINT: implicit, a wrapping
  Error(lumora_query::QueryError error) : inner_(std::move(error)) {}  // NOLINT: implicit, a wrapping

  std::string message() const;
  const std::variant<lumora_graph::GraphError, lumora_query::QueryError>& inner() const noexcept { return inner_; }

 private:
  std::variant<lumora_graph::GraphError, lumora_query::QueryError> inner_;
};

}  // namespace lumora
