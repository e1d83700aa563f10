// The logger's default sink on Windows: one WriteFile per line to stderr or to a file opened
// with append-only access. Windows appends each such write whole; Wine finds the end and writes
// in two steps, so this process's writes also take turns under a lock.
#include "LogOutput.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "LogLine.h"

namespace vplatform {
namespace {

// The lock is a kernel mutex, not a lock in user memory: Windows ends a process's other threads
// before its libraries' teardown, possibly inside a write, and a user-mode lock such a thread
// held stays held, so the teardown's own lines (the module's destructor logs) would wait
// forever. A mutex whose owner has ended passes to the next waiter, as abandoned. The handle is
// constant-initialised and never closed: lines may come from static destructors.
std::atomic<HANDLE> g_writeMutex{nullptr};

// The mutex, made on first use without a lock of its own; of first users that race, all keep
// the one that got in first. Null when the system has no handle left.
HANDLE WriteMutex() {
    HANDLE mutex = g_writeMutex.load(std::memory_order_acquire);
    if (mutex != nullptr) {
        return mutex;
    }
    const HANDLE fresh = CreateMutexA(nullptr, FALSE, nullptr);
    if (fresh == nullptr || g_writeMutex.compare_exchange_strong(mutex, fresh)) {
        return fresh;
    }
    CloseHandle(fresh);
    return mutex;
}

}  // namespace

LogOutputHandle OpenLogOutput(const char* path) {
    const HANDLE stderrHandle = GetStdHandle(STD_ERROR_HANDLE);
    if (path == nullptr || *path == '\0') {
        return reinterpret_cast<LogOutputHandle>(stderrHandle);
    }
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the current end.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "VLOG_FILE \"%s\" cannot be opened (error %lu); logging to stderr\n",
                     path, GetLastError());
        return reinterpret_cast<LogOutputHandle>(stderrHandle);
    }
    return reinterpret_cast<LogOutputHandle>(file);
}

void WriteLogOutput(LogOutputHandle output, const char* data, size_t size) {
    const HANDLE handle = reinterpret_cast<HANDLE>(output);
    // Abandoned, the mutex is ours all the same: its owner was ended, on Windows once its last
    // system call had returned (Wine may still let that write land later). Without a mutex (no
    // handle left) the writes take no turns.
    const HANDLE mutex = WriteMutex();
    const DWORD wait = mutex != nullptr ? WaitForSingleObject(mutex, INFINITE) : WAIT_FAILED;
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
            break;
        }
        data += written;
        size -= written;
    }
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        ReleaseMutex(mutex);
    }
}

// GetLocalTime hands out the fields ready-made; only printf's cost is left to avoid.
void FormatTimestamp(char* out) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    WriteDateTime(out, local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                  local.wSecond);
    out[kDateTimeLength] = '.';
    WriteFixedDigits(out + kDateTimeLength + 1, local.wMilliseconds, 3);
}

unsigned long CurrentThreadNumber() { return GetCurrentThreadId(); }

}  // namespace vplatform
