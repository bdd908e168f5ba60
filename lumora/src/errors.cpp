/*
 * Turns failures into raised Python exceptions. The exception classes are made on first use and
 * cached in a global, which the raise functions other than raise_internal reach through
 * exception_classes(). An Error is sorted by the failure it holds: graph failures go through
 * graph_class, query failures through query_class, which passes a wrapped graph failure on to
 * graph_class. raise_with then builds the instance and sets it, and its null result travels up as
 * the caller's return value.
 */
#include "errors.h"

#include <fmt/format.h>

#include "py_ref.h"

namespace lumora {
namespace {

using lumora_graph::GraphError;
using lumora_query::QueryError;
using lumora_query::QueryErrorKind;

ExceptionClasses g_classes;

// The name must be dotted: Python takes the part before the last dot as the class's module.
PyObject* make_class(const char* name, const char* doc, PyObject* base) {
  return PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
}

// Node still has relationships, or a unique index refused the value.
bool is_integrity(const GraphError& error) {
  return error.is<GraphError::NodeHasEdges>() || error.is<GraphError::UniqueConstraintViolation>();
}

PyObject* graph_class(const ExceptionClasses& c, const GraphError& error) {
  if (is_integrity(error)) return c.integrity;
  // A second CREATE INDEX for the same pair is the caller's mistake.
  if (error.is<GraphError::IndexExists>()) return c.programming;
  return c.operational;
}

PyObject* query_class(const ExceptionClasses& c, const QueryError& error) {
  switch (error.kind()) {
    case QueryErrorKind::Syntax:
    case QueryErrorKind::Semantic:
    case QueryErrorKind::UnboundVariable:
    case QueryErrorKind::MissingParam:
      return c.programming;
    case QueryErrorKind::Type:
      return c.data;
    // A graph failure wrapped in a query error is classified by its own kind, so a unique-index
    // violation met by a query raises IntegrityError, just as a bare GraphError would.
    case QueryErrorKind::Graph:
      if (const auto* graph = error.graph_error<GraphError>()) return graph_class(c, *graph);
      return c.operational;
    case QueryErrorKind::Cancelled:
    case QueryErrorKind::Timeout:
    case QueryErrorKind::ResourceLimit:
      return c.operational;
  }
  return c.operational;
}

// Raises an instance of `cls` made with `message` as its only argument.
PyObject* raise_with(PyObject* cls, std::string_view message) {
  // Invalid UTF-8 becomes replacement characters, so a malformed message cannot swap the intended
  // exception for a UnicodeDecodeError.
  PyRef text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return nullptr;
  PyRef instance(PyObject_CallOneArg(cls, text.get()));
  if (!instance) return nullptr;
  PyErr_SetObject(cls, instance.get());
  return nullptr;
}

}  // namespace

const ExceptionClasses* exception_classes() {
  // integrity is filled last, so a non-null value means all five exist. Moving it up in subs would
  // let a half-made set be returned.
  if (g_classes.integrity != nullptr) return &g_classes;
  // The base first: the other four derive from it.
  if (g_classes.error == nullptr) {
    g_classes.error = make_class("lumora.Error", "Base class for every Lumora error.", PyExc_Exception);
    if (g_classes.error == nullptr) return nullptr;
  }
  struct Sub {
    PyObject** slot;
    const char* name;
    const char* doc;
  };
  const Sub subs[] = {
      {&g_classes.programming, "lumora.ProgrammingError",
       "The query itself is at fault: syntax error, semantic error, unbound variable, missing $parameter, or "
       "misuse of an API (e.g. COMMIT with no open transaction)."},
      {&g_classes.data, "lumora.DataError",
       "A value's type or range is at fault: arithmetic on a non-number, integer overflow, an unstorable parameter "
       "value."},
      {&g_classes.operational, "lumora.OperationalError",
       "The operation failed for runtime reasons outside the query text: timeout, cancellation, a resource limit "
       "(max_rows), storage-level failure, or a closed/timed-out transaction."},
      {&g_classes.integrity, "lumora.IntegrityError",
       "A graph integrity rule rejected the write: unique-index violation, or deleting a node that still has "
       "relationships without DETACH."},
  };
  for (const Sub& sub : subs) {
    // After a failed call, the next one keeps the classes already made and resumes at the first
    // empty slot.
    if (*sub.slot != nullptr) continue;
    *sub.slot = make_class(sub.name, sub.doc, g_classes.error);
    if (*sub.slot == nullptr) return nullptr;
  }
  return &g_classes;
}

PyObject* raise(const Error& error) {
  const ExceptionClasses* classes = exception_classes();
  // Without the classes, the exception from their creation stays set and is what the caller sees.
  if (classes == nullptr) return nullptr;
  const std::string message = error.message();
  if (const auto* graph = std::get_if<GraphError>(&error.inner())) {
    return raise_with(graph_class(*classes, *graph), message);
  }
  return raise_with(query_class(*classes, std::get<QueryError>(error.inner())), message);
}

PyObject* raise_programming(std::string_view message) {
  const ExceptionClasses* classes = exception_classes();
  return classes == nullptr ? nullptr : raise_with(classes->programming, message);
}

PyObject* raise_data(std::string_view message) {
  const ExceptionClasses* classes = exception_classes();
  return classes == nullptr ? nullptr : raise_with(classes->data, message);
}

PyObject* raise_operational(std::string_view message) {
  const ExceptionClasses* classes = exception_classes();
  return classes == nullptr ? nullptr : raise_with(classes->operational, message);
}

// SystemError is built in, so this works even when the module's own classes could not be made.
PyObject* raise_internal(std::string_view message) { return raise_with(PyExc_SystemError, message); }

}  // namespace lumora
