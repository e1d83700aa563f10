// Loading the module library by path and looking its entry points up by name: dlopen / dlsym
// in ModuleLibrary_posix.cpp, LoadLibrary / GetProcAddress in ModuleLibrary_win.cpp. The build
// links exactly one of them.
#pragma once

#include <string>

#include "VOrvaneServerPlugin.h"

namespace orvane_hostlib {

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();  // closes the library if still open

    // Loads the library at path. On failure returns false, error says why (the system's text),
    // and nothing is held.
    bool Open(const std::string& path, std::string& error);
    // The exported entry point of that name, or null when the library has none.
    VOrvaneModuleEntry Entry(const char* name) const;
    // Unloads the library; this runs the module's teardown. Nothing happens when none is open.
    void Close();

    // The module library beside this executable: libVOrvaneServerPlugin.so or
    // VOrvaneServerPlugin.dll; on POSIX, when none is there, the one in ../lib (an installed
    // tree).
    static std::string DefaultPath();

    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

private:
    void* m_handle = nullptr;  // the system's handle of the loaded library
};

}  // namespace orvane_hostlib
