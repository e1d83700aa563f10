// Windows: a named object goes with its last handle, so nothing is left to remove; the ini
// reader takes the path as it is.
#include <string>

#include "TestChannel.h"

namespace integration {

void RemoveNamedObjects(const std::string& prefix) { (void)prefix; }

std::string PrepareServerIniPath(const std::string& folder) {
    (void)folder;
    return "C:\\Program Files\\Velmor\\KVTServer\\kvtx.ini";
}

}  // namespace integration
