#pragma once

// Stored and query values to Python objects: what result rows hold.
//
// Nodes become {"id", "labels", "props"}, relationships {"id", "label", "src",
// "dst", "props"}, paths lists of those, temporal values their ISO-8601 text.
// Every function returns a new reference, or null with a Python exception set.

#include <Python.h>

#include <optional>

#include "lumora_graph/property_value.h"
#include "lumora_query/executor.h"
#include "lumora_query/value.h"

namespace lumora {

PyObject* property_to_py(const lumora_graph::PropertyValue& value);
PyObject* value_to_py(const lumora_query::Value& value);

// One row as a dict in column order; a repeated column name keeps the
// position of its first occurrence and the later value.
PyObject* row_to_py(const std::vector<std::string>& columns, const std::vector<lumora_query::Value>& row);
// The rows as a list of dicts. The rows are taken: each is freed once it is
// converted, so that a large result is not held twice, as rows and as
// Python objects, while it is converted (on failure too: none is left).
PyObject* rows_to_py(lumora_query::QueryResult& result);

// A returned property's stored scalar, offered by a cursor: the object
// property_to_py makes of the same value.
PyObject* cell_to_py(const lumora_query::StoredCell& cell);
// The cursor's rows as rows_to_py makes them, each converted as it is
// pulled (its returned properties straight from the stored cells), so that
// the rows are never all held beside the list. Null on failure: with a
// Python exception set, or with none and the statement's error in `failure`.
PyObject* cursor_rows_to_py(lumora_query::ResultCursor& cursor, std::optional<lumora_query::QueryError>& failure);

// Returns the free pages of the C++ heap to the system. Python's objects are
// made elsewhere (in its own arenas), so the memory of freed rows would
// otherwise stay in the process while the Python result grows beside it.
void give_back_freed_memory() noexcept;
// The seven write counters as a dict, in their fixed order.
PyObject* stats_to_py(const lumora_query::WriteCounters& counters);

}  // namespace lumora
