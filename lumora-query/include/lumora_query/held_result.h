#pragma once

// A cursor (ResultCursor) that holds its whole result compactly, as it does
// for a large ORDER BY, is also a HeldResult: its rows can be read ahead
// without pulling them, so that a consumer can learn from all of them
// before it pulls the first.

#include <cstddef>
#include <optional>
#include <vector>

#include "lumora_query/executor.h"
#include "lumora_query/value.h"

namespace lumora_query {

class HeldResult {
 public:
  virtual ~HeldResult() = default;
  // The rows still to pull; none when the cursor holds no such result.
  virtual std::optional<std::size_t> rows_ahead() const = 0;
  // The k-th of them put in `row` as next_into would put it, offering
  // `taker` (when given) its stored cells first.
  // REQUIRES: k below rows_ahead(), no pull since it was asked.
  virtual void row_ahead(std::size_t k, std::vector<Value>& row, StoredCellTaker* taker) const = 0;
  // The tag of the stored integer, float, boolean or text that column
  // `column` holds in every row still to pull, when the cursor knows it
  // without reading them; none when it does not.
  virtual std::optional<lumora_graph::PropertyValue::Tag> sole_tag(std::size_t column) const = 0;
};

}  // namespace lumora_query
