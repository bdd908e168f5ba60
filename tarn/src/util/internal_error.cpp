/*
 * Both functions leave by throwing InternalError, so neither returns normally.
 */
#include "util/internal_error.h"

namespace tarn {

void fatal(std::string message) { throw InternalError(std::move(message)); }

void unreachable() { fatal("internal error: entered unreachable code"); }

}  // namespace tarn
