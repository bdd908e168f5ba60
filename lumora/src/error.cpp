/*
 * Builds the error text by prefixing the message of whichever failure the variant holds with its
 * origin.
 */
#include "error.h"

#include <fmt/format.h>

namespace lumora {

std::string Error::message() const {
  if (const auto* graph = std::get_if<lumora_graph::GraphError>(&inner_)) return fmt::format("graph error: {}", graph->message());
  return fmt::format("query error: {}", std::get<lumora_query::QueryError>(inner_).message());
}

}  // namespace lumora
