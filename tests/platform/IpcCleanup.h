// Removing a test's named IPC objects where the system keeps them after their last user.
#pragma once

#include <string>

// Removes the shared-memory object and the semaphore of the system name "/" + fullName where
// the system keeps named objects after their last user (POSIX); nothing to do elsewhere.
void RemoveIpcObjects(const std::string& fullName);
