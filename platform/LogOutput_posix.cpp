// The logger's default sink on Linux: lines appended with one write() each to stderr or to an
// O_APPEND file, whose single write per line keeps lines of concurrent threads whole.
#include "LogOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vplatform {

LogOutputHandle OpenLogOutput(const char* path)
{
    if (path == nullptr || *path == '\0') {
        return STDERR_FILENO;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "VLOG_FILE \"%s\" cannot be opened (%s); logging to stderr\n", path,
                     std::strerror(errno));
        return STDERR_FILENO;
    }
    return fd;
}

void WriteLogOutput(LogOutputHandle output, const char* data, size_t size)
{
    const int fd = static_cast<int>(output);
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void FormatTimestamp(char* out)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    const size_t length = std::strftime(out, kTimestampSize, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(out + length, kTimestampSize - length, ".%03d", static_cast<int>(millis));
}

unsigned long CurrentThreadNumber()
{
    // gettid is a system call; a thread's number never changes, so ask once per thread.
    thread_local const unsigned long number = static_cast<unsigned long>(gettid());
    return number;
}

// Threads run on while exit() runs the handlers that write out what is queued.
bool LogOutputInBackground() { return true; }

}  // namespace vplatform
