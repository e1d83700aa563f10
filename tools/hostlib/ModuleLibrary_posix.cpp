// POSIX loader of the module library. Only dlopen / dlsym / dlclose and the executable's own
// path belong here; what to do with the module is the host's.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "ModuleLibrary.h"

namespace orvane_hostlib {

ModuleLibrary::~ModuleLibrary() { Close(); }

bool ModuleLibrary::Open(const std::string& path, std::string& error) {
    Close();
    // RTLD_NOW: an unresolved symbol of the module is a load failure here, not a crash later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = dlerror();
        error = reason ? reason : "dlopen failed";
        return false;
    }
    return true;
}

VOrvaneModuleEntry ModuleLibrary::Entry(const char* name) const {
    if (m_handle == nullptr) {
        return nullptr;
    }
    // POSIX guarantees that a function's address survives the trip through dlsym's void*.
    return reinterpret_cast<VOrvaneModuleEntry>(dlsym(m_handle, name));
}

void ModuleLibrary::Close() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

std::string ModuleLibrary::DefaultPath() {
    const std::string fileName = "libVOrvaneServerPlugin.so";
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return "./" + fileName;
    }
    const std::string executable(self, static_cast<size_t>(length));
    const std::string folder = executable.substr(0, executable.rfind('/') + 1);
    // A build keeps the module beside the programs; an installed tree in lib/ beside bin/.
    const std::string beside = folder + fileName;
    const std::string installed = folder + "../lib/" + fileName;
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed
                                                                                     : beside;
}

}  // namespace orvane_hostlib
