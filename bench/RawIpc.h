// Named POSIX shared memory and semaphores used directly, with nothing in between: the RPC side
// of every benchmark, and the baselines that do the module's work without the module. Names are
// built as the stand-ins build them ("/" + $VIPC_PREFIX + name), so both meet the module's objects.
#pragma once

#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "OrvaneProtocol.h"

namespace orvane_bench {

// The shared buffer's size: the module's, and that of every baseline that does its work.
constexpr size_t kBufferSize = ORVANE_BUFFER_SIZE;

// A region and the semaphores of its two directions.
struct ChannelNames {
    const char* region;
    const char* toHost;  // released by the RPC side
    const char* toRpc;   // released by the host side
};
// The module's three objects, as the RPC side meets them.
constexpr ChannelNames kModuleChannel{ORVANE_SHARED_MEMORY_NAME, ORVANE_TO_MODULE_SEMAPHORE_NAME,
                                      ORVANE_TO_RPC_SEMAPHORE_NAME};

// The system-wide name of the object that the platform calls name.
std::string IpcObjectName(const std::string& name);

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the machine.
int64_t NowNs();

class RawRegion {
public:
    RawRegion() = default;
    ~RawRegion();
    // Maps size bytes of the named region, creating it (mode 0600) when create is set.
    bool Open(const std::string& name, size_t size, bool create);
    void Close();
    uint8_t* Data() const { return m_data; }

    RawRegion(const RawRegion&) = delete;
    RawRegion& operator=(const RawRegion&) = delete;

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

class RawSemaphore {
public:
    RawSemaphore() = default;
    ~RawSemaphore();
    // Opens the named semaphore, creating it at count 0 when create is set.
    bool Open(const std::string& name, bool create);
    void Close();
    void Post() { sem_post(m_sem); }
    // Blocks without a time limit, as the module's worker does; retries after a signal.
    void Wait();
    // False when timeoutMs passed without a release.
    bool WaitFor(int64_t timeoutMs);
    // Takes every release that is pending.
    void Drain();

    RawSemaphore(const RawSemaphore&) = delete;
    RawSemaphore& operator=(const RawSemaphore&) = delete;

private:
    sem_t* m_sem = nullptr;
};

// Removes the named regions and semaphores: nothing of a run outlives it. Missing ones are fine.
void UnlinkRegion(const std::string& name);
void UnlinkSemaphore(const std::string& name);
// The region and both semaphores; the stand-ins never unlink theirs.
void UnlinkChannel(const ChannelNames& names);

}  // namespace orvane_bench
