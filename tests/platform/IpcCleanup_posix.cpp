// POSIX named objects outlive their users; a test removes its own.
#include <semaphore.h>
#include <sys/mman.h>

#include "IpcCleanup.h"

void RemoveIpcObjects(const std::string& fullName) {
    const std::string systemName = "/" + fullName;
    shm_unlink(systemName.c_str());
    sem_unlink(systemName.c_str());
}
