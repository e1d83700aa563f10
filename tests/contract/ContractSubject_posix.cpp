// The stand-ins on Linux: a POSIX shared-memory object is grown in place; named objects stay
// after their last user until unlinked.
#include "ContractSubject.h"
#include "IpcCleanup.h"

namespace contract {

bool GrowsUndersizedRegions() { return true; }

void ForgetObjects(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        RemoveIpcObjects(name);
    }
}

}  // namespace contract
