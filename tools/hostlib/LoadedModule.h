// The module library loaded by path with both entry points looked up, as the platform's loader
// does it: what every host does before it hands the module its context record.
#pragma once

#include <cstdint>
#include <string>

#include "ModuleContext.h"
#include "ModuleLibrary.h"
#include "VOrvaneServerPlugin.h"

namespace orvane_hostlib {

// What Open found, one value per cause of failure.
enum class OpenResult {
    Ok,
    LibraryLoad,    // the library is missing or the system cannot load it
    NoLoadEntry,    // VOrvaneServerModuleLoad is not exported
    NoUnloadEntry,  // VOrvaneServerModuleUnload is not exported
};

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule() { Close(); }

    // Loads the library at path and looks both entry points up. On failure error is a line
    // that names the library and the cause, and nothing is held.
    OpenResult Open(const std::string& path, std::string& error);
    // Open, then the load entry on ctx, which must succeed and register the module's callback
    // in ctx. Empty on success, else what failed; nothing is held then.
    std::string OpenAndLoad(const std::string& path, ModuleContext& ctx);

    // The entry points; the library must be open.
    int32_t Load(ModuleContext& ctx) const { return m_load(&ctx); }
    int32_t Unload(ModuleContext& ctx) const { return m_unload(&ctx); }

    // Unloads the library, which runs the module's teardown; the callback registered in a
    // context record dangles from here on. Nothing happens when none is open.
    void Close();
    bool IsOpen() const { return m_load != nullptr; }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

private:
    ModuleLibrary m_library;
    VOrvaneModuleEntry m_load = nullptr;
    VOrvaneModuleEntry m_unload = nullptr;
};

}  // namespace orvane_hostlib
