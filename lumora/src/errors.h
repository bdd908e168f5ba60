#pragma once

// Failures on their way to Python: the binding's error (a graph-store or a
// query-engine failure), the module's five exception classes and the mapping
// between them.

#include <Python.h>

#include <string_view>

#include "error.h"

namespace lumora {

// The module's exception classes, made once per process and never released.
struct ExceptionClasses {
  PyObject* error = nullptr;  // lumora.Error, the base of the other four
  PyObject* programming = nullptr;
  PyObject* data = nullptr;
  PyObject* operational = nullptr;
  PyObject* integrity = nullptr;
};

// The classes, made on the first call. Null with a Python exception set when
// the interpreter refuses to make one.
const ExceptionClasses* exception_classes();

// Raises `error` as an instance of its class whose only argument is the full
// message. Always returns null, for `return raise(e);` in a method.
PyObject* raise(const Error& error);

// The errors raised without a prefix.
PyObject* raise_programming(std::string_view message);
PyObject* raise_data(std::string_view message);
PyObject* raise_operational(std::string_view message);

// A broken internal invariant below the binding: SystemError with its text.
PyObject* raise_internal(std::string_view message);

}  // namespace lumora
