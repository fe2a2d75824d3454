/*
 * Holds one process-wide flag in a function-local static, so every caller reads and writes the
 * same bool.
 */
#include "AbortRequest.h"

namespace vireo {

bool& BatchAbortRequest()
{
    static bool requested = false;
    return requested;
}

} // namespace vireo
