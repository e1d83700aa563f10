// POSIX: exit() runs the libraries' teardown while the other threads still run.
#include "ProcessExit.h"

bool OtherThreadsEnded() noexcept { return false; }
