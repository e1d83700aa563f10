// Naming and ownership checks of the Linux IPC objects. Objects live in /dev/shm, a sticky
// world-writable folder: once a file there is ours, nobody else can rename or remove it, so a
// check of our own file stays true; an object of another user, or one that grants access to
// others, could be read, written or swapped under us, so it is refused.
#include "IpcObjects_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "PlatformLog.h"
#include "VIpcStandIn.h"

namespace vplatform {
namespace {

// Where glibc keeps named semaphores: "/N" is the file /dev/shm/sem.N.
constexpr char kSemaphoreFolder[] = "/dev/shm/sem.";
constexpr size_t kSemaphorePathSize = sizeof kSemaphoreFolder + kMaxIpcNameSize;

// Joins parts into out as one string, when it fits (terminating zero included) in size bytes.
bool Join(char* out, size_t size, std::initializer_list<const char*> parts) {
    size_t used = 0;
    for (const char* part : parts) {
        const size_t length = std::strlen(part);
        if (length >= size - used) {
            return false;
        }
        std::memcpy(out + used, part, length);
        used += length;
    }
    out[used] = '\0';
    return true;
}

bool SemaphoreFilePath(const char* objectName, char (&path)[kSemaphorePathSize]) {
    return Join(path, sizeof path, {kSemaphoreFolder, objectName + 1});
}

}  // namespace

void LogIpcError(const char* func, const char* callName, const char* objectName, int error) {
    // glibc's strerror returns fixed text for every errno the calls here set.
    VPLATFORM_LOG_ERROR(func, "%s(\"%s\") failed: %s (errno %d)", callName, objectName,
                        std::strerror(error), error);
}

bool MakeIpcName(const char* name, char (&out)[kMaxIpcNameSize], const char* func) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) {
        VPLATFORM_LOG_ERROR(func, "invalid IPC name \"%s\"", name != nullptr ? name : "(null)");
        return false;
    }
    const char* prefix = std::getenv(VIPC_PREFIX_ENV);
    if (prefix == nullptr) {
        prefix = "";
    }
    if (!Join(out, sizeof out, {"/", prefix, name}) || std::strchr(prefix, '/') != nullptr) {
        VPLATFORM_LOG_ERROR(func, "IPC name \"/%s%s\" is too long or has a '/'", prefix, name);
        return false;
    }
    return true;
}

bool IsPrivateObject(const struct stat& status, const char* objectName, const char* func) {
    if (S_ISLNK(status.st_mode)) {
        VPLATFORM_LOG_ERROR(func, "\"%s\" refused: it is a symbolic link", objectName);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        VPLATFORM_LOG_ERROR(func, "\"%s\" refused: not a regular file", objectName);
        return false;
    }
    if (status.st_uid != geteuid()) {
        VPLATFORM_LOG_ERROR(func, "\"%s\" refused: owned by user %u, not by this user (%u)",
                            objectName, static_cast<unsigned>(status.st_uid),
                            static_cast<unsigned>(geteuid()));
        return false;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        VPLATFORM_LOG_ERROR(func, "\"%s\" refused: mode %03o grants group or other access",
                            objectName, static_cast<unsigned>(status.st_mode & 0777));
        return false;
    }
    return true;
}

// One lstat, not open + fstat + close: the status of the name itself is what counts, and
// sem_open opens the file by that name right after.
SemaphoreFileState InspectSemaphoreFile(const char* objectName, const char* func) {
    char path[kSemaphorePathSize];
    if (!SemaphoreFilePath(objectName, path)) {
        return SemaphoreFileState::Refused;
    }
    struct stat status {};
    if (lstat(path, &status) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return SemaphoreFileState::Missing;
        }
        LogIpcError(func, "lstat", path, error);
        return SemaphoreFileState::Refused;
    }
    return IsPrivateObject(status, objectName, func) ? SemaphoreFileState::Private
                                                     : SemaphoreFileState::Refused;
}

bool MakeSemaphoreFilePrivate(const char* objectName, const char* func) {
    char path[kSemaphorePathSize];
    if (!SemaphoreFilePath(objectName, path)) {
        return false;
    }
    // By path, since a umask of 0777 leaves a file that not even its owner may open. Safe: the
    // name was free when sem_open linked our file there, and only we may replace our file.
    if (chmod(path, S_IRUSR | S_IWUSR) != 0) {
        LogIpcError(func, "chmod", path, errno);
        return false;
    }
    return true;
}

}  // namespace vplatform
