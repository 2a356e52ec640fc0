/*
 * Turns an errno value into an Error carrying the system's text for it.
 */
#include "core/error.h"

#include <cstring>

namespace pw {

Error system_error(int errnum) { return Error(std::strerror(errnum)); }

}  // namespace pw
