#pragma once

// The Python class ArrowResult: a finished query result as Arrow record
// batches, exported once through the Arrow PyCapsule protocol.

#include <Python.h>

#include "arrow/record_batches.h"

namespace lumora {

// The class, made on the first call (a borrowed reference; null with a
// Python exception set when the interpreter refuses).
PyObject* arrow_result_type();

// A new ArrowResult holding `data`; null with a Python exception set.
PyObject* make_arrow_result(arrow::ArrowExport data);

}  // namespace lumora
