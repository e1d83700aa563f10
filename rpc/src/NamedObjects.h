// The channel's three named objects as the RPC side opens them, with the system's own calls:
// NamedObjects_posix.cpp (shm_open, mmap, sem_open) or NamedObjects_win.cpp (CreateFileMappingA,
// MapViewOfFile, CreateSemaphoreA). The build links exactly one. Results are ORVANE_RPC_* codes;
// every failure comes with a text that names the object and why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvane::rpc {

// The names as the caller gives them, before the system's form is made of them.
struct ObjectNames {
    std::string prefix;
    std::string buffer;
    std::string toRpc;
    std::string toModule;
};

class NamedObjects {
public:
    NamedObjects();
    ~NamedObjects();  // closes what is open

    // Opens the buffer (ORVANE_BUFFER_SIZE bytes) and both semaphores, creating what is
    // missing. On failure nothing stays open.
    int Open(const ObjectNames& names, std::string& error);
    void Close();

    // The mapped buffer, ORVANE_BUFFER_SIZE bytes; null while not open.
    uint8_t* Buffer() const { return m_buffer; }

    // Takes one release of the semaphore the module releases: ORVANE_RPC_OK, ORVANE_RPC_TIMEOUT
    // after timeoutMs (0: only looks; negative: no limit), or ORVANE_RPC_OS_ERROR.
    int WaitToRpc(int32_t timeoutMs, std::string& error);
    // Takes back, without waiting, a release of the semaphore the module waits on that its
    // worker has not taken: ORVANE_RPC_OK, ORVANE_RPC_TIMEOUT when there is none, or
    // ORVANE_RPC_OS_ERROR.
    int TakeBackToModule(std::string& error);
    // Releases the semaphore the module releases (to wake a waiter of this process), or the one
    // the module waits on.
    int ReleaseToRpc(std::string& error);
    int ReleaseToModule(std::string& error);

    NamedObjects(const NamedObjects&) = delete;
    NamedObjects& operator=(const NamedObjects&) = delete;

private:
    struct Handles;  // the system's handles and the objects' system names
    std::unique_ptr<Handles> m_handles;
    uint8_t* m_buffer = nullptr;
};

}  // namespace orvane::rpc
