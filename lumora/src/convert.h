#pragma once

// Python objects to stored values: parameters on their way in.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lumora_graph/property_value.h"
#include "lumora_query/ast.h"

namespace lumora {

// How many lists and dicts may enclose one another in a parameter. A nested
// parameter becomes nested list and map literals in the statement tree, and a
// value is stored with the same bound, so neither limit can be passed; a
// self-containing list is refused here instead of recursing without end.
inline constexpr std::size_t kMaxParamNesting = lumora_graph::MAX_NESTING;
static_assert(kMaxParamNesting <= lumora_query::ast::kMaxTreeDepth);

// How many values one parameter may expand to: every list element and map
// entry at any depth, counted where it appears. A real batch is far smaller;
// lists that share their elements can be small in Python and far larger here.
inline constexpr std::uint64_t kMaxParamValues = 100'000'000;

// Why a value was not converted: a refusal text, or (no text) a Python
// exception that is already set.
struct ConversionFailure {
  std::optional<std::string> refusal;
};

// The UTF-8 text of a str, held by the str (valid while it lives). A lone
// surrogate (from surrogateescape, or a JSON "\ud800") has no UTF-8 form:
// refused with a text naming it.
std::expected<std::string_view, ConversionFailure> str_utf8(PyObject* object);

// None, bool, int (64-bit signed), float (and subclasses), str, and lists and
// dicts of those; anything else is refused with a text naming its type.
std::expected<lumora_graph::PropertyValue, ConversionFailure> py_to_property(PyObject* object);

// The `params` argument (a dict, or null for none) as a parameter map. On
// failure a Python exception is set: ProgrammingError for a name that is not
// a str, DataError "parameter '{}': {}" for a refused value.
std::optional<lumora_graph::PropertyMap> params_from_py(PyObject* params);

}  // namespace lumora
