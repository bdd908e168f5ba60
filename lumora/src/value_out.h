#pragma once

// Stored and query values to Python objects: what result rows hold.
//
// Nodes become {"id", "labels", "props"}, relationships {"id", "label", "src",
// "dst", "props"}, paths lists of those, temporal values their ISO-8601 text.
// Every function returns a new reference, or null with a Python exception set.

#include <Python.h>

#include "lumora_graph/property_value.h"
#include "lumora_query/value.h"

namespace lumora {

PyObject* property_to_py(const lumora_graph::PropertyValue& value);
PyObject* value_to_py(const lumora_query::Value& value);

}  // namespace lumora
