// The Python class Database: argument conversion, the calls into the
// database, and results back to Python. No method releases the interpreter
// lock, so nothing here can wait for it while holding a lock of ours.

#include "database_type.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "arrow/record_batches.h"
#include "arrow_result_type.h"
#include "convert.h"
#include "database.h"
#include "errors.h"
#include "lumora_base/internal_error.h"
#include "lumora_query/held_result.h"
#include "owner_process.h"
#include "py_ref.h"
#include "py_type.h"
#include "value_out.h"

#if PY_VERSION_HEX < 0x030C0000
// The single-object exception API of newer interpreters, over the old triple.
static PyObject* PyErr_GetRaisedException() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
}
static void PyErr_SetRaisedException(PyObject* exception) {
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
}
#endif

namespace lumora {
namespace {

struct DatabaseObject {
  PyObject_HEAD
  Database* db;  // owned
  OwnerProcess owner;  // the process that opened it
};

PyObject* g_type = nullptr;

Database& db_of(PyObject* self) { return *reinterpret_cast<DatabaseObject*>(self)->db; }

// False, with OperationalError set, in a forked child: the engine there
// shares the parent's file and lock, and a write from the child would
// interleave with the parent's pages.
bool in_owner(PyObject* self) {
  const OwnerProcess& owner = reinterpret_cast<DatabaseObject*>(self)->owner;
  if (owner.is_current()) return true;
  raise_operational(fmt::format("this Database was opened in another process (pid {}) and cannot be used in this "
                                "one: open the database again here",
                                owner.pid()));
  return false;
}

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

bool statement_allowed();

// The statement text. One with a lone surrogate has no UTF-8 form: refused
// with DataError, as such a text is in a parameter.
std::optional<std::string_view> cypher_arg(PyObject* value, const char* method) {
  if (!PyUnicode_Check(value)) return str_arg(value, method, "cypher");
  auto text = str_utf8(value);
  if (text) return *text;
  if (text.error().refusal) raise_data(fmt::format("{}() argument 'cypher': {}", method, *text.error().refusal));
  return std::nullopt;
}

bool statement_args(const char* method, PyObject* cypher, PyObject* params, PyObject* max_rows, PyObject* timeout_ms,
                    StatementArgs& out) {
  if (!statement_allowed()) return false;
  auto text = cypher_arg(cypher, method);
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
  new (&object->owner) OwnerProcess();
  return reinterpret_cast<PyObject*>(object);
}

// Whether the interpreter's signal handlers, run now, stopped the running
// statement. The executor asks every few hundred steps, always with the
// interpreter lock held (a statement keeps it throughout). A handler that
// raises (KeyboardInterrupt, from the default SIGINT handler) leaves its
// exception set, and that exception is what the call raises. While the
// handlers run, this thread may start no statement: the running one holds
// the session lock or the writer slot, and waiting for either would hang.
thread_local bool t_in_signal_handlers = false;

bool interrupted() {
  t_in_signal_handlers = true;
  const bool raised = PyErr_CheckSignals() != 0;
  t_in_signal_handlers = false;
  return raised;
}

// Refuses a statement started by a signal handler that interrupted another
// one; false with ProgrammingError set.
bool statement_allowed() {
  if (!t_in_signal_handlers) return true;
  raise_programming("a statement can't run in a signal handler that interrupted a running statement");
  return false;
}

// The statement's failure as a Python exception: the one a signal handler
// raised, when one stopped it, else the lumora error.
PyObject* raise_failure(const Error& error) {
  if (PyErr_Occurred() != nullptr) return nullptr;
  return raise(error);
}

// The limits of one call: max_rows as the result-row maximum, timeout_ms as
// whole seconds plus nanoseconds. A timeout beyond the clock's range is the
// largest duration, which the executor treats as no deadline. Pending
// signals are handled while the statement runs.
lumora_query::ExecutionOptions base_options(const StatementArgs& args) {
  lumora_query::ExecutionOptions options;
  options.interrupted = interrupted;
  options.max_result_rows = args.max_rows;
  if (args.timeout_ms) {
    using std::chrono::nanoseconds;
    constexpr std::uint64_t kMaxMs = static_cast<std::uint64_t>(nanoseconds::max().count() / 1'000'000);
    const std::uint64_t ms = *args.timeout_ms;
    options.timeout = ms > kMaxMs ? nanoseconds::max()
                                  : std::chrono::seconds(ms / 1000) + nanoseconds((ms % 1000) * 1'000'000);
  }
  return options;
}

// Converts the parameters, runs one statement and makes its rows a list of
// dicts, its write counters put in `counters`; null with a Python exception
// set. A read-only statement outside a session is opened and its rows are
// converted as they are pulled.
PyObject* run_rows(Database& db, const StatementArgs& args, lumora_query::WriteCounters& counters) {
  auto params = params_from_py(args.params);
  if (!params) return nullptr;
  auto opened = db.open_rows(args.cypher, std::move(*params), base_options(args));
  if (!opened) return raise_failure(opened.error());
  if (opened->whole) {
    counters = opened->whole->counters;
    return rows_to_py(*opened->whole);
  }
  std::optional<lumora_query::QueryError> failure;
  PyRef rows(cursor_rows_to_py(opened->rows->cursor(), failure));
  opened->rows.reset();  // the read transaction ends before anything is raised
  if (failure) return raise_failure(Error(std::move(*failure)));
  return rows.release();
}

// The executor's row sink for execute_streaming: one dict per row to on_row.
// An exception raised while a row is converted or by on_row stops the scan
// and is kept, to be raised once the executor has released its transaction.
class PySink final : public lumora_query::RowSink {
 public:
  explicit PySink(PyObject* on_row) noexcept : on_row_(on_row) {}
  PySink(const PySink&) = delete;
  PySink& operator=(const PySink&) = delete;

