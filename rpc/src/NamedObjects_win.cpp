// The channel's objects on Windows: a pagefile-backed file mapping and two semaphores, named
// prefix + name. Either side may come first: CreateFileMappingA and CreateSemaphoreA open the
// object when it exists. A new object gets a DACL that grants this user alone; an existing object
// of another kind under the name, or a mapping whose pages are only reserved, is refused. Windows
// removes a named object with its last handle, so nothing is removed here.
#include "NamedObjects.h"

#include <windows.h>

#include <climits>
#include <vector>

#include "orvane_rpc.h"

namespace orvane::rpc {
namespace {

constexpr DWORD kBufferSize = ORVANE_BUFFER_SIZE;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SystemError(const char* call, const std::string& name, DWORD failure) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, failure, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';  // the system's text ends in CR LF
    }
    return std::string(call) + "(" + Quoted(name) + ") failed: " + text + " (error " +
           std::to_string(failure) + ")";
}

// Opening an existing object of another kind under the name fails with this error.
int CreateFailure(const char* call, const std::string& name, std::string& error) {
    const DWORD failure = GetLastError();
    if (failure == ERROR_INVALID_HANDLE) {
        error = Quoted(name) + " refused: another kind of object has this name";
        return ORVANE_RPC_REFUSED;
    }
    error = SystemError(call, name, failure);
    return ORVANE_RPC_OS_ERROR;
}

// A security descriptor whose DACL grants every access to this process's user alone: with the
// default one, other users' processes in the session could open a named object.
class PrivateSecurity {
public:
    int Make(std::string& error);
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    std::vector<uint8_t> m_user;  // TOKEN_USER, with the SID it points to
    std::vector<uint8_t> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

int PrivateSecurity::Make(std::string& error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = SystemError("OpenProcessToken", "this process", GetLastError());
        return ORVANE_RPC_OS_ERROR;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    m_user.resize(size);
    const bool got = size > 0 &&
                     GetTokenInformation(token, TokenUser, m_user.data(), size, &size) != 0;
    const DWORD failure = GetLastError();
    CloseHandle(token);
    if (!got) {
        error = SystemError("GetTokenInformation", "this process", failure);
        return ORVANE_RPC_OS_ERROR;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
    m_acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user));
    auto* acl = reinterpret_cast<ACL*>(m_acl.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(m_acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
        !InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE)) {
        error = SystemError("SetSecurityDescriptorDacl", "this user's DACL", GetLastError());
        return ORVANE_RPC_OS_ERROR;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    return ORVANE_RPC_OK;
}

// Pagefile-backed and committed whole at creation, so no access to the view can fault.
int MapRegion(const std::string& name, SECURITY_ATTRIBUTES* security, HANDLE& mapping,
              uint8_t*& buffer, std::string& error) {
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, kBufferSize,
                                 name.c_str());
    if (mapping == nullptr) {
        return CreateFailure("CreateFileMappingA", name, error);
    }
    // A view larger than an existing, smaller section fails: never mapped smaller than asked.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBufferSize);
    if (view == nullptr) {
        error = SystemError("MapViewOfFile", name, GetLastError());
        return ORVANE_RPC_OS_ERROR;
    }
    // An existing section made with SEC_RESERVE has pages that fault until someone commits them.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
        info.RegionSize < kBufferSize) {
        error = Quoted(name) + " refused: its pages are reserved, not committed";
        UnmapViewOfFile(view);
        return ORVANE_RPC_REFUSED;
    }
    buffer = static_cast<uint8_t*>(view);
    return ORVANE_RPC_OK;
}

int OpenSemaphore(const std::string& name, SECURITY_ATTRIBUTES* security, HANDLE& semaphore,
                  std::string& error) {
    semaphore = CreateSemaphoreA(security, 0, LONG_MAX, name.c_str());
    return semaphore != nullptr ? ORVANE_RPC_OK : CreateFailure("CreateSemaphoreA", name, error);
}

// prefix + name, or ORVANE_RPC_BAD_ARGUMENT when it is unfit for a system name.
int SystemName(const std::string& prefix, const std::string& name, std::string& out,
               std::string& error) {
    out = prefix + name;
    if (name.empty() || out.find('\\') != std::string::npos || out.size() >= MAX_PATH) {
        error = "invalid object name " + Quoted(out) + ": empty, with a '\\' or too long";
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return ORVANE_RPC_OK;
}

// One release taken within timeoutMs (0: only looks; negative: no limit), in a non-alertable
// wait, which nothing but a release or the time-out ends.
int Take(HANDLE semaphore, const std::string& name, int32_t timeoutMs, std::string& error) {
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    switch (WaitForSingleObject(semaphore, limit)) {
    case WAIT_OBJECT_0: return ORVANE_RPC_OK;
    case WAIT_TIMEOUT: return ORVANE_RPC_TIMEOUT;
    default:
        error = SystemError("WaitForSingleObject", name, GetLastError());
        return ORVANE_RPC_OS_ERROR;
    }
}

int Release(HANDLE semaphore, const std::string& name, std::string& error) {
    if (!ReleaseSemaphore(semaphore, 1, nullptr)) {
        error = SystemError("ReleaseSemaphore", name, GetLastError());
        return ORVANE_RPC_OS_ERROR;
    }
    return ORVANE_RPC_OK;
}

}  // namespace

struct NamedObjects::Handles {
    std::string bufferName;
    std::string toRpcName;
    std::string toModuleName;
    HANDLE mapping = nullptr;
    HANDLE toRpc = nullptr;
    HANDLE toModule = nullptr;
};

NamedObjects::NamedObjects() = default;

NamedObjects::~NamedObjects() { Close(); }

int NamedObjects::Open(const ObjectNames& names, std::string& error) {
    Close();
    m_handles = std::make_unique<Handles>();
    Handles& h = *m_handles;
    PrivateSecurity security;
    int result = SystemName(names.prefix, names.buffer, h.bufferName, error);
    if (result == ORVANE_RPC_OK) {
        result = SystemName(names.prefix, names.toRpc, h.toRpcName, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = SystemName(names.prefix, names.toModule, h.toModuleName, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = security.Make(error);
    }
    if (result == ORVANE_RPC_OK) {
        result = MapRegion(h.bufferName, security.Attributes(), h.mapping, m_buffer, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = OpenSemaphore(h.toRpcName, security.Attributes(), h.toRpc, error);
    }
    if (result == ORVANE_RPC_OK) {
        result = OpenSemaphore(h.toModuleName, security.Attributes(), h.toModule, error);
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
        UnmapViewOfFile(m_buffer);
        m_buffer = nullptr;
    }
    for (HANDLE handle : {m_handles->mapping, m_handles->toRpc, m_handles->toModule}) {
        if (handle != nullptr) {
            CloseHandle(handle);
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
