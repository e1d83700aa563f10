// Windows: the worker holds a reference on the module from before it starts, and drops it with
// FreeLibraryAndExitThread, which never returns into the module's code. A FreeLibrary by the
// host while the bridge runs therefore leaves the module loaded until the worker has ended.
#include "ModulePin.h"

#include <windows.h>

ModulePin ModulePin::Acquire() noexcept {
    HMODULE self = nullptr;
    const auto address = reinterpret_cast<LPCWSTR>(&ModulePin::Acquire);
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &self)) {
        return ModulePin(nullptr);
    }
    return ModulePin(self);
}

ModulePin::~ModulePin() {
    if (m_module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(m_module));
    }
}

void ModulePin::ReleaseAndEndThread() noexcept {
    if (m_module != nullptr) {
        HMODULE module = static_cast<HMODULE>(m_module);
        m_module = nullptr;
        FreeLibraryAndExitThread(module, 0);
    }
}
