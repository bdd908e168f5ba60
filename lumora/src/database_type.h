#pragma once

#include <Python.h>

namespace lumora {

// The class Database, made on the first call and kept for the life of the
// process. Null with a Python exception set on failure.
PyObject* database_type();

}  // namespace lumora
