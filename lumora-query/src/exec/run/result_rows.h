#pragma once

// A Match statement's result pulled row by row: the rows of a statement that
// can hand them out one at a time are computed as they are pulled.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec/run/executor_core.h"

namespace lumora_query::exec {

class ResultRows {
 public:
  virtual ~ResultRows() = default;
  virtual const std::vector<std::string>& columns() const = 0;
  // Whether the rows are made as they are pulled (else they were made whole).
  virtual bool streamed() const = 0;
  // The next row or the statement's failure; none after the last row. A
  // failure is final.
  virtual std::optional<Result<std::vector<Value>>> next() = 0;
  // As next(), into `row`, reusing its cells where it can: true with a row,
  // false after the last.
  virtual Result<bool> next_into(std::vector<Value>& row);
  // As next_into, offering `taker` the stored cells a raw RETURN reads.
  virtual Result<bool> next_into(std::vector<Value>& row, StoredCellTaker&) { return next_into(row); }
  // See HeldResult (lumora_query/held_result.h).
  virtual std::optional<std::size_t> rows_ahead() const { return std::nullopt; }
  virtual void row_ahead(std::size_t k, std::vector<Value>& row, StoredCellTaker* taker) const;
  virtual std::optional<PropertyValue::Tag> sole_tag(std::size_t) const { return std::nullopt; }
};

// Runs the clauses of a Match statement and leaves its returned rows to pull.
// REQUIRES: everything it borrows outlives the rows.
Result<std::unique_ptr<ResultRows>> open_match_rows(ExecutorCore& core, TxnRef txn,
                                                    const std::vector<ast::QueryClause>& clauses,
                                                    const std::optional<ast::Tail>& tail, const Paging& paging,
                                                    ExecutionGuard& guard);

}  // namespace lumora_query::exec
