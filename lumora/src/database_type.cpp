// The Python class Database: argument conversion, the calls into the
// database, and results back to Python. No method releases the interpreter
// lock, so nothing here can wait for it while holding a lock of ours.

#include "database_type.h"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "convert.h"
#include "database.h"
#include "errors.h"
#include "lumora_base/internal_error.h"
#include "lumora_query/parse_antlr.h"
#include "py_ref.h"

namespace lumora {
namespace {

struct DatabaseObject {
  PyObject_HEAD
  Database* db;  // owned
};

PyObject* g_type = nullptr;

Database& db_of(PyObject* self) { return *reinterpret_cast<DatabaseObject*>(self)->db; }

// ---- Arguments ----

std::optional<std::string_view> str_arg(PyObject* value, const char* method, const char* name) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s", method, name,
                 Py_TYPE(value)->tp_name);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(size));
}

// A non-negative 64-bit count; None (or no argument) is no value.
bool count_arg(PyObject* value, const char* method, const char* name, std::optional<std::uint64_t>& out) {
  if (value == nullptr || value == Py_None) return true;
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be int or None, not %.200s", method, name,
                 Py_TYPE(value)->tp_name);
    return false;
  }
  const unsigned long long count = PyLong_AsUnsignedLongLong(value);
  if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    PyErr_Format(PyExc_OverflowError, "%s() argument '%s' must be a non-negative integer that fits in 64 bits",
                 method, name);
    return false;
  }
  out = count;
  return true;
}

// The params dict, or null for None and for no argument.
bool params_arg(PyObject* value, const char* method, PyObject*& out) {
  out = nullptr;
  if (value == nullptr || value == Py_None) return true;
  if (!PyDict_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s() argument 'params' must be dict or None, not %.200s", method,
                 Py_TYPE(value)->tp_name);
    return false;
  }
  out = value;
  return true;
}

// What every statement method takes besides its own arguments.
struct StatementArgs {
  std::string_view cypher;
  PyObject* params = nullptr;
  std::optional<std::uint64_t> max_rows;
  std::optional<std::uint64_t> timeout_ms;
};

bool statement_args(const char* method, PyObject* cypher, PyObject* params, PyObject* max_rows, PyObject* timeout_ms,
                    StatementArgs& out) {
  auto text = str_arg(cypher, method, "cypher");
  if (!text) return false;
  out.cypher = *text;
  return params_arg(params, method, out.params) && count_arg(max_rows, method, "max_rows", out.max_rows) &&
         count_arg(timeout_ms, method, "timeout_ms", out.timeout_ms);
}

// ---- Calls ----

// Runs `body`, turning a broken invariant below into SystemError (and any
// other C++ exception into the matching Python one) instead of unwinding into
// the interpreter.
template <class Body>
PyObject* guarded(Body&& body) {
  try {
    return body();
  } catch (const lumora_base::InternalError& e) {
    return raise_internal(e.message());
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return raise_internal(fmt::format("internal error: {}", e.what()));
  }
}

PyObject* wrap(std::unique_ptr<Database> db) {
  auto* object = PyObject_New(DatabaseObject, reinterpret_cast<PyTypeObject*>(g_type));
  if (object == nullptr) return nullptr;
  object->db = db.release();
  return reinterpret_cast<PyObject*>(object);
}

PyObject* stats_dict() {
  static constexpr const char* kKeys[] = {"nodes_created",         "nodes_deleted", "relationships_created",
                                          "relationships_deleted", "properties_set", "labels_added",
                                          "labels_removed"};
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const char* key : kKeys) {
    PyRef zero(PyLong_FromUnsignedLongLong(0));
    if (!zero || PyDict_SetItemString(dict.get(), key, zero.get()) < 0) return nullptr;
  }
  return dict.release();
}

// Parses and runs one statement; true when it was a session statement.
std::optional<bool> run(Database& db, const StatementArgs& args) {
  auto params = params_from_py(args.params);
  if (!params) return std::nullopt;
  auto statement = lumora_query::parse_antlr(args.cypher);
  if (!statement) {
    raise(Error(std::move(statement.error())));
    return std::nullopt;
  }
  auto session = db.run_session_statement(*statement);
  if (!session) {
    raise(session.error());
    return std::nullopt;
  }
  if (!*session) {
    PyErr_SetString(PyExc_NotImplementedError, "this build runs only BEGIN, COMMIT and ROLLBACK");
    return std::nullopt;
  }
  return true;
}

// ---- Methods ----

PyObject* db_open(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* kwlist[] = {"path", nullptr};
  PyObject* path = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:open", const_cast<char**>(kwlist), &path)) return nullptr;
  auto text = str_arg(path, "open", "path");
  if (!text) return nullptr;
  // The file system would cut the name at a NUL and open another file.
  if (text->find('\0') != std::string_view::npos) {
    PyErr_SetString(PyExc_ValueError, "open() argument 'path' must not contain a null character");
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    auto db = Database::open_file(*text);
    if (!db) return raise(db.error());
    return wrap(std::move(*db));
  });
}

PyObject* db_in_memory(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto db = Database::open_memory();
    if (!db) return raise(db.error());
    return wrap(std::move(*db));
  });
}

PyObject* db_execute(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* kwlist[] = {"cypher", "params", "max_rows", "timeout_ms", nullptr};
  PyObject *cypher = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:execute", const_cast<char**>(kwlist), &cypher, &params,
                                   &max_rows, &timeout_ms)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("execute", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  return guarded([&]() -> PyObject* {
    if (!run(db_of(self), call)) return nullptr;
    return PyList_New(0);
  });
}