  void columns(const std::vector<std::string>& names) override { names_ = names; }

  bool row(std::vector<lumora_query::Value> values) override {
    PyRef dict(row_to_py(names_, values));
    if (!dict) return keep_pending();
    PyRef answer(PyObject_CallOneArg(on_row_, dict.get()));
    if (!answer) return keep_pending();
    return answer.get() == Py_False;  // only the bool False stops
  }

  // Sets the kept exception as the current one; false when none was kept.
  bool restore_pending() noexcept {
    if (!pending_) return false;
    PyErr_SetRaisedException(pending_.release());
    return true;
  }

 private:
  // Keeps the current exception (its traceback included); answers "stop".
  bool keep_pending() noexcept {
    pending_ = PyRef(PyErr_GetRaisedException());
    return true;
  }

  PyRef pending_;  // the exception that stopped the stream
  std::vector<std::string> names_;
  PyObject* on_row_;  // borrowed for the call
};

// The rows of a statement that an Arrow stream pulls as it is read, with a
// reference to their Database, which must outlive them. Released on any
// thread, with or without the interpreter's lock.
struct PulledRows {
  PulledRows(PyObject* database, std::unique_ptr<StatementRows> pulled) : db(Py_NewRef(database)), rows(std::move(pulled)) {}
  PulledRows(const PulledRows&) = delete;
  PulledRows& operator=(const PulledRows&) = delete;
  ~PulledRows() {
    if (!owner.is_current()) {
      // A forked child must not touch the parent's transaction.
      (void)rows.release();
      return;
    }
    rows.reset();  // the read transaction ends before the Database may go
#if PY_VERSION_HEX >= 0x030D0000
    if (Py_IsFinalizing()) return;
#else
    if (_Py_IsFinalizing()) return;
#endif
    const PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(db);
    PyGILState_Release(state);
  }

  PyObject* db;
  std::unique_ptr<StatementRows> rows;
  OwnerProcess owner;
};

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
  if (!in_owner(self)) return nullptr;
  static const char* kwlist[] = {"cypher", "params", "max_rows", "timeout_ms", nullptr};
  PyObject *cypher = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:execute", const_cast<char**>(kwlist), &cypher, &params,
                                   &max_rows, &timeout_ms)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("execute", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  return guarded([&]() -> PyObject* {
    lumora_query::WriteCounters counters;
    return run_rows(db_of(self), call, counters);
  });
}

PyObject* db_execute_with_stats(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!in_owner(self)) return nullptr;
  static const char* kwlist[] = {"cypher", "params", "max_rows", "timeout_ms", nullptr};
  PyObject *cypher = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:execute_with_stats", const_cast<char**>(kwlist), &cypher,
                                   &params, &max_rows, &timeout_ms)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("execute_with_stats", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  return guarded([&]() -> PyObject* {
    lumora_query::WriteCounters counters;
    PyRef rows(run_rows(db_of(self), call, counters));
    if (!rows) return nullptr;
    PyRef stats(stats_to_py(counters));
    if (!stats) return nullptr;
    return PyTuple_Pack(2, rows.get(), stats.get());
  });
}

