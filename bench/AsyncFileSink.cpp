// The non-blocking file sink: the caller formats its line with a few copies (the local time is
// formatted once per second and thread) and appends it under a mutex; it makes a system call only
// to wake a writer that has gone to sleep for want of lines.
#include "AsyncFileSink.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "VLogger.h"

namespace orvane_bench {

namespace {

constexpr size_t kBatchReserve = 1 << 16;
constexpr auto kGatherTime = std::chrono::milliseconds(10);

// One line assembled on the caller's stack, cut (still ending in a newline) if it is too long.
class LineBuilder {
public:
    void Text(const char* text) {
        if (text != nullptr) {
            Bytes(text, std::strlen(text));
        }
    }
    void Char(char c) { Bytes(&c, 1); }
    void Decimal(unsigned long value, int minDigits = 1) {
        char digits[24];
        int count = 0;
        do {
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || count < minDigits);
        Bytes(digits + sizeof digits - count, static_cast<size_t>(count));
    }
    // The line with its newline, which always fits.
    const char* Finish(size_t& length) {
        m_line[m_length++] = '\n';
        length = m_length;
        return m_line;
    }

private:
    void Bytes(const char* data, size_t size) {
        const size_t room = sizeof m_line - 1 - m_length;
        const size_t taken = size < room ? size : room;
        std::memcpy(m_line + m_length, data, taken);
        m_length += taken;
    }

    char m_line[8192];
    size_t m_length = 0;
};

// "YYYY-MM-DD HH:MM:SS", formatted again only when the second changes.
const char* LocalSecond(time_t second) {
    thread_local time_t cachedSecond = -1;
    thread_local char cached[24];
    if (second != cachedSecond) {
        std::tm local{};
        localtime_r(&second, &local);
        std::strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S", &local);
        cachedSecond = second;
    }
    return cached;
}

unsigned long ThreadNumber() {
    thread_local const unsigned long number = static_cast<unsigned long>(syscall(SYS_gettid));
    return number;
}

void WriteAll(int fd, const std::string& data) {
    const char* next = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t written = write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace

AsyncFileSink::~AsyncFileSink() {
    if (m_fd < 0) {
        return;
    }
    VLoggerSetSink(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
    close(m_fd);
}

bool AsyncFileSink::Start(const std::string& path) {
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    m_pending.reserve(kBatchReserve);
    m_writer = std::thread([this] { WriterLoop(); });
    VLoggerSetSink(&AsyncFileSink::Sink, this);
    return true;
}

void AsyncFileSink::Sink(void* user, const char* file, int32_t line, const char* func,
                         const char* tag, int32_t level, const char* text) {
    static_cast<AsyncFileSink*>(user)->Append(file, line, func, tag, level, text);
}

// The default sink's line:
// "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <func><tag><text> (<file>:<line>)".
void AsyncFileSink::Append(const char* file, int32_t line, const char* func, const char* tag,
                           int32_t level, const char* text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    LineBuilder builder;
    builder.Text(LocalSecond(now.tv_sec));
    builder.Char('.');
    builder.Decimal(static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
    builder.Char(' ');
    builder.Decimal(static_cast<unsigned long>(level));
    builder.Char(' ');
    builder.Decimal(ThreadNumber());
    builder.Char(' ');
    builder.Text(func);
    builder.Text(tag);
    builder.Text(text);
    builder.Text(" (");
    builder.Text(file);
    builder.Char(':');
    builder.Decimal(static_cast<unsigned long>(line));
    builder.Char(')');
    size_t length = 0;
    const char* whole = builder.Finish(length);
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool wake = m_writerAsleep && m_pending.empty();
    m_pending.append(whole, length);
    lock.unlock();
    if (wake) {
        m_wake.notify_one();
    }
}

// After each batch the writer naps for the gather time, and lines that come meanwhile wait for
// it, unannounced: under steady logging no caller ever wakes it. Only the first line after the
// writer has found nothing to write, and gone to sleep for good, pays for a wake-up.
void AsyncFileSink::WriterLoop() {
    std::string batch;
    batch.reserve(kBatchReserve);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        if (m_pending.empty()) {
            if (m_stopping) {
                return;
            }
            m_writerAsleep = true;
            m_wake.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
            m_writerAsleep = false;
            continue;
        }
        batch.swap(m_pending);
        lock.unlock();
        WriteAll(m_fd, batch);
        batch.clear();
        lock.lock();
        m_wake.wait_for(lock, kGatherTime, [this] { return m_stopping; });
    }
}

}  // namespace orvane_bench
