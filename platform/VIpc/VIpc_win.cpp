// The IPC stand-in on Windows: a pagefile-backed file mapping and a semaphore, both named
// $VIPC_PREFIX + name, created with a DACL that grants this user alone. Either side may come
// first: CreateFileMappingA and CreateSemaphoreA open the object when it already exists; one of
// another kind under the name, or a section whose pages are not committed, is refused. Windows
// removes a named object with its last handle, so nothing is ever unlinked here.
#include "VIpc.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "IpcObjects_win.h"
#include "OrvaneProtocol.h"
#include "PlatformLog.h"
#include "VIpcStandIn.h"

using vplatform::LogCreateError;
using vplatform::LogWindowsError;

namespace {

constexpr size_t kMaxIpcNameSize = MAX_PATH;

// What the opaque handles point to: the system object and its name for log lines.
struct NamedHandle {
    HANDLE object;
    char name[kMaxIpcNameSize];
};

// A handle record named $VIPC_PREFIX + name, or null (logged).
NamedHandle* NewNamedHandle(const char* name, const char* func) {
    if (name == nullptr || *name == '\0') {
        VPLATFORM_LOG_ERROR(func, "invalid IPC name \"%s\"", name != nullptr ? name : "(null)");
        return nullptr;
    }
    auto* handle = new (std::nothrow) NamedHandle{};
    if (handle == nullptr) {
        VPLATFORM_LOG_ERROR(func, "out of memory for \"%s\"", name);
        return nullptr;
    }
    const char* prefix = std::getenv(VIPC_PREFIX_ENV);
    const int length =
        std::snprintf(handle->name, sizeof handle->name, "%s%s", prefix ? prefix : "", name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof handle->name) {
        VPLATFORM_LOG_ERROR(func, "IPC name \"%s\" is too long", name);
        delete handle;
        return nullptr;
    }
    return handle;
}

// Takes the releases that an earlier session left behind: at most the count found when the
// drain begins, so a peer that keeps releasing cannot hold up the start. The only documented
// way to learn a semaphore's count is the previous count that ReleaseSemaphore reports, and a
// release of our own could wake a waiting peer for nothing. So one release is taken first: when
// there is none, nothing is left to drain; when there is, nobody waits, and giving it back puts
// the count back as it was and tells the rest.
void DrainSemaphore(HANDLE semaphore, const char* objectName, const char* func) {
    if (WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
        return;
    }
    LONG rest = 0;
    if (!ReleaseSemaphore(semaphore, 1, &rest)) {
        LogWindowsError(func, "ReleaseSemaphore", objectName, GetLastError());
        return;
    }
    for (LONG left = rest + 1; left > 0 && WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0;
         --left) {
    }
}

}  // namespace

// ---- VShareMemory --------------------------------------------------------------------------

VShareMemory::~VShareMemory() { Close(); }

