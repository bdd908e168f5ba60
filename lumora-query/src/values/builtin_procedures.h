#pragma once

// The procedures every database has: db.labels, db.relationshipTypes,
// db.propertyKeys and db.indexes, listing the graph's catalog as seen by the
// transaction they run in. Names are exact (case-sensitive).

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "lumora_query/procedure.h"

namespace lumora_storage {
class Txn;
}

namespace lumora_query::builtin_procedures {

// The signature of a built-in procedure, or none for any other name.
std::optional<ProcedureSignature> signature(std::string_view name);

// The rows of a built-in procedure, read in `txn`.
// REQUIRES: signature(name) accepted the name.
std::expected<std::vector<ProcedureRow>, QueryError> call(lumora_storage::Txn txn, std::string_view name);

}  // namespace lumora_query::builtin_procedures
