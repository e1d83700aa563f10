// The platform's IPC library, as the module calls it: a named shared-memory region and a named
// counting semaphore, shared between the module's process and the RPC side. No OS type appears
// here: each implementation keeps its OS handle in an opaque pointer. What only the stand-in
// offers is in VIpcStandIn.h.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

#if defined(VIPC_BUILDING)
#define VIPC_API VPLATFORM_EXPORT
#else
#define VIPC_API VPLATFORM_IMPORT
#endif

// Which end opens the object. The module's side starts each session clean.
enum VSide : int32_t {
    VSIDE_MODULE = 0,
    VSIDE_RPC = 1,
};

// Security attributes of a new object; the module always passes none (null).
struct VSecurity;

class VIPC_API VShareMemory {
public:
    VShareMemory() = default;
    ~VShareMemory();  // unmaps what is still mapped

    // Creates the region if missing, else opens it, and maps size bytes. 0 on success. An object
    // that is already open is closed first. An existing region smaller than size is grown where
    // the system grows a region in place (a POSIX shared-memory object) and refused where it
    // does not (a Windows section, the unit tests' fake): never mapped smaller than asked.
    int32_t Open(const char* name, int32_t size, VSide side, const VSecurity* security);
    // The first mapped byte, or null when nothing is mapped.
    void* Data();
    // Unmaps; 0 on success. Also valid on an object that was never opened.
    int32_t Close();

    VShareMemory(const VShareMemory&) = delete;
    VShareMemory& operator=(const VShareMemory&) = delete;

private:
    void* m_handle = nullptr;  // OS object, where the system keeps one open
    void* m_data = nullptr;
    int32_t m_size = 0;
};

class VIPC_API VSystemSemaphore {
public:
    VSystemSemaphore() = default;
    ~VSystemSemaphore();  // closes what is still open

    // Creates the semaphore (count 0) if missing, else opens it. 0 on success. The module's side
    // takes away any count left from an earlier session. An open object is closed first.
    int32_t Open(const char* name, VSide side, const VSecurity* security);
    bool Opened() const;
    // Blocks until released, by either process; 0 on success. A signal does not end the wait.
    int32_t Acquire();
    // The stand-in's own, for tools and tests (the module never calls it): 0 on a release,
    // non-zero when timeoutMs passed first.
    int32_t Acquire(int32_t timeoutMs);
    // Releases once; a release with nobody waiting is kept. 0 on success, non-zero when not open.
    int32_t Release();
    int32_t Close();

    VSystemSemaphore(const VSystemSemaphore&) = delete;
    VSystemSemaphore& operator=(const VSystemSemaphore&) = delete;

private:
    void* m_handle = nullptr;
};
