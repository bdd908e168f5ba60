// The module lumora: no per-module state and no module-level functions; one
// execution step adds the classes and the exception classes.

#include <Python.h>

#include "arrow_result_type.h"
#include "database_type.h"
#include "errors.h"

namespace lumora {
namespace {

// Adds `value` (a borrowed reference) as module attribute `name`.
bool add(PyObject* module, const char* name, PyObject* value) {
  // A null comes from a failed maker that has set its exception; returning false passes that
  // exception on.
  if (value == nullptr) return false;
  // PyModule_AddObject steals the reference only on success. The extra one taken here goes to the
  // module, leaving the caller's pointer valid, and must be dropped by hand on failure.
  Py_INCREF(value);
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return false;
  }
  return true;
}

int exec_module(PyObject* module) {
  // Attributes can only be added to a real module object; anything else gets a TypeError with its
  // type name cut to 200 bytes.
  if (!PyModule_Check(module)) {
    PyErr_Format(PyExc_TypeError, "expected a module, got %.200s", Py_TYPE(module)->tp_name);
    return -1;
  }
  if (!add(module, "Database", database_type())) return -1;
  if (!add(module, "ArrowResult", arrow_result_type())) return -1;
  const ExceptionClasses* classes = exception_classes();
  if (classes == nullptr) return -1;
  // The chain stops at the first failed add, so no further add runs with an exception pending.
  const bool added = add(module, "Error", classes->error) && add(module, "ProgrammingError", classes->programming) &&
                     add(module, "DataError", classes->data) &&
                     add(module, "OperationalError", classes->operational) &&
                     add(module, "IntegrityError", classes->integrity);
  return added ? 0 : -1;
}

// The zero entry ends the table. The Py_mod_gil slot is compiled in only where the Python headers
// define it.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "lumora",
    "Lumora: an embeddable property-graph database with an openCypher query\n"
    "subset.\n"
    "\n"
    "Database.open(path) opens a database file, creating it when absent;\n"
    "Database.in_memory() makes one that lives in memory. Each call runs one\n"
    "statement:\n"
    "\n"
    "    db.execute(cypher, params=None, max_rows=None, timeout_ms=None)\n"
    "        the rows, a list of dicts\n"
    "    db.execute_with_stats(...)\n"
    "        (rows, stats): the rows and the write counters\n"
    "    db.execute_streaming(cypher, on_row, ...)\n"
    "        each row of one plain MATCH ... RETURN to on_row\n"
    "    db.query_arrow(..., batch_rows=8192)\n"
    "        an ArrowResult, an Arrow stream for pyarrow, polars, ...\n"
    "\n"
    "BEGIN, COMMIT and ROLLBACK make a session of several statements.\n"
    "Failures raise Error or its subclasses ProgrammingError, DataError,\n"
    "OperationalError and IntegrityError. help(lumora.Database) and\n"
    "help(lumora.ArrowResult) tell more.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace lumora

// Multi-phase initialisation: this returns the definition, not a finished module. The import
// machinery then creates the module and runs exec_module through its slot.
PyMODINIT_FUNC PyInit_lumora() { return PyModuleDef_Init(&lumora::kModule); }
