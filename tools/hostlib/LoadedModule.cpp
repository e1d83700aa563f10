// Opening the module library and checking what its load entry leaves in the context record.
#include "LoadedModule.h"

#include "OrvaneProtocol.h"

namespace orvane_hostlib {

// Opens the library, resolves both entry points and, through OpenAndLoad, runs the load entry and
// checks its outcome. The entry pointers are stored only once both are found, so IsOpen stays
// false after a failed Open.
OpenResult LoadedModule::Open(const std::string& path, std::string& error) {
    Close();
    if (!m_library.Open(path, error)) {
        error = "cannot load the module library " + path + ": " + error;
        return OpenResult::LibraryLoad;
    }
    const VOrvaneModuleEntry load = m_library.Entry(VORVANE_LOAD_SYMBOL);
    const VOrvaneModuleEntry unload = m_library.Entry(VORVANE_UNLOAD_SYMBOL);
    if (load == nullptr || unload == nullptr) {
        error = path + " does not export " + (load == nullptr ? VORVANE_LOAD_SYMBOL
                                                              : VORVANE_UNLOAD_SYMBOL);
        m_library.Close();
        return load == nullptr ? OpenResult::NoLoadEntry : OpenResult::NoUnloadEntry;
    }
    m_load = load;
    m_unload = unload;
    return OpenResult::Ok;
}

std::string LoadedModule::OpenAndLoad(const std::string& path, ModuleContext& ctx) {
    std::string error;
    if (Open(path, error) != OpenResult::Ok) {
        return error;
    }
    const int32_t result = Load(ctx);
    if (result != V_OK) {
        error = path + ": " VORVANE_LOAD_SYMBOL " returned " + std::to_string(result);
    } else if (ctx.msgCallback == nullptr) {
        // A load that returns V_OK still fails here if it left no callback, since Deliver calls
        // that pointer without a test.
        error = path + ": " VORVANE_LOAD_SYMBOL " registered no message callback";
    }
    if (!error.empty()) {
        Close();
    }
    return error;
}

// The entry pointers refer to code inside the library, so they are nulled with it; IsOpen reads
// m_load.
void LoadedModule::Close() {
    m_library.Close();
    m_load = nullptr;
    m_unload = nullptr;
}

}  // namespace orvane_hostlib
