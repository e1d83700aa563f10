// The IPC stand-in on Linux: POSIX shared memory (shm_open, mmap) and named POSIX semaphores
// (sem_open), both named "/" + $VIPC_PREFIX + name. Either side may come first: Open creates
// the object with mode 0600 when it is missing, else opens it after checking it is private.
#include "VIpc.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "IpcObjects_posix.h"
#include "MsgHeader.h"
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

using vplatform::kMaxIpcNameSize;
using vplatform::LogIpcError;

// Nothing here unlinks an object: the module and the RPC side start and stop independently and
// must find each other under the same names each time, so objects stay until the machine
// restarts or someone removes them; the module's side clears what an earlier session left.

namespace {

// What a VShareMemory's opaque handle points to while mapped: the name for log lines. The
// descriptor itself is closed once mapped; the mapping keeps the region.
struct RegionHandle {
    char name[kMaxIpcNameSize];
};

// What a VSystemSemaphore's opaque handle points to: the semaphore and its name for log lines.
struct SemaphoreHandle {
    sem_t* sem;
    char name[kMaxIpcNameSize];
};

// Another process may create or remove the object between our open and create attempts; a few
// rounds settle that race.
constexpr int kOpenAttempts = 3;

// The region's descriptor, opened after the privacy check or created private, and its status
// (a new region's is empty); -1 on failure. Opening comes first: the region exists on every
// start but the very first.
int OpenOrCreateRegion(const char* objectName, const char* func, struct stat& status)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(objectName, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0) {
            if (fstat(fd, &status) != 0) {
                LogIpcError(func, "fstat", objectName, errno);
                close(fd);
                return -1;
            }
            if (!vplatform::IsPrivateObject(status, objectName, func)) {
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
bool FullyBacked(const struct stat& status)
{
    return static_cast<long long>(status.st_blocks) * 512 >=
           static_cast<long long>(status.st_size);
}

// Grows the region to size if it is smaller and reserves its storage, so that no access to the
// mapping can fault on a full tmpfs. A larger region keeps its size. A region of the size with
// all its storage, as every start but the first finds it, is left as it is.
bool ReserveRegion(int fd, int32_t size, const struct stat& status, const char* objectName,
                   const char* func)
{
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
void SetPageTailPoisoned(void* data, int32_t size, bool poisoned)
{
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

// The region of size bytes mapped, or MAP_FAILED (logged).
void* MapRegion(const char* objectName, int32_t size, const char* func)
{
    if (size <= 0) {
        VPLATFORM_LOG_ERROR(func, "\"%s\": invalid size %d", objectName, static_cast<int>(size));
        return MAP_FAILED;
    }
    struct stat status{};
    const int fd = OpenOrCreateRegion(objectName, func, status);
    if (fd < 0) {
        return MAP_FAILED;
    }
    void* data = MAP_FAILED;
    if (ReserveRegion(fd, size, status, objectName, func)) {
        data = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            LogIpcError(func, "mmap", objectName, errno);
        } else {
            SetPageTailPoisoned(data, size, true);
        }
    }
    close(fd);  // the mapping keeps the region
    return data;
}

// The semaphore, opened after the privacy check of its file or created private; null on
// failure. Opening comes first: creating costs a temporary file, a link and an unlink, and the
// semaphore exists on every start but the very first.
sem_t* OpenOrCreateSemaphore(const char* objectName, const char* func)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        sem_t* sem = SEM_FAILED;
        switch (vplatform::InspectSemaphoreFile(objectName, func)) {
        case vplatform::SemaphoreFileState::Refused:
            return nullptr;
        case vplatform::SemaphoreFileState::Private:
            sem = sem_open(objectName, 0);
            if (sem != SEM_FAILED) {
                return sem;
            }
            if (errno != ENOENT) {
                LogIpcError(func, "sem_open", objectName, errno);
                return nullptr;
            }
            break;  // removed since the check: look again
        case vplatform::SemaphoreFileState::Missing:
            sem = sem_open(objectName, O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0);
            if (sem != SEM_FAILED) {
                if (!vplatform::MakeSemaphoreFilePrivate(objectName, func)) {
                    sem_close(sem);
                    return nullptr;
                }
                return sem;
            }
            if (errno != EEXIST) {
                LogIpcError(func, "sem_open", objectName, errno);
                return nullptr;
            }
            break;  // created by another process since the check: check it and open it
        }
    }
    VPLATFORM_LOG_ERROR(func, "\"%s\" keeps appearing and disappearing while being opened",
                        objectName);
    return nullptr;
}

// Takes every release that an earlier session left behind.
void DrainSemaphore(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {
    }
}

timespec DeadlineAfter(int32_t timeoutMs)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long ms = timeoutMs;
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace

// ---- VShareMemory --------------------------------------------------------------------------

VShareMemory::~VShareMemory() { Close(); }

int32_t VShareMemory::Open(const char* name, int32_t size, VSide side, const VSecurity* security)
{
    (void)side;      // both sides open the region alike; the module clears it itself
    (void)security;  // objects are always private to this user
    static const char* const kFunc = "VShareMemory::Open";
    Close();
    auto* handle = new (std::nothrow) RegionHandle{};
    if (handle == nullptr) {
        VPLATFORM_LOG_ERROR(kFunc, "out of memory for \"%s\"", name != nullptr ? name : "(null)");
        return V_FAIL;
    }
    void* data = MAP_FAILED;
    if (vplatform::MakeIpcName(name, handle->name, kFunc)) {
        data = MapRegion(handle->name, size, kFunc);
    }
    if (data == MAP_FAILED) {
        delete handle;
        return V_FAIL;
    }
    m_handle = handle;
    m_data = data;
    m_size = size;
    return V_OK;
}

void* VShareMemory::Data() { return m_data; }

int32_t VShareMemory::Close()
{
    auto* handle = static_cast<RegionHandle*>(m_handle);
    if (handle == nullptr) {
        return V_OK;
    }
    SetPageTailPoisoned(m_data, m_size, false);
    const int result = munmap(m_data, static_cast<size_t>(m_size));
    if (result != 0) {
        LogIpcError("VShareMemory::Close", "munmap", handle->name, errno);
    }
    delete handle;
    m_handle = nullptr;
    m_data = nullptr;
    m_size = 0;
    return result == 0 ? V_OK : V_FAIL;
}

// ---- VSystemSemaphore ----------------------------------------------------------------------

VSystemSemaphore::~VSystemSemaphore() { Close(); }

int32_t VSystemSemaphore::Open(const char* name, VSide side, const VSecurity* security)
{
    (void)security;  // objects are always private to this user
    static const char* const kFunc = "VSystemSemaphore::Open";
    Close();
    auto* handle = new (std::nothrow) SemaphoreHandle{};
    if (handle == nullptr) {
        VPLATFORM_LOG_ERROR(kFunc, "out of memory for \"%s\"", name != nullptr ? name : "(null)");
        return V_FAIL;
    }
    if (!vplatform::MakeIpcName(name, handle->name, kFunc) ||
        (handle->sem = OpenOrCreateSemaphore(handle->name, kFunc)) == nullptr) {
        delete handle;
        return V_FAIL;
    }
    if (side == VSIDE_MODULE) {
        DrainSemaphore(handle->sem);
    }
    m_handle = handle;
    return V_OK;
}

bool VSystemSemaphore::Opened() const { return m_handle != nullptr; }

int32_t VSystemSemaphore::Acquire()
{
    auto* handle = static_cast<SemaphoreHandle*>(m_handle);
    if (handle == nullptr) {
        return V_FAIL;
    }
    while (sem_wait(handle->sem) != 0) {
        if (errno != EINTR) {
            LogIpcError("VSystemSemaphore::Acquire", "sem_wait", handle->name, errno);
            return V_FAIL;
        }
    }
    return V_OK;
}

// 0 on a release, 1 on time-out, V_FAIL on an error or when not open. A negative timeoutMs
// waits without limit.
int32_t VSystemSemaphore::Acquire(int32_t timeoutMs)
{
    auto* handle = static_cast<SemaphoreHandle*>(m_handle);
    if (handle == nullptr) {
        return V_FAIL;
    }
    if (timeoutMs < 0) {
        return Acquire();
    }
    // An absolute deadline, so a wait that a signal interrupts resumes for the time left.
    const timespec deadline = DeadlineAfter(timeoutMs);
    while (sem_timedwait(handle->sem, &deadline) != 0) {
        if (errno == ETIMEDOUT) {
            return 1;
        }
        if (errno != EINTR) {
            LogIpcError("VSystemSemaphore::Acquire", "sem_timedwait", handle->name, errno);
            return V_FAIL;
        }
    }
    return V_OK;
}

int32_t VSystemSemaphore::Release()
{
    auto* handle = static_cast<SemaphoreHandle*>(m_handle);
    if (handle == nullptr) {
        return V_FAIL;  // expected after a failed start; the caller ignores it, so no log line
    }
    if (sem_post(handle->sem) != 0) {
        LogIpcError("VSystemSemaphore::Release", "sem_post", handle->name, errno);
        return V_FAIL;
    }
    return V_OK;
}

int32_t VSystemSemaphore::Close()
{
    auto* handle = static_cast<SemaphoreHandle*>(m_handle);
    if (handle == nullptr) {
        return V_OK;
    }
    m_handle = nullptr;
    const int result = sem_close(handle->sem);
    if (result != 0) {
        LogIpcError("VSystemSemaphore::Close", "sem_close", handle->name, errno);
    }
    delete handle;
    return result == 0 ? V_OK : V_FAIL;
}
