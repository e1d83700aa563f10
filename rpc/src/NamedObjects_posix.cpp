// The channel's objects on Linux: POSIX shared memory and named semaphores, "/" + prefix + name.
// Either side may come first: a missing object is created with mode 0600 whatever the umask; an
// existing one is used only when it is a regular file of this user that grants nobody else any
// access. /dev/shm is sticky, so once such a file is ours nobody else can swap it. Nothing is
// unlinked: both sides must meet under the same names at every start.
#include "NamedObjects.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "orvane_rpc.h"

namespace orvane::rpc {
namespace {

// Another process may create or remove an object between our open and our create; a few rounds
// settle that race.
constexpr int kOpenAttempts = 3;
// glibc keeps the semaphore "/N" as the file /dev/shm/sem.N, whose name is within NAME_MAX.
constexpr char kSemaphoreFolder[] = "/dev/shm/sem.";
constexpr size_t kMaxNameSize = 251;
constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;
constexpr off_t kBufferSize = ORVANE_BUFFER_SIZE;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SystemError(const char* call, const std::string& name, int error) {
    return std::string(call) + "(" + Quoted(name) + ") failed: " + std::strerror(error) +
           " (errno " + std::to_string(error) + ")";
}

// ORVANE_RPC_OK when status is that of a regular file of this user that grants no group or
// other permission; otherwise ORVANE_RPC_REFUSED and why.
int CheckPrivate(const struct stat& status, const std::string& name, std::string& error) {
    const std::string refused = Quoted(name) + " refused: ";
    if (S_ISLNK(status.st_mode)) {
        error = refused + "it is a symbolic link";
    } else if (!S_ISREG(status.st_mode)) {
        error = refused + "not a regular file";
    } else if (status.st_uid != geteuid()) {
        error = refused + "owned by user " + std::to_string(status.st_uid) +
                ", not by this user (" + std::to_string(geteuid()) + ")";
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
        error = refused + "mode " + mode + " grants group or other access";
    } else {
        return ORVANE_RPC_OK;
    }
    return ORVANE_RPC_REFUSED;
}

// The region's descriptor in fd, opened after the privacy check or created private, and its
// status (a new region's is empty).
int OpenRegion(const std::string& name, int& fd, struct stat& status, std::string& error) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0) {
            const int result = fstat(fd, &status) == 0 ? CheckPrivate(status, name, error)
                                                       : ORVANE_RPC_OS_ERROR;
            if (result == ORVANE_RPC_OS_ERROR) {
                error = SystemError("fstat", name, errno);
            }
            if (result != ORVANE_RPC_OK) {
                close(fd);
            }
            return result;
        }
        if (errno == ELOOP) {
            error = Quoted(name) + " refused: it is a symbolic link";
            return ORVANE_RPC_REFUSED;
        }
        if (errno != ENOENT) {
            error = SystemError("shm_open", name, errno);
            return ORVANE_RPC_OS_ERROR;
        }
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kPrivateMode);
        if (fd >= 0) {
            status = {};
            if (fchmod(fd, kPrivateMode) == 0) {  // the umask may have narrowed the mode
                return ORVANE_RPC_OK;
            }
            error = SystemError("fchmod", name, errno);
            close(fd);
            return ORVANE_RPC_OS_ERROR;
        }
        if (errno != EEXIST) {
            error = SystemError("shm_open", name, errno);
            return ORVANE_RPC_OS_ERROR;
        }
    }
    error = Quoted(name) + " keeps appearing and disappearing while being opened";
    return ORVANE_RPC_OS_ERROR;
}

// Maps the buffer, grown to its size and given its storage first where it lacks some, so that
// no access to the mapping can fault, also on a full tmpfs.
int MapRegion(const std::string& name, uint8_t*& buffer, std::string& error) {
    int fd = -1;
    struct stat status {};
    const int opened = OpenRegion(name, fd, status, error);
    if (opened != ORVANE_RPC_OK) {
        return opened;
    }
    // tmpfs counts st_blocks in 512-byte units of the pages it has given the file.
    if (status.st_size < kBufferSize || status.st_blocks * 512 < status.st_size) {
        int failure = 0;
        do {
            failure = posix_fallocate(fd, 0, kBufferSize);
        } while (failure == EINTR);
        if (failure != 0) {
            error = SystemError("posix_fallocate", name, failure);
            close(fd);
            return ORVANE_RPC_OS_ERROR;
        }
    }
    void* mapped = mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapFailure = errno;
    close(fd);  // the mapping keeps the region
    if (mapped == MAP_FAILED) {
        error = SystemError("mmap", name, mapFailure);
        return ORVANE_RPC_OS_ERROR;
    }
    buffer = static_cast<uint8_t*>(mapped);
    return ORVANE_RPC_OK;
}

