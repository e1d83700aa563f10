// Helpers of the Linux IPC stand-in: the system-wide names of the objects and the checks that
// keep this process from using an object that another user could read, write or replace.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace vplatform {

// Another process may create or remove an object between our open and create attempts; a few
// rounds settle that race.
constexpr int kOpenAttempts = 3;

// Longest name: the semaphore's file in /dev/shm is "sem." plus the name, within NAME_MAX.
constexpr size_t kMaxIpcNameSize = 252;

// The object's system name, "/" + $VIPC_PREFIX + name. False, with a log line from func, when
// name is null, contains '/', or the result does not fit.
bool MakeIpcName(const char* name, char (&out)[kMaxIpcNameSize], const char* func);

// True when status is that of a regular file of this user that grants no group or other
// permission; otherwise logs from func why objectName is refused.
bool IsPrivateObject(const struct stat& status, const char* objectName, const char* func);

enum class SemaphoreFileState { Private, Missing, Refused };

// Inspects the file that backs the named semaphore (glibc keeps "/N" as /dev/shm/sem.N) without
// following a symbolic link. Refused is logged from func.
SemaphoreFileState InspectSemaphoreFile(const char* objectName, const char* func);

// Sets the just-created semaphore's file to mode 0600, whatever the umask made of it.
bool MakeSemaphoreFilePrivate(const char* objectName, const char* func);

// Logs the failed system call callName on objectName with errno's text, from func.
void LogIpcError(const char* func, const char* callName, const char* objectName, int error);

}  // namespace vplatform
