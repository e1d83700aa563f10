// The Windows IPC objects' security and checks. New objects grant this user alone. Named objects
// of every kind share one namespace, and a peer may have made the section with SEC_RESERVE,
// whose pages fault until committed: both are found out before the object is used.
#include "IpcObjects_win.h"

#include "PlatformLog.h"

namespace vplatform {

void LogWindowsError(const char* func, const char* callName, const char* objectName, DWORD error) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    // The system's text ends in CR LF; the log line adds its own end.
    for (DWORD end = length; end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'); --end) {
        text[end - 1] = '\0';
    }
    VPLATFORM_LOG_ERROR(func, "%s(\"%s\") failed: %s (error %lu)", callName, objectName, text,
                        static_cast<unsigned long>(error));
}

// CreateFileMappingA and CreateSemaphoreA report a name that another kind of object holds (a
// mutex, an event, a semaphore, a section) as an invalid handle.
void LogCreateError(const char* func, const char* callName, const char* objectName, DWORD error) {
    if (error == ERROR_INVALID_HANDLE) {
        VPLATFORM_LOG_ERROR(func, "\"%s\" refused: an object of another kind has this name (%s)",
                            objectName, callName);
        return;
    }
    LogWindowsError(func, callName, objectName, error);
}

bool OwnerOnlySecurity::Build(DWORD access, const char* objectName, const char* func) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        LogWindowsError(func, "OpenProcessToken", objectName, GetLastError());
        return false;
    }
    DWORD size = 0;
    const BOOL found = GetTokenInformation(token, TokenUser, m_user, sizeof m_user, &size);
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!found) {
        LogWindowsError(func, "GetTokenInformation", objectName, error);
        return false;
    }
    auto* acl = reinterpret_cast<ACL*>(m_acl);
    const PSID user = reinterpret_cast<TOKEN_USER*>(m_user)->User.Sid;
    const auto failed = [&](BOOL done, const char* callName) {
        if (!done) {
            LogWindowsError(func, callName, objectName, GetLastError());
        }
        return !done;
    };
    // Protected, so that no inheritable entry of the namespace joins the one entry.
    if (failed(InitializeAcl(acl, sizeof m_acl, ACL_REVISION), "InitializeAcl") ||
        failed(AddAccessAllowedAce(acl, ACL_REVISION, access, user), "AddAccessAllowedAce") ||
        failed(InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION),
               "InitializeSecurityDescriptor") ||
        failed(SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE),
               "SetSecurityDescriptorDacl") ||
        failed(SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED),
               "SetSecurityDescriptorControl")) {
        return false;
    }
    m_attributes = SECURITY_ATTRIBUTES{sizeof m_attributes, &m_descriptor, FALSE};
    return true;
}

bool IsViewCommitted(const void* data, size_t size, const char* objectName, const char* func) {
    const char* at = static_cast<const char*>(data);
    const char* const end = at + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION pages{};
        if (VirtualQuery(at, &pages, sizeof pages) == 0) {
            LogWindowsError(func, "VirtualQuery", objectName, GetLastError());
            return false;
        }
        if (pages.State != MEM_COMMIT) {
            VPLATFORM_LOG_ERROR(func,
                                "\"%s\" refused: its pages are reserved but not committed "
                                "(a section made with SEC_RESERVE), so any access would fault",
                                objectName);
            return false;
        }
        at = static_cast<const char*>(pages.BaseAddress) + pages.RegionSize;
    }
    return true;
}

}  // namespace vplatform
