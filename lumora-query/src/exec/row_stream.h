#pragma once

// The lazy row stream: what one operator of a MATCH plan hands to its
// consumer, one working row (or one failure) per pull. Nothing is computed
// ahead of the pull that needs it, so a consumer that stops early leaves the
// rest of the store unread.

#include <expected>
#include <memory>
#include <optional>

#include "exec/binding.h"
#include "lumora_query/query_error.h"

namespace lumora_query::exec {

class RowStream {
 public:
  virtual ~RowStream() = default;
  // The next row or failure; none at the end of the stream. An operator may
  // give further items after a failure: the counting wrapper around it makes
  // the first failure final.
  virtual std::optional<std::expected<Row, QueryError>> next() = 0;
};

// Streams own their input stream; they borrow the executor, the transaction,
// the plan, the input rows and the guard, which must outlive them.
using RowStreamPtr = std::unique_ptr<RowStream>;

}  // namespace lumora_query::exec
