#pragma once

// How the module's classes are made.

#include <Python.h>

namespace lumora {

// The class described by `spec`, whose name ("builtins.Name") gives it the
// module builtins; its name is then set to the bare Name, so that repr shows
// it without a module qualifier, as for the interpreter's own classes. A new
// reference, or null with a Python exception set.
PyObject* bare_type_from_spec(PyType_Spec* spec);

}  // namespace lumora