// The semaphore, opened after the privacy check of its file or created private (count 0).
int OpenSemaphore(const std::string& name, sem_t*& sem, std::string& error) {
    const std::string file = kSemaphoreFolder + name.substr(1);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        struct stat status {};
        if (lstat(file.c_str(), &status) == 0) {
            const int result = CheckPrivate(status, name, error);
            if (result != ORVANE_RPC_OK) {
                return result;
            }
            sem = sem_open(name.c_str(), 0);
            if (sem != SEM_FAILED) {
                return ORVANE_RPC_OK;
            }
            if (errno != ENOENT) {
                error = SystemError("sem_open", name, errno);
                return ORVANE_RPC_OS_ERROR;
            }
            continue;  // removed since the check: look again
        }
        if (errno != ENOENT) {
            error = SystemError("lstat", file, errno);
            return ORVANE_RPC_OS_ERROR;
        }
        sem = sem_open(name.c_str(), O_CREAT | O_EXCL, kPrivateMode, 0);
        if (sem != SEM_FAILED) {
            // By path, since sem_open gives no descriptor; the name was free a moment ago and
            // only we may replace our file.
            if (chmod(file.c_str(), kPrivateMode) == 0) {
                return ORVANE_RPC_OK;
            }
            error = SystemError("chmod", file, errno);
            sem_close(sem);
            return ORVANE_RPC_OS_ERROR;
        }
        if (errno != EEXIST) {
            error = SystemError("sem_open", name, errno);
            return ORVANE_RPC_OS_ERROR;
        }
    }
    error = Quoted(name) + " keeps appearing and disappearing while being opened";
    return ORVANE_RPC_OS_ERROR;
}

// "/" + prefix + name, or ORVANE_RPC_BAD_ARGUMENT when a part is unfit for a system name.
int SystemName(const std::string& prefix, const std::string& name, std::string& out,
               std::string& error) {
    out = "/" + prefix + name;
    if (name.empty() || out.find('/', 1) != std::string::npos || out.size() > kMaxNameSize) {
        error = "invalid object name " + Quoted(out) + ": empty, with a '/' or too long";
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return ORVANE_RPC_OK;
}

timespec RealTimeAfter(int32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// One release taken within timeoutMs (0: only looks; negative: no limit).
int Take(sem_t* sem, const std::string& name, int32_t timeoutMs, std::string& error) {
    const timespec deadline = RealTimeAfter(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        // An absolute deadline, so a wait that a signal interrupts resumes for the time left.
        const int waited = timeoutMs < 0    ? sem_wait(sem)
                           : timeoutMs == 0 ? sem_trywait(sem)
                                            : sem_timedwait(sem, &deadline);
        if (waited == 0) {
            return ORVANE_RPC_OK;
        }
        if (errno == ETIMEDOUT || errno == EAGAIN) {
            return ORVANE_RPC_TIMEOUT;
        }
        if (errno != EINTR) {
            const char* call = timeoutMs < 0    ? "sem_wait"
                               : timeoutMs == 0 ? "sem_trywait"
                                                : "sem_timedwait";
            error = SystemError(call, name, errno);
            return ORVANE_RPC_OS_ERROR;
        }
    }
}

int Release(sem_t* sem, const std::string& name, std::string& error) {
    if (sem_post(sem) != 0) {
        error = SystemError("sem_post", name, errno);
        return ORVANE_RPC_OS_ERROR;
    }
    return ORVANE_RPC_OK;
}

}  // namespace

struct NamedObjects::Handles {
    std::string bufferName;
    std::string toRpcName;
    std::string toModuleName;
    sem_t* toRpc = SEM_FAILED;
    sem_t* toModule = SEM_FAILED;
};

NamedObjects::NamedObjects() = default;

NamedObjects::~NamedObjects() { Close(); }

int NamedObjects::Open(const ObjectNames& names, std::string& error) {
    Close();
    auto handles = std::make_unique<Handles>();
    int result = SystemName(names.prefix, names.buffer, handles->bufferName, error);
    if (result == ORVANE_RPC_OK) {
        result = SystemName(names.prefix, names.toRpc, handles->toRpcName, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = SystemName(names.prefix, names.toModule, handles->toModuleName, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = MapRegion(handles->bufferName, m_buffer, error);
    }
    m_handles = std::move(handles);
    if (result == ORVANE_RPC_OK) {
        result = OpenSemaphore(m_handles->toRpcName, m_handles->toRpc, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = OpenSemaphore(m_handles->toModuleName, m_handles->toModule, error);
    }
    if (result != ORVANE_RPC_OK) {
        Close();
    }
    return result;
}

void NamedObjects::Close() {
    if (m_handles == nullptr) {
        return;
    }
    if (m_buffer != nullptr) {
        munmap(m_buffer, kBufferSize);
        m_buffer = nullptr;
    }
    for (sem_t* sem : {m_handles->toRpc, m_handles->toModule}) {
        if (sem != SEM_FAILED) {
            sem_close(sem);
        }
    }
    m_handles.reset();
}

int NamedObjects::WaitToRpc(int32_t timeoutMs, std::string& error) {
    return Take(m_handles->toRpc, m_handles->toRpcName, timeoutMs, error);
}

int NamedObjects::TakeBackToModule(std::string& error) {
    return Take(m_handles->toModule, m_handles->toModuleName, 0, error);
}

int NamedObjects::ReleaseToRpc(std::string& error) {
    return Release(m_handles->toRpc, m_handles->toRpcName, error);
}

int NamedObjects::ReleaseToModule(std::string& error) {
    return Release(m_handles->toModule, m_handles->toModuleName, error);
}

}  // namespace orvane::rpc
