#pragma once

#include <cstddef>

#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/types.h"

namespace tarn {

// A descent deeper than this many levels can only come from a damaged file
// (for example a cycle of pages); it fails instead of exhausting the stack.
inline constexpr std::size_t MAX_BTREE_DEPTH = 128;

// What the untyped tree code knows of a tree's key and value types.
struct TreeTypes {
  FixedWidth key_width;
  FixedWidth value_width;
  CompareFn compare;
};

template <Key K, Value V>
TreeTypes tree_types_of() {
  return TreeTypes{ValueTraits<K>::fixed_width(), ValueTraits<V>::fixed_width(), compare_fn<K>};
}

}  // namespace tarn