PyObject* db_execute_streaming(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!in_owner(self)) return nullptr;
  static const char* kwlist[] = {"cypher", "on_row", "params", "max_rows", "timeout_ms", nullptr};
  PyObject *cypher = nullptr, *on_row = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO:execute_streaming", const_cast<char**>(kwlist), &cypher,
                                   &on_row, &params, &max_rows, &timeout_ms)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("execute_streaming", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  // Checked before the parameters are looked at.
  if (PyCallable_Check(on_row) == 0) return raise_programming("on_row must be callable");
  return guarded([&]() -> PyObject* {
    auto converted = params_from_py(call.params);
    if (!converted) return nullptr;
    PySink sink(on_row);
    auto streamed = db_of(self).execute_streaming(call.cypher, std::move(*converted), base_options(call), sink);
    if (!streamed) return raise_failure(streamed.error());  // an exception kept by the sink is dropped
    if (sink.restore_pending()) return nullptr;
    Py_RETURN_NONE;
  });
}

PyObject* db_query_arrow(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!in_owner(self)) return nullptr;
  static const char* kwlist[] = {"cypher", "params", "max_rows", "timeout_ms", "batch_rows", nullptr};
  PyObject *cypher = nullptr, *params = nullptr, *max_rows = nullptr, *timeout_ms = nullptr,
           *batch_rows = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOO:query_arrow", const_cast<char**>(kwlist), &cypher, &params,
                                   &max_rows, &timeout_ms, &batch_rows)) {
    return nullptr;
  }
  StatementArgs call;
  if (!statement_args("query_arrow", cypher, params, max_rows, timeout_ms, call)) return nullptr;
  // Not given: 8192; an explicit None is no integer.
  std::optional<std::uint64_t> rows_per_batch = 8192;
  if (batch_rows != nullptr) {
    if (batch_rows == Py_None) {
      PyErr_SetString(PyExc_TypeError, "query_arrow() argument 'batch_rows' must be int, not NoneType");
      return nullptr;
    }
    if (!count_arg(batch_rows, "query_arrow", "batch_rows", rows_per_batch)) return nullptr;
  }
  return guarded([&]() -> PyObject* {
    auto params = params_from_py(call.params);
    if (!params) return nullptr;
    // Signals are handled only while query_arrow runs: a consumer may read
    // the later batches on any thread, without the interpreter's lock.
    auto in_call = std::make_shared<bool>(true);
    lumora_query::ExecutionOptions options = base_options(call);
    options.interrupted = [in_call] { return *in_call && interrupted(); };
    auto opened = db_of(self).open_rows(call.cypher, std::move(*params), options);
    if (!opened) return raise_failure(opened.error());
    std::optional<lumora_query::QueryResult> whole = std::move(opened->whole);
    // A large ordered result the cursor holds compactly: typed over all of
    // it read ahead, its batches made as they are read.
    const auto* held_result = whole ? nullptr : dynamic_cast<const lumora_query::HeldResult*>(&opened->rows->cursor());
    const std::optional<std::size_t> ahead = held_result ? held_result->rows_ahead() : std::nullopt;
    if (!whole && !ahead && !opened->rows->cursor().streamed()) {
      // Its whole result exists already: typed over all of it.
      auto& cursor = opened->rows->cursor();
      whole.emplace();
      whole->columns = cursor.columns();
      while (auto row = cursor.next()) {
        if (!*row) return raise_failure(Error(std::move(row->error())));
        whole->rows.push_back(std::move(**row));
      }
      opened->rows.reset();
    }
    if (whole) {
      // Each batch's rows are freed as it is built.
      auto exported = arrow::export_result(std::move(*whole), *rows_per_batch);
      if (!exported) return raise(Error(std::move(exported.error())));
      return make_arrow_result(std::move(*exported));
    }
    auto held = std::make_shared<PulledRows>(self, std::move(opened->rows));
    const std::vector<std::string> columns = held->rows->cursor().columns();
    arrow::RowPullInto pull = [held](std::vector<lumora_query::Value>& row, lumora_query::StoredCellTaker* taker) {
      auto& cursor = held->rows->cursor();
      return taker != nullptr ? cursor.next_into(row, *taker) : cursor.next_into(row);
    };
    const arrow::RowAt at = [held_result](std::size_t k, std::vector<lumora_query::Value>& row,
                                          lumora_query::StoredCellTaker* taker) {
      held_result->row_ahead(k, row, taker);
    };
    arrow::SoleTags sole_tags;
    for (std::size_t c = 0; ahead && c < columns.size(); ++c) sole_tags.push_back(held_result->sole_tag(c));
    auto exported = ahead ? arrow::export_held(columns, *ahead, sole_tags, at, std::move(pull), *rows_per_batch)
                          : arrow::export_rows(columns, std::move(pull), *rows_per_batch);
    *in_call = false;
    if (!exported) return raise_failure(Error(std::move(exported.error())));
    return make_arrow_result(std::move(*exported));
  });
}

