// The IPC stand-in on Linux: POSIX shared memory (shm_open, mmap) and named POSIX semaphores
// (sem_open), both named "/" + $VIPC_PREFIX + name. Either side may come first: Open creates
// the object with mode 0600 when it is missing, else opens it after checking it is private.
#include "VIpc.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "IpcObjects_posix.h"
#include "IpcRegion_posix.h"
#include "OrvaneProtocol.h"
#include "PlatformLog.h"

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

// The semaphore, opened after the privacy check of its file or created private; null on
// failure. Opening comes first: creating costs a temporary file, a link and an unlink, and the
// semaphore exists on every start but the very first.
sem_t* OpenOrCreateSemaphore(const char* objectName, const char* func) {
    for (int attempt = 0; attempt < vplatform::kOpenAttempts; ++attempt) {
        sem_t* sem = SEM_FAILED;
        switch (vplatform::InspectSemaphoreFile(objectName, func)) {
        case vplatform::SemaphoreFileState::Refused: return nullptr;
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

// Takes the releases that an earlier session left behind: at most the count found when the
// drain begins, so a peer that keeps releasing cannot hold up the start.
void DrainSemaphore(sem_t* sem, const char* objectName, const char* func) {
    int count = 0;
    if (sem_getvalue(sem, &count) != 0) {
        LogIpcError(func, "sem_getvalue", objectName, errno);
        return;
    }
    while (count > 0 && sem_trywait(sem) == 0) {
        --count;
    }
}

timespec DeadlineAfter(int32_t timeoutMs) {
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

int32_t VShareMemory::Open(const char* name, int32_t size, VSide side, const VSecurity* security) {
    (void)side;      // both sides open the region alike; the module clears it itself
    (void)security;  // objects are always private to this user
    static const char* const kFunc = "VShareMemory::Open";
    Close();
    auto* handle = new (std::nothrow) RegionHandle{};
    if (handle == nullptr) {
        VPLATFORM_LOG_ERROR(kFunc, "out of memory for \"%s\"", name != nullptr ? name : "(null)");
        return V_FAIL;
    }
    void* data = nullptr;
    if (vplatform::MakeIpcName(name, handle->name, kFunc)) {
        data = vplatform::MapRegion(handle->name, size, kFunc);
    }
    if (data == nullptr) {
        delete handle;
        return V_FAIL;
    }
    m_handle = handle;
    m_data = data;
    m_size = size;
    return V_OK;
}

void* VShareMemory::Data() { return m_data; }

int32_t VShareMemory::Close() {
    auto* handle = static_cast<RegionHandle*>(m_handle);
    if (handle == nullptr) {
        return V_OK;
    }
    const bool unmapped =
        vplatform::UnmapRegion(m_data, m_size, handle->name, "VShareMemory::Close");
    delete handle;
    m_handle = nullptr;
    m_data = nullptr;
    m_size = 0;
    return unmapped ? V_OK : V_FAIL;
}

// ---- VSystemSemaphore ----------------------------------------------------------------------

VSystemSemaphore::~VSystemSemaphore() { Close(); }

int32_t VSystemSemaphore::Open(const char* name, VSide side, const VSecurity* security) {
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
        DrainSemaphore(handle->sem, handle->name, kFunc);
    }
    m_handle = handle;
    return V_OK;
}

bool VSystemSemaphore::Opened() const { return m_handle != nullptr; }

int32_t VSystemSemaphore::Acquire() {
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
int32_t VSystemSemaphore::Acquire(int32_t timeoutMs) {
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

int32_t VSystemSemaphore::Release() {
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

int32_t VSystemSemaphore::Close() {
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
