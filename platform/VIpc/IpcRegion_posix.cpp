// The Linux shared-memory region behind VShareMemory: opened first and created private only
// when missing, grown and given its storage only when it lacks some, then mapped. The checks
// that keep another user's region out are in IpcObjects_posix.
#include "IpcRegion_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "IpcObjects_posix.h"
#include "PlatformLog.h"

#if defined(__SANITIZE_ADDRESS__)
#define VIPC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIPC_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VIPC_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace vplatform {
namespace {

// The region's descriptor, opened after the privacy check or created private, and its status
// (a new region's is empty); -1 on failure. Opening comes first: the region exists on every
// start but the very first.
int OpenOrCreateRegion(const char* objectName, const char* func, struct stat& status) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(objectName, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0) {
            if (fstat(fd, &status) != 0) {
                LogIpcError(func, "fstat", objectName, errno);
                close(fd);
                return -1;
            }
            if (!IsPrivateObject(status, objectName, func)) {
                close(fd);
                return -1;
            }
            return fd;
        }
        if (errno == ELOOP) {
            VPLATFORM_LOG_ERROR(func, "\"%s\" refused: it is a symbolic link", objectName);
            return -1;
        }
        if (errno != ENOENT) {
            LogIpcError(func, "shm_open", objectName, errno);
            return -1;
        }
        fd = shm_open(objectName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            // The umask may have narrowed the mode; make it exactly 0600.
            if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
                LogIpcError(func, "fchmod", objectName, errno);
                close(fd);
                return -1;
            }
            status = {};
            return fd;
        }
        if (errno != EEXIST) {
            LogIpcError(func, "shm_open", objectName, errno);
            return -1;
        }
        // Created by another process since our open: open it in the next round.
    }
    VPLATFORM_LOG_ERROR(func, "\"%s\" keeps appearing and disappearing while being opened",
                        objectName);
    return -1;
}

// Whether every byte of the region up to its size has storage; tmpfs counts st_blocks in
// 512-byte units of the pages it has given the file, and a hole leaves a page out.
bool FullyBacked(const struct stat& status) {
    return static_cast<long long>(status.st_blocks) * 512 >= static_cast<long long>(status.st_size);
}

// Grows the region to size if it is smaller and reserves its storage, so that no access to the
// mapping can fault on a full tmpfs. A larger region keeps its size. A region of the size with
// all its storage, as every start but the first finds it, is left as it is.
bool ReserveRegion(int fd, int32_t size, const struct stat& status, const char* objectName,
                   const char* func) {
    if (status.st_size >= size && FullyBacked(status)) {
        return true;
    }
    int error = 0;
    do {
        error = posix_fallocate(fd, 0, size);
    } while (error == EINTR);
    if (error != 0) {
        LogIpcError(func, "posix_fallocate", objectName, error);
        return false;
    }
    return true;
}

// Under AddressSanitizer only: the last page of a mapping runs on past the region's size, where
// an access just past the buffer would land unnoticed. Those bytes are poisoned while mapped and
// made usable again before the unmap, as the addresses may be handed out anew.
void SetPageTailPoisoned(void* data, int32_t size, bool poisoned) {
#if defined(VIPC_ADDRESS_SANITIZER)
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto used = static_cast<size_t>(size);
    const size_t tail = (page - used % page) % page;
    char* end = static_cast<char*>(data) + used;
    if (poisoned) {
        ASAN_POISON_MEMORY_REGION(end, tail);
    } else {
        ASAN_UNPOISON_MEMORY_REGION(end, tail);
    }
#else
    (void)data;
    (void)size;
    (void)poisoned;
#endif
}

}  // namespace

void* MapRegion(const char* objectName, int32_t size, const char* func) {
    if (size <= 0) {
        VPLATFORM_LOG_ERROR(func, "\"%s\": invalid size %d", objectName, static_cast<int>(size));
        return nullptr;
    }
    struct stat status {};
    const int fd = OpenOrCreateRegion(objectName, func, status);
    if (fd < 0) {
        return nullptr;
    }
    void* data = nullptr;
    if (ReserveRegion(fd, size, status, objectName, func)) {
        void* mapped =
            mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            LogIpcError(func, "mmap", objectName, errno);
        } else {
            SetPageTailPoisoned(mapped, size, true);
            data = mapped;
        }
    }
    close(fd);  // the mapping keeps the region
    return data;
}

bool UnmapRegion(void* data, int32_t size, const char* objectName, const char* func) {
    SetPageTailPoisoned(data, size, false);
    if (munmap(data, static_cast<size_t>(size)) != 0) {
        LogIpcError(func, "munmap", objectName, errno);
        return false;
    }
    return true;
}

}  // namespace vplatform
