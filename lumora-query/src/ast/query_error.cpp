/*
 * Turns a query error into text in two forms: a sentence for the person who ran the query, and a
 * compact form that pairs the kind's name with the quoted payload. Both choose by kind_, and both
 * leave the payload out for a cancelled or timed-out query.
 */
#include "lumora_query/query_error.h"

#include "lumora_base/debug_format.h"
#include "lumora_base/internal_error.h"

namespace lumora_query {

std::string_view kind_name(QueryErrorKind kind) noexcept {
  switch (kind) {
    case QueryErrorKind::Syntax: return "Syntax";
    case QueryErrorKind::Semantic: return "Semantic";
    case QueryErrorKind::Type: return "Type";
    case QueryErrorKind::Graph: return "Graph";
    case QueryErrorKind::UnboundVariable: return "UnboundVariable";
    case QueryErrorKind::MissingParam: return "MissingParam";
    case QueryErrorKind::Cancelled: return "Cancelled";
    case QueryErrorKind::Timeout: return "Timeout";
    case QueryErrorKind::ResourceLimit: return "ResourceLimit";
  }
  // A value outside the listed kinds ends here, whereas message() treats the same case as
  // unreachable.
  return "Unknown";
}

std::string QueryError::message() const {
  switch (kind_) {
    case QueryErrorKind::Syntax: return "syntax error: " + payload_;
    case QueryErrorKind::Semantic: return "semantic error: " + payload_;
    case QueryErrorKind::Type: return "type error: " + payload_;
    case QueryErrorKind::Graph: return "graph error: " + payload_;
    case QueryErrorKind::UnboundVariable: return "unbound variable: " + payload_;
    // The dollar sign is added here, so a payload of "id" gives "missing value for parameter:
    // $id".
    case QueryErrorKind::MissingParam: return "missing value for parameter: $" + payload_;
    case QueryErrorKind::Cancelled: return "query cancelled";
    case QueryErrorKind::Timeout: return "query timed out";
    case QueryErrorKind::ResourceLimit: return "query resource limit exceeded: " + payload_;
  }
  lumora_base::unreachable();
}

std::string QueryError::debug_text() const {
  if (kind_ == QueryErrorKind::Cancelled || kind_ == QueryErrorKind::Timeout) return std::string(kind_name(kind_));
  return fmt::format("{}({})", kind_name(kind_), lumora_base::debug_quote(payload_));
}

}  // namespace lumora_query
