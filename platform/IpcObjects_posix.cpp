// Naming and ownership checks of the Linux IPC objects. Objects live in /dev/shm, a sticky
// world-writable folder: once a file there is ours, nobody else can rename or remove it, so a
// check of our own file stays true; an object of another user, or one that grants access to
// others, could be read, written or swapped under us, so it is refused.
#include "IpcObjects_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlatformLog.h"

namespace vplatform {
namespace {

// Where glibc keeps named semaphores: "/N" is the file /dev/shm/sem.N.
constexpr const char* kSemaphoreFolder = "/dev/shm/sem.";

bool SemaphoreFilePath(const char* objectName, char (&path)[kMaxIpcNameSize + 16])
{
    const int length = std::snprintf(path, sizeof path, "%s%s", kSemaphoreFolder, objectName + 1);
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

}  // namespace

void LogIpcError(const char* func, const char* callName, const char* objectName, int error)
{
    // glibc's strerror returns fixed text for every errno the calls here set.
    VPLATFORM_LOG_ERROR(func, "%s(\"%s\") failed: %s (errno %d)", callName, objectName,
                        std::strerror(error), error);
}

bool MakeIpcName(const char* name, char (&out)[kMaxIpcNameSize], const char* func)
{
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) {
        VPLATFORM_LOG_ERROR(func, "invalid IPC name \"%s\"", name != nullptr ? name : "(null)");
        return false;
    }
    const char* prefix = std::getenv("VIPC_PREFIX");
    if (prefix == nullptr) {
        prefix = "";
    }
    const int length = std::snprintf(out, sizeof out, "/%s%s", prefix, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof out || std::strchr(prefix, '/')) {
        VPLATFORM_LOG_ERROR(func, "IPC name \"/%s%s\" is too long or has a '/'", prefix, name);
        return false;
    }
    return true;
}

bool IsPrivateObject(int fd, const char* objectName, const char* func)
{
    struct stat status{};
    if (fstat(fd, &status) != 0) {
        LogIpcError(func, "fstat", objectName, errno);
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

SemaphoreFileState InspectSemaphoreFile(const char* objectName, const char* func)
{
    char path[kMaxIpcNameSize + 16];
    if (!SemaphoreFilePath(objectName, path)) {
        return SemaphoreFileState::Refused;
    }
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return SemaphoreFileState::Missing;
        }
        if (error == ELOOP) {
            VPLATFORM_LOG_ERROR(func, "\"%s\" refused: %s is a symbolic link", objectName, path);
        } else {
            LogIpcError(func, "open", path, error);
        }
        return SemaphoreFileState::Refused;
    }
    const bool isPrivate = IsPrivateObject(fd, objectName, func);
    close(fd);
    return isPrivate ? SemaphoreFileState::Private : SemaphoreFileState::Refused;
}

bool MakeSemaphoreFilePrivate(const char* objectName, const char* func)
{
    char path[kMaxIpcNameSize + 16];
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
