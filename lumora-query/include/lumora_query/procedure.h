#pragma once

// The declared shape of a procedure that CALL can name, and the interface of
// an outside source of procedures beyond the built-in ones.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora_query/value.h"

namespace lumora_query {

struct ProcedureSignature {
  std::vector<std::string> inputs;       // input parameter names, in call order
  std::vector<std::string> input_types;  // the declared kind of each input, as text
  std::vector<std::string> outputs;      // output column names, in row order
  bool operator==(const ProcedureSignature&) const = default;
};

// One result row of a procedure: values in output-column order.
using ProcedureRow = std::vector<Value>;

class ProcedureProvider {
 public:
  virtual ~ProcedureProvider() = default;
  virtual std::optional<ProcedureSignature> signature(std::string_view name) const = 0;
  virtual std::expected<std::vector<ProcedureRow>, QueryError> call(std::string_view name,
                                                                    const std::vector<Value>& arguments) const = 0;
};

}  // namespace lumora_query
