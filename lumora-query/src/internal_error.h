#pragma once

#include <stdexcept>
#include <string>

namespace lumora_query {

// A broken invariant of the query engine. Not a user error: it stops the call
// and is never mapped to a query error kind.
class InternalError : public std::runtime_error {
 public:
  explicit InternalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lumora_query
