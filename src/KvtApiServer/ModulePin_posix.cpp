// POSIX: unloading runs the server's destructor, which wakes and joins the worker; a thread's
// exit does not wait for the loader, so no reference is needed.
#include "ModulePin.h"

ModulePin ModulePin::Acquire() noexcept { return ModulePin(nullptr); }

ModulePin::~ModulePin() = default;

void ModulePin::ReleaseAndEndThread() noexcept {}
