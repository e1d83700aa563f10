// Linux: named objects stay in /dev/shm after their last user ("N" for a region, "sem.N" for
// a semaphore), and the ini reader maps C:\ to $VPLATFORM_ROOT/drive_c.
#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestChannel.h"

namespace integration {

void RemoveNamedObjects(const std::string& prefix) {
    const std::string semaphorePrefix = "sem." + prefix;
    std::vector<std::string> doomed;
    if (DIR* folder = opendir("/dev/shm")) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0 || name.rfind(semaphorePrefix, 0) == 0) {
                doomed.push_back("/dev/shm/" + name);
            }
        }
        closedir(folder);
    }
    for (const std::string& path : doomed) {
        unlink(path.c_str());
    }
}

std::string PrepareServerIniPath(const std::string& folder) {
    testsupport::SetEnvironmentValue("VPLATFORM_ROOT", folder.c_str());
    return folder + "/drive_c/Program Files/Velmor/KVTServer/kvtx.ini";
}

}  // namespace integration
