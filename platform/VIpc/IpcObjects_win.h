// Helpers of the Windows IPC stand-in: the log line of a failed call, the security of new
// objects, and the checks that keep this process from using an existing object that is not
// what it asks for.
#pragma once

#include <windows.h>

#include <cstddef>

namespace vplatform {

// Logs the failed system call callName on objectName with the system's text for error, from func.
void LogWindowsError(const char* func, const char* callName, const char* objectName, DWORD error);

// Logs from func why the create-or-open call callName failed on objectName; an object of another
// kind under the name is said to be one.
void LogCreateError(const char* func, const char* callName, const char* objectName, DWORD error);

// Security attributes of a new object that grant this process's user alone: a DACL with one
// entry, which allows that user access. Holds what the attributes point to, so it stays put.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() = default;

    // Builds the attributes; false, logged from func, when the system refuses a step.
    bool Build(DWORD access, const char* objectName, const char* func);
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

private:
    alignas(TOKEN_USER) unsigned char m_user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(
        ACL) unsigned char m_acl[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    SECURITY_DESCRIPTOR m_descriptor;
    SECURITY_ATTRIBUTES m_attributes;
};

// True when all size bytes of the view at data are committed memory; otherwise logs from func
// why objectName is refused.
bool IsViewCommitted(const void* data, size_t size, const char* objectName, const char* func);

}  // namespace vplatform
