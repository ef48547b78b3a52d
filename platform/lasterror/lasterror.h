#pragma once

// The calling thread's last-error code, in place of the system's: a routine that reports its
// outcome only this way leaves its result code here, and the caller reads it afterwards.

namespace plat {

int GetLastError();
void SetLastError(int ACode);

} // namespace plat