void db_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* object = reinterpret_cast<DatabaseObject*>(self);
  // In a forked child the engine is left as it is: closing it would abort
  // the parent's session, write pages and unlock the file the parent still
  // holds. The child's copy of the memory goes when the child exits.
  if (object->owner.is_current()) {
    try {
      delete object->db;
    } catch (...) {
      // A destructor that fails cannot raise into the collector.
    }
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
     "value) \xe2\x80\x94 one dict per matched row. A write without `RETURN`\n"
     "(`CREATE`, `DELETE`, `SET` ...) returns an empty list.\n"
     "`params`, when given, resolves `$name` placeholders: values may\n"
     "be None/bool/int/float/str, or nested lists and dicts of those.\n"
     "Ints keep their full 64-bit range; an int outside i64 raises.\n"
     "\n"
     "`max_rows` bounds the result: exceeding it raises\n"
     "`OperationalError` *during* evaluation. A plain `MATCH`/`UNWIND`/\n"
     "`WITH` ... `RETURN` stops at the (max_rows + 1)-th row;\n"
     "aggregation, `ORDER BY`, `DISTINCT` and writes take every row\n"
     "before them first, and only `timeout_ms` bounds those.\n"
     "`timeout_ms` bounds wall time (checked cooperatively during\n"
     "evaluation)."},
    {"execute_with_stats", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_execute_with_stats)),
     METH_VARARGS | METH_KEYWORDS,
     "execute_with_stats($self, cypher, params=None, max_rows=None, timeout_ms=None)\n--\n\n"
     "`execute` plus the statement's write counters \xe2\x80\x94 the answer to\n"
     "\"how many did my DELETE delete\". Returns `(rows, stats)` where\n"
     "`stats` is a dict with `nodes_created`, `nodes_deleted`,\n"
     "`relationships_created`, `relationships_deleted`,\n"
     "`properties_set`, `labels_added`, `labels_removed` \xe2\x80\x94 all zero\n"
     "for read-only statements."},
    {"query_arrow", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_query_arrow)),
     METH_VARARGS | METH_KEYWORDS,
     "query_arrow($self, cypher, params=None, max_rows=None, timeout_ms=None, batch_rows=8192)\n--\n\n"
     "Run one Cypher statement and return the result as Arrow \xe2\x80\x94 an\n"
     "object implementing the Arrow PyCapsule protocol\n"
     "(`__arrow_c_stream__`), accepted directly by pyarrow and polars\n"
     "with zero per-value conversion:\n"
     "\n"
     "    table = pyarrow.table(db.query_arrow(\"MATCH (n) RETURN n.x AS x\"))\n"
     "\n"
     "pandas takes that table (`table.to_pandas()`). DuckDB reads the\n"
     "stream twice (schema, then scan): hand it a reader,\n"
     "`pyarrow.RecordBatchReader.from_stream(result)`.\n"
     "\n"
     "Column types are inferred strictly, per column over the whole\n"
     "result, or for a read-only statement outside a session over the\n"
     "rows made before the stream is returned (the first batch, more\n"
     "while a column is only nulls); its later batches are made as the\n"
     "consumer reads. Types: Int64 (64-bit exact), Float64, string,\n"
     "bool, date32, month-day-nano interval for durations, ISO-8601\n"
     "text for other temporals, lists of one element type. A column\n"
     "mixing ints and floats raises `DataError` (silent promotion to\n"
     "float would corrupt integers beyond 2**53 \xe2\x80\x94 cast in the query\n"
     "instead), as do node/edge/map/path columns (project scalar\n"
     "properties); in a later batch the consumer raises it.\n"
     "\n"
     "The stream is single-use: hand it to one consumer. `stats`\n"
     "carries the statement's write counters. `batch_rows` sets the\n"
     "rows per RecordBatch."},
    {"execute_streaming", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(db_execute_streaming)),
     METH_VARARGS | METH_KEYWORDS,
     "execute_streaming($self, cypher, on_row, params=None, max_rows=None, timeout_ms=None)\n--\n\n"
     "Stream a read-only statement's rows to `on_row` instead of\n"
     "materializing a list \xe2\x80\x94 bounded memory no matter how many rows\n"
     "match; the bulk-export path. Refused with `ProgrammingError`\n"
     "inside a session (after `BEGIN`). `on_row` receives one dict\n"
     "per row (same shape as an `execute` row); return `False` to\n"
     "stop the scan early. Accepts exactly the streamable shape (one\n"
     "plain `MATCH ... RETURN`, `SKIP`/`LIMIT` fine) and raises\n"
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

// No module qualifier (bare_type_from_spec). Not a base type (cannot be
// subclassed); no constructor: instances come only from open() and in_memory().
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
  g_type = bare_type_from_spec(&kSpec);
  return g_type;
}

}  // namespace lumora
