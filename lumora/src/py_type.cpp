#include "py_type.h"

#include <cstring>

#include "py_ref.h"

namespace lumora {

PyObject* bare_type_from_spec(PyType_Spec* spec) {
  PyRef type(PyType_FromSpec(spec));
  if (!type) return nullptr;
  // repr names a class of builtins by its tp_name, which the spec's dotted
  // name fills; setting __name__ replaces it with the bare name.
  const char* dot = std::strrchr(spec->name, '.');
  PyRef name(PyUnicode_FromString(dot != nullptr ? dot + 1 : spec->name));
  if (!name || PyObject_SetAttrString(type.get(), "__name__", name.get()) < 0) return nullptr;
  return type.release();
}

}  // namespace lumora