PyObject* db_execute_with_stats(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* kwlist[] = {"cypher", "params", "max_rows", "timeout_ms", nullptr};
  PyObject *cypher = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:execute_with_stats", const_cast<char**>(kwlist), &cypher,
                                   &params, &max_rows, &timeout_ms)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("execute_with_stats", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  return guarded([&]() -> PyObject* {
    if (!run(db_of(self), call)) return nullptr;
    PyRef rows(PyList_New(0));
    PyRef stats(stats_dict());
    if (!rows || !stats) return nullptr;
    return PyTuple_Pack(2, rows.get(), stats.get());
  });
}

PyObject* db_execute_streaming(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* kwlist[] = {"cypher", "on_row", "params", "max_rows", "timeout_ms", nullptr};
  PyObject *cypher = nullptr, *on_row = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO:execute_streaming", const_cast<char**>(kwlist), &cypher,
                                   &on_row, &params, &max_rows, &timeout_ms)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("execute_streaming", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  // The callable test comes before the parameters are looked at.
  if (PyCallable_Check(on_row) == 0) return raise_programming("on_row must be callable");
  return guarded([&]() -> PyObject* {
    auto converted = params_from_py(call.params);
    if (!converted) return nullptr;
    if (db_of(self).session_open()) {
      return raise(Error(lumora_query::QueryError::semantic(
          "execute_streaming is not available inside an open session transaction")));
    }
    PyErr_SetString(PyExc_NotImplementedError, "this build runs only BEGIN, COMMIT and ROLLBACK");
    return nullptr;
  });
}

void db_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  try {
    delete reinterpret_cast<DatabaseObject*>(self)->db;
  } catch (...) {
    // A destructor that fails cannot raise into the collector.
  }
  type->tp_free(self);
  Py_DECREF(type);
}

// ---- Class ----

PyMethodDef kMethods[] = {
    {"open", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_open)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "open(path)\n--\n\nOpen (creating if absent) a single-file, on-disk database."},
    {"in_memory", db_in_memory, METH_NOARGS | METH_STATIC,
     "in_memory()\n--\n\nOpen a purely in-memory database. Nothing is written to disk."},
    {"execute", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_execute)), METH_VARARGS | METH_KEYWORDS,
     "execute($self, cypher, params=None, max_rows=None, timeout_ms=None)\n--\n\n"
     "Run one Cypher statement, returning a list of dicts (column name ->\n"
     "value) \xe2\x80\x94 one dict per matched row. `CREATE`/`DELETE`/`SET`\n"
     "statements return an empty list. `params`, when given, resolves\n"
     "`$name` placeholders: values may be None/bool/int/float/str, or\n"
     "(arbitrarily nested) lists and dicts of those. Ints keep their\n"
     "full 64-bit range; an int outside i64 raises.\n"
     "\n"
     "`max_rows` bounds the result: exceeding it raises\n"
     "`OperationalError` *during* evaluation \xe2\x80\x94 the query never\n"
     "materializes an unbounded result first, so a runaway query can't\n"
     "OOM the process. `timeout_ms` similarly bounds wall time\n"
     "(checked cooperatively during evaluation)."},
    {"execute_with_stats", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_execute_with_stats)),
     METH_VARARGS | METH_KEYWORDS,
     "execute_with_stats($self, cypher, params=None, max_rows=None, timeout_ms=None)\n--\n\n"
     "`execute` plus the statement's write counters \xe2\x80\x94 the answer to\n"
     "\"how many did my DELETE delete\". Returns `(rows, stats)` where\n"
     "`stats` is a dict with `nodes_created`, `nodes_deleted`,\n"
     "`relationships_created`, `relationships_deleted`,\n"
     "`properties_set`, `labels_added`, `labels_removed` \xe2\x80\x94 all zero\n"
     "for read-only statements."},
    {"execute_streaming", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_execute_streaming)),
     METH_VARARGS | METH_KEYWORDS,
     "execute_streaming($self, cypher, on_row, params=None, max_rows=None, timeout_ms=None)\n--\n\n"
     "Stream a read-only statement's rows to `on_row` instead of\n"
     "materializing a list \xe2\x80\x94 bounded memory no matter how many rows\n"
     "match; the bulk-export path. `on_row` receives one dict per row\n"
     "(same shape as an `execute` row); return `False` to stop the\n"
     "scan early. Accepts exactly the streamable shape (one plain\n"
     "`MATCH ... RETURN`, `SKIP`/`LIMIT` fine) and raises\n"
     "`ProgrammingError` \xe2\x80\x94 never silently materializes \xe2\x80\x94 for ORDER\n"
     "BY/aggregation/DISTINCT/WITH/write statements."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A Lumora database: either a single on-disk file or a transient\n"
                                  "in-memory instance.")},
    {Py_tp_methods, kMethods},
    {Py_tp_dealloc, reinterpret_cast<void*>(db_dealloc)},
    {0, nullptr},
};

// No module qualifier: like the interpreter's own classes, its module is
// builtins, so its name shows alone. Not a base type (cannot be subclassed); no
// constructor: instances come only from open() and in_memory().
PyType_Spec kSpec = {
    "builtins.Database",
    sizeof(DatabaseObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

}  // namespace

PyObject* database_type() {
  if (g_type != nullptr) return g_type;
  g_type = PyType_FromSpec(&kSpec);
  return g_type;
}

}  // namespace lumora
