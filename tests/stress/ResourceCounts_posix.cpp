// Resource counts on Linux, read from /proc/self and /dev/shm, where glibc keeps POSIX shared
// memory as "<name>" and named semaphores as "sem.<name>".
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ResourceCounts.h"

namespace stress {
namespace {

constexpr const char* kShmFolder = "/dev/shm";
constexpr const char* kSemaphorePrefix = "sem.";

// Calls visit for every entry of folder but "." and ".."; false when it cannot be read.
bool ForEachEntry(const char* folder, const std::function<void(const char*)>& visit) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            visit(entry->d_name);
        }
    }
    closedir(dir);
    return true;
}

int CountEntries(const char* folder) {
    int count = 0;
    return ForEachEntry(folder, [&count](const char*) { ++count; }) ? count : -1;
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

bool IsObjectOfPrefix(const std::string& entry, const std::string& prefix) {
    return StartsWith(entry, prefix) || StartsWith(entry, kSemaphorePrefix + prefix);
}

// Every mapping of a /dev/shm file counts, whatever its name: glibc creates a semaphore under a
// temporary name and links it into place, so the mapping keeps the temporary (deleted) name.
int CountSharedMappings() {
    std::ifstream maps("/proc/self/maps");
    if (!maps) {
        return -1;
    }
    const std::string folder = std::string(kShmFolder) + "/";
    int count = 0;
    std::string line;
    while (std::getline(maps, line)) {
        count += line.find(folder) != std::string::npos ? 1 : 0;
    }
    return count;
}

}  // namespace

ResourceCounts CountResources(const std::string& prefix) {
    ResourceCounts counts;
    // The open folder's own descriptor is among the entries; it is not ours to count.
    const int descriptors = CountEntries("/proc/self/fd");
    counts.descriptors = descriptors > 0 ? descriptors - 1 : descriptors;
    counts.threads = CountEntries("/proc/self/task");
    int objects = 0;
    if (ForEachEntry(kShmFolder, [&](const char* name) {
            objects += IsObjectOfPrefix(name, prefix) ? 1 : 0;
        })) {
        counts.ipcObjects = objects;
    }
    counts.ipcMappings = CountSharedMappings();
    return counts;
}

int RemoveIpcObjects(const std::string& prefix) {
    std::vector<std::string> doomed;
    ForEachEntry(kShmFolder, [&](const char* name) {
        if (IsObjectOfPrefix(name, prefix)) {
            doomed.push_back(std::string(kShmFolder) + "/" + name);
        }
    });
    int removed = 0;
    for (const std::string& path : doomed) {
        removed += unlink(path.c_str()) == 0 ? 1 : 0;
    }
    return removed;
}

}  // namespace stress