int32_t VShareMemory::Open(const char* name, int32_t size, VSide side, const VSecurity* security) {
    (void)side;      // both sides open the region alike; the module clears it itself
    (void)security;  // objects are always private to this user
    static const char* const kFunc = "VShareMemory::Open";
    Close();
    NamedHandle* handle = NewNamedHandle(name, kFunc);
    if (handle == nullptr) {
        return V_FAIL;
    }
    if (size <= 0) {
        VPLATFORM_LOG_ERROR(kFunc, "\"%s\": invalid size %d", handle->name, static_cast<int>(size));
        delete handle;
        return V_FAIL;
    }
    vplatform::OwnerOnlySecurity owner;
    if (!owner.Build(SECTION_ALL_ACCESS, handle->name, kFunc)) {
        delete handle;
        return V_FAIL;
    }
    // Pagefile-backed and committed whole at creation, so no access to the view can fault.
    handle->object = CreateFileMappingA(INVALID_HANDLE_VALUE, owner.Attributes(), PAGE_READWRITE, 0,
                                        static_cast<DWORD>(size), handle->name);
    if (handle->object == nullptr) {
        LogCreateError(kFunc, "CreateFileMappingA", handle->name, GetLastError());
        delete handle;
        return V_FAIL;
    }
    // A view larger than an existing, smaller section fails: never mapped smaller than asked.
    // A section that a peer made with SEC_RESERVE maps too, but its pages fault until committed.
    void* data =
        MapViewOfFile(handle->object, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(size));
    if (data == nullptr) {
        LogWindowsError(kFunc, "MapViewOfFile", handle->name, GetLastError());
    } else if (!vplatform::IsViewCommitted(data, static_cast<size_t>(size), handle->name, kFunc)) {
        UnmapViewOfFile(data);
        data = nullptr;
    }
    if (data == nullptr) {
        CloseHandle(handle->object);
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
    auto* handle = static_cast<NamedHandle*>(m_handle);
    if (handle == nullptr) {
        return V_OK;
    }
    bool closed = UnmapViewOfFile(m_data) != 0;
    if (!closed) {
        LogWindowsError("VShareMemory::Close", "UnmapViewOfFile", handle->name, GetLastError());
    }
    closed = CloseHandle(handle->object) != 0 && closed;
    delete handle;
    m_handle = nullptr;
    m_data = nullptr;
    m_size = 0;
    return closed ? V_OK : V_FAIL;
}

// ---- VSystemSemaphore ----------------------------------------------------------------------

VSystemSemaphore::~VSystemSemaphore() { Close(); }

int32_t VSystemSemaphore::Open(const char* name, VSide side, const VSecurity* security) {
    (void)security;  // objects are always private to this user
    static const char* const kFunc = "VSystemSemaphore::Open";
    Close();
    NamedHandle* handle = NewNamedHandle(name, kFunc);
    if (handle == nullptr) {
        return V_FAIL;
    }
    vplatform::OwnerOnlySecurity owner;
    if (!owner.Build(SEMAPHORE_ALL_ACCESS, handle->name, kFunc)) {
        delete handle;
        return V_FAIL;
    }
    handle->object = CreateSemaphoreA(owner.Attributes(), 0, LONG_MAX, handle->name);
    if (handle->object == nullptr) {
        LogCreateError(kFunc, "CreateSemaphoreA", handle->name, GetLastError());
        delete handle;
        return V_FAIL;
    }
    if (side == VSIDE_MODULE) {
        DrainSemaphore(handle->object, handle->name, kFunc);
    }
    m_handle = handle;
    return V_OK;
}

bool VSystemSemaphore::Opened() const { return m_handle != nullptr; }

int32_t VSystemSemaphore::Acquire() { return Acquire(-1); }

// 0 on a release, 1 on time-out, V_FAIL on an error or when not open. A negative timeoutMs
// waits without limit: a non-alertable wait, which nothing but a release ends.
int32_t VSystemSemaphore::Acquire(int32_t timeoutMs) {
    auto* handle = static_cast<NamedHandle*>(m_handle);
    if (handle == nullptr) {
        return V_FAIL;
    }
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    switch (WaitForSingleObject(handle->object, limit)) {
    case WAIT_OBJECT_0: return V_OK;
    case WAIT_TIMEOUT: return 1;
    default:
        LogWindowsError("VSystemSemaphore::Acquire", "WaitForSingleObject", handle->name,
                        GetLastError());
        return V_FAIL;
    }
}

int32_t VSystemSemaphore::Release() {
    auto* handle = static_cast<NamedHandle*>(m_handle);
    if (handle == nullptr) {
        return V_FAIL;  // expected after a failed start; the caller ignores it, so no log line
    }
    if (!ReleaseSemaphore(handle->object, 1, nullptr)) {
        LogWindowsError("VSystemSemaphore::Release", "ReleaseSemaphore", handle->name,
                        GetLastError());
        return V_FAIL;
    }
    return V_OK;
}

int32_t VSystemSemaphore::Close() {
    auto* handle = static_cast<NamedHandle*>(m_handle);
    if (handle == nullptr) {
        return V_OK;
    }
    m_handle = nullptr;
    const bool closed = CloseHandle(handle->object) != 0;
    if (!closed) {
        LogWindowsError("VSystemSemaphore::Close", "CloseHandle", handle->name, GetLastError());
    }
    delete handle;
    return closed ? V_OK : V_FAIL;
}
