// Windows: the loader tells a library's entry point whether it is unloaded by FreeLibrary or
// because the process ends. The entry point runs before the library's static destructors.
#include "ProcessExit.h"

#include <windows.h>

#include <atomic>

namespace {
std::atomic<bool> g_processEnding{false};
}  // namespace

bool OtherThreadsEnded() noexcept { return g_processEnding; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved on detach means the process is ending.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        g_processEnding = true;
    }
    return TRUE;
}
