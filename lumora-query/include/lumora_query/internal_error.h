#pragma once

#include <string>

#include "lumora_base/internal_error.h"

namespace lumora_query {

// A broken invariant of the query engine. Not a user error: it stops the call
// and is never mapped to a query error kind.
class InternalError : public lumora_base::InternalError {
 public:
  explicit InternalError(std::string message) : lumora_base::InternalError(std::move(message)) {}
};

}  // namespace lumora_query
