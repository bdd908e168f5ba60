/*
 * Builds and throws InternalError, so both functions exit only by exception.
 */
#include "lumora_base/internal_error.h"

namespace lumora_base {

void fatal(std::string message) { throw InternalError(std::move(message)); }

void unreachable() { fatal("internal error: entered unreachable code"); }

}  // namespace lumora_base
