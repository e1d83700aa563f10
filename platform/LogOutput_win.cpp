// The logger's default sink on Windows: one WriteFile per line to stderr or to a file opened
// with append-only access. Windows appends each such write whole; Wine finds the end and writes
// in two steps, so this process's writes also take turns under a lock.
#include "LogOutput.h"

#include <windows.h>

#include <cstdio>

#include "LogLine.h"

namespace vplatform {
namespace {

// Constant-initialised and never destroyed: lines may come from static destructors.
SRWLOCK g_writeLock = SRWLOCK_INIT;

}  // namespace

LogOutputHandle OpenLogOutput(const char* path)
{
    const HANDLE stderrHandle = GetStdHandle(STD_ERROR_HANDLE);
    if (path == nullptr || *path == '\0') {
        return reinterpret_cast<LogOutputHandle>(stderrHandle);
    }
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the current end.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "VLOG_FILE \"%s\" cannot be opened (error %lu); logging to stderr\n",
                     path, GetLastError());
        return reinterpret_cast<LogOutputHandle>(stderrHandle);
    }
    return reinterpret_cast<LogOutputHandle>(file);
}

void WriteLogOutput(LogOutputHandle output, const char* data, size_t size)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(output);
    AcquireSRWLockExclusive(&g_writeLock);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
            break;
        }
        data += written;
        size -= written;
    }
    ReleaseSRWLockExclusive(&g_writeLock);
}

// GetLocalTime hands out the fields ready-made; only printf's cost is left to avoid.
void FormatTimestamp(char* out)
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    WriteDateTime(out, local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                  local.wSecond);
    out[kDateTimeLength] = '.';
    WriteFixedDigits(out + kDateTimeLength + 1, local.wMilliseconds, 3);
}

unsigned long CurrentThreadNumber() { return GetCurrentThreadId(); }

// Windows ends a process's other threads before its libraries' teardown, so a writer thread may
// be gone, even holding the queue's lock, when the last lines come: write each line at once.
bool LogOutputInBackground() { return false; }

}  // namespace vplatform
