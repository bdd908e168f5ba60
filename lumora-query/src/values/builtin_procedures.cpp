/*
 * Answers the built-in catalog procedures: signature() recognizes a name and gives its output
 * columns, and call() lists that part of the catalog in the caller's transaction and makes one row
 * per entry. Rows hold bare values, so their order must match the column order in signature(). A
 * name accepted there also needs a branch in call(), which otherwise ends in a fatal error.
 */
#include "values/builtin_procedures.h"

#include <string>
#include <utility>

#include "lumora_base/internal_error.h"
#include "lumora_graph/graph_store.h"

namespace lumora_query::builtin_procedures {
namespace {

using lumora_graph::GraphStore;
using Rows = std::vector<ProcedureRow>;

Value text(std::string s) { return Value(Literal(Literal::String{std::move(s)})); }
Value integer(std::uint64_t n) { return Value(Literal(Literal::Int{static_cast<std::int64_t>(n)})); }
Value boolean(bool b) { return Value(Literal(Literal::Bool{b})); }

// Turns a store listing into rows through `row`, keeping the listing's order. A failed listing
// becomes a Graph error before any row is built, and an empty one gives no rows. Entries are moved
// into `row`, since the listing is owned here and not read again.
template <class T, class F>
std::expected<Rows, QueryError> rows_of(lumora_graph::GraphResult<std::vector<T>> listed, F row) {
  if (!listed) return std::unexpected(QueryError::graph(std::move(listed.error())));
  Rows rows;
  rows.reserve(listed->size());
  for (auto& entry : *listed) rows.push_back(row(std::move(entry)));
  return rows;
}

using Counted = std::pair<std::string, std::uint64_t>;

}  // namespace

std::optional<ProcedureSignature> signature(std::string_view name) {
  std::vector<std::string> outputs;
  if (name == "db.labels") {
    outputs = {"label", "count"};
  } else if (name == "db.relationshipTypes") {
    outputs = {"relationshipType", "count"};
  } else if (name == "db.propertyKeys") {
    outputs = {"propertyKey"};
  } else if (name == "db.indexes") {
    outputs = {"label", "property", "unique"};
  } else {
    return std::nullopt;
  }
  return ProcedureSignature{{}, {}, std::move(outputs)};
}

std::expected<std::vector<ProcedureRow>, QueryError> call(lumora_graph::Txn txn, std::string_view name) {
  // Labels and relationship types are both listed as pairs of name and count, so they share this
  // row builder.
  const auto counted = [](Counted c) { return ProcedureRow{text(std::move(c.first)), integer(c.second)}; };
  if (name == "db.labels") return rows_of(GraphStore::list_node_labels_in_txn(txn), counted);
  if (name == "db.relationshipTypes") return rows_of(GraphStore::list_rel_types_in_txn(txn), counted);
  if (name == "db.propertyKeys") {
    return rows_of(GraphStore::list_property_keys_in_txn(txn), [](std::string k) { return ProcedureRow{text(std::move(k))}; });
  }
  if (name == "db.indexes") {
    return rows_of(GraphStore::list_indexes_in_txn(txn), [](lumora_graph::IndexListing i) {
      return ProcedureRow{text(std::move(i.label)), text(std::move(i.property)), boolean(i.unique)};
    });
  }
  // Both functions compare against the same four names, so this is reached only when the caller
  // skipped signature() or ignored its refusal.
  lumora_base::fatal("internal error: entered unreachable code: call() only invoked for names signature() accepted");
}

}  // namespace lumora_query::builtin_procedures
