// The logger's default sink on Linux: lines appended to stderr or to an O_APPEND file, each with
// one write() where it fits, under a mutex, so that a line cut into several writes (a pipe takes
// at most PIPE_BUF bytes whole) stays whole too. Linux ends the process's other threads only
// after its static destructors and libraries' teardown, so no lock is left held by a thread that
// is gone.
#include "LogOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "LogLine.h"

namespace vplatform {

LogOutputHandle OpenLogOutput(const char* path) {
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

void WriteLogOutput(LogOutputHandle output, const char* data, size_t size) {
    // Never destroyed: lines may come from static destructors.
    static std::mutex* const writeMutex = new std::mutex;
    const std::lock_guard<std::mutex> turn(*writeMutex);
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

void FormatTimestamp(char* out) {
    // localtime_r takes a lock and walks the zone's rules, several times the cost of the rest
    // of the line; the date and time of day change once a second, so each thread keeps the
    // text of the last second it logged in. Time zones change their offset on whole seconds.
    struct SecondText {
        time_t seconds;
        char text[kDateTimeLength];
    };
    thread_local SecondText cached{-1, {}};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cached.seconds) {
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        WriteDateTime(cached.text, static_cast<uint32_t>(local.tm_year + 1900),
                      static_cast<uint32_t>(local.tm_mon + 1), static_cast<uint32_t>(local.tm_mday),
                      static_cast<uint32_t>(local.tm_hour), static_cast<uint32_t>(local.tm_min),
                      static_cast<uint32_t>(local.tm_sec));
        cached.seconds = now.tv_sec;
    }
    std::memcpy(out, cached.text, kDateTimeLength);
    out[kDateTimeLength] = '.';
    WriteFixedDigits(out + kDateTimeLength + 1, static_cast<uint32_t>(now.tv_nsec / 1000000), 3);
}

unsigned long CurrentThreadNumber() {
    // gettid is a system call; a thread's number never changes, so ask once per thread.
    thread_local const unsigned long number = static_cast<unsigned long>(gettid());
    return number;
}

}  // namespace vplatform
