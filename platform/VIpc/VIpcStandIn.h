// What only the IPC stand-in offers hosts and tests: a prefix of every object's name, so that
// test runs and several hosts on one machine live side by side. Both sides must use the same.
#pragma once

#include "VIpc.h"

// The object for name N is "/" + prefix + N on Linux (for shm_open and sem_open alike), and
// prefix + N on Windows. Read at every Open.
#define VIPC_PREFIX_ENV "VIPC_PREFIX"
