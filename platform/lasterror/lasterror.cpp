/*
 * Keeps one error number for each thread, zero until it is set.
 */
#include "platform/lasterror/lasterror.h"

namespace plat {

namespace {
thread_local int tLastError = 0;
}

int GetLastError() { return tLastError; }
void SetLastError(int ACode) { tLastError = ACode; }

} // namespace plat
