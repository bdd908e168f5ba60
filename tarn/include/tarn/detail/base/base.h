#pragma once

// The engine's names for the shared base helpers: the engine's code says
// `ByteSpan`, `fatal`, `Mutex<T>` inside namespace tarn.

#include "lumora_base/bytes.h"
#include "lumora_base/checked_math.h"
#include "lumora_base/debug_format.h"
#include "lumora_base/endian.h"
#include "lumora_base/internal_error.h"
#include "lumora_base/poison_mutex.h"
#include "lumora_base/u128.h"
#include "lumora_base/utf8.h"

namespace tarn {
using namespace lumora_base;
}  // namespace tarn
