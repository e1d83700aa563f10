// What the stress counts before and after each phase to catch leaks: this process's open file
// descriptors, its threads, the named IPC objects under the run's prefix, and this process's
// mappings of shared-memory and semaphore files. Counting and removing the objects is per system
// (ResourceCounts_posix.cpp).
#pragma once

#include <string>

namespace stress {

struct ResourceCounts {
    int descriptors = -1;
    int threads = -1;
    int ipcObjects = -1;   // named objects (shared memory and semaphores) under the prefix
    int ipcMappings = -1;  // this process's mappings of shared-memory and semaphore files

    bool operator==(const ResourceCounts& other) const {
        return descriptors == other.descriptors && threads == other.threads &&
               ipcObjects == other.ipcObjects && ipcMappings == other.ipcMappings;
    }
    bool operator!=(const ResourceCounts& other) const { return !(*this == other); }
};

// prefix is the run's VIPC_PREFIX.
ResourceCounts CountResources(const std::string& prefix);

// Removes every named IPC object under prefix; the number removed.
int RemoveIpcObjects(const std::string& prefix);

}  // namespace stress
