// Windows loader of the module library. Only LoadLibrary / GetProcAddress / FreeLibrary and
// the executable's own path belong here; what to do with the module is the host's.
#include <windows.h>

#include <cstdio>

#include "ModuleLibrary.h"

namespace orvane_hostlib {

ModuleLibrary::~ModuleLibrary() { Close(); }

bool ModuleLibrary::Open(const std::string& path, std::string& error) {
    Close();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        char text[256] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text, nullptr);
        char prefix[64];
        std::snprintf(prefix, sizeof prefix,
                      "LoadLibrary error %lu: ", static_cast<unsigned long>(code));
        error = std::string(prefix) + text;
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) {
            error.pop_back();
        }
        return false;
    }
    m_handle = module;
    return true;
}

VOrvaneModuleEntry ModuleLibrary::Entry(const char* name) const {
    if (m_handle == nullptr) {
        return nullptr;
    }
    FARPROC address = GetProcAddress(static_cast<HMODULE>(m_handle), name);
    // FARPROC has no parameters; going through void (*)(void) is the cast that GCC accepts
    // between unrelated function types without a warning.
    return reinterpret_cast<VOrvaneModuleEntry>(reinterpret_cast<void (*)(void)>(address));
}

void ModuleLibrary::Close() {
    if (m_handle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(m_handle));
        m_handle = nullptr;
    }
}

std::string ModuleLibrary::DefaultPath() {
    const std::string fileName = "VOrvaneServerPlugin.dll";
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return fileName;
    }
    const std::string executable(self, length);
    return executable.substr(0, executable.find_last_of("\\/") + 1) + fileName;
}

}  // namespace orvane_hostlib
