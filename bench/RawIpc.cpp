// Direct POSIX shared memory and semaphores for the RPC side and the baselines.
#include "RawIpc.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace orvane_bench {

// With VIPC_PREFIX set to "t1_", "BENCH_COPY_SMM" becomes "/t1_BENCH_COPY_SMM". The variable is
// read on each call, so it must not change between opening an object and unlinking it.
std::string IpcObjectName(const std::string& name) {
    const char* prefix = std::getenv("VIPC_PREFIX");
    return "/" + std::string(prefix != nullptr ? prefix : "") + name;
}

// The monotonic clock is common to all processes of the machine, so a stamp written by one side
// can be subtracted from a reading on the other.
int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

RawRegion::~RawRegion() { Close(); }

// An earlier mapping is dropped first, so after a failure the region is closed rather than still
// on the old object.
bool RawRegion::Open(const std::string& name, size_t size, bool create) {
    Close();
    const std::string objectName = IpcObjectName(name);
    const int fd = shm_open(objectName.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "shm_open %s: %s\n", objectName.c_str(), std::strerror(errno));
        return false;
    }
    void* data = MAP_FAILED;
    // A new object has size zero, and touching its mapped pages would raise SIGBUS. Without create
    // the size is left alone, so the creator must have set it already.
    if (!create || ftruncate(fd, static_cast<off_t>(size)) == 0) {
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (data == MAP_FAILED) {
        std::fprintf(stderr, "mapping %s: %s\n", objectName.c_str(), std::strerror(errno));
    }
    // The mapping stays valid without the descriptor. The error is printed before this call, which
    // could change errno.
    close(fd);
    if (data == MAP_FAILED) {
        return false;
    }
    m_data = static_cast<uint8_t*>(data);
    m_size = size;
    return true;
}

void RawRegion::Close() {
    if (m_data != nullptr) {
        munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }
}

RawSemaphore::~RawSemaphore() { Close(); }

bool RawSemaphore::Open(const std::string& name, bool create) {
    Close();
    const std::string objectName = IpcObjectName(name);
    // The initial count of 0 applies only to a newly created semaphore; an existing one keeps its
    // count.
    sem_t* sem = create ? sem_open(objectName.c_str(), O_CREAT, 0600, 0u)
                        : sem_open(objectName.c_str(), 0);
    if (sem == SEM_FAILED) {
        std::fprintf(stderr, "sem_open %s: %s\n", objectName.c_str(), std::strerror(errno));
        return false;
    }
    m_sem = sem;
    return true;
}

void RawSemaphore::Close() {
    if (m_sem != nullptr) {
        sem_close(m_sem);
        m_sem = nullptr;
    }
}

void RawSemaphore::Wait() {
    // A signal handler can interrupt the wait with EINTR, which is not a post, so the wait starts
    // again.
    while (sem_wait(m_sem) != 0 && errno == EINTR) {
    }
}

bool RawSemaphore::WaitFor(int64_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // tv_nsec must stay below one second or the wait fails with EINVAL. From 10.7 s, 1500 ms gives
    // 11 s + 1200000000 ns, carried over to 12 s + 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so retrying after a signal does not lengthen the wait.
    while (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Takes pending posts until the count is zero, and never blocks.
void RawSemaphore::Drain() {
    while (sem_trywait(m_sem) == 0) {
    }
}

// Unlinking removes only the name: those who have the object open keep using it, while a later
// Open with create makes a new one.
void UnlinkRegion(const std::string& name) { shm_unlink(IpcObjectName(name).c_str()); }

void UnlinkSemaphore(const std::string& name) { sem_unlink(IpcObjectName(name).c_str()); }

void UnlinkChannel(const ChannelNames& names) {
    UnlinkRegion(names.region);
    UnlinkSemaphore(names.toHost);
    UnlinkSemaphore(names.toRpc);
}

}  // namespace orvane_bench
