#pragma once

// The lazy row stream: what one operator of a MATCH plan hands to its
// consumer, one working row (or one failure) per pull. Nothing is computed
// ahead of the pull that needs it, so a consumer that stops early leaves the
// rest of the store unread.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "exec/rows/binding.h"
#include "lumora_query/query_error.h"

namespace lumora_query::exec {

// The rows an expansion will read, fetched into the cache ahead of time.
class RowsAhead {
 public:
  // Asks for the rows of `next`, and for where those of `later` lie.
  virtual void fetch(lumora_graph::NodeId next, lumora_graph::NodeId later) const noexcept = 0;

 protected:
  ~RowsAhead() = default;
};

class RowStream {
 public:
  virtual ~RowStream() = default;
  // The next row or failure; none at the end of the stream. An operator may
  // give further items after a failure: the counting wrapper around it makes
  // the first failure final.
  virtual std::optional<std::expected<Row, QueryError>> next() = 0;
  // The next row, lent to a caller that only reads it: valid until the
  // next pull of this stream or its end. Null at the end of the stream, and
  // on a failure, then put in `failed` (which the caller passes empty). The
  // same rows and failures as next(): an operator that binds in place lends
  // its own row, so a row costs no copy and no wrapping per layer.
  virtual const Row* lend(std::optional<QueryError>& failed) {
    auto item = next();
    if (!item) return nullptr;
    if (!*item) {
      failed = std::move(item->error());
      return nullptr;
    }
    lent_ = std::move(**item);
    return &lent_;
  }
  // The stream reading this one expands the nodes it binds to `var`: it may
  // ask `ahead` for their rows before they are taken. Only a hint; a stream
  // that binds no nodes one by one ignores it.
  virtual void expanded_ahead(std::string_view var, const RowsAhead* ahead) {
    static_cast<void>(var);
    static_cast<void>(ahead);
  }
  // Starts the stream over on `input`, the rows its seed hands out, keeping
  // what it has learned (held rows, read memos): a pattern run for each outer
  // row builds its streams once. False when the stream cannot; it is then
  // left half reset and must be made anew.
  virtual bool restart(std::span<const Row> input) {
    static_cast<void>(input);
    return false;
  }

 private:
  Row lent_;  // the row the default lend() holds
};

// Streams own their input stream; they borrow the executor, the transaction,
// the plan, the input rows and the guard, which must outlive them.
using RowStreamPtr = std::unique_ptr<RowStream>;

}  // namespace lumora_query::exec
