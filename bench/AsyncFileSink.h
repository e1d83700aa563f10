// A log sink that does not make the caller wait for the file: each record is appended, in the
// default sink's line format, to a buffer under a mutex, and a writer thread of its own writes
// the gathered lines with one write() per batch, at most one batch per 10 ms. Installed through
// VLoggerSetSink, it measures what a non-blocking default sink would give the module's hot paths.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace orvane_bench {

class AsyncFileSink {
public:
    AsyncFileSink() = default;
    // Removes the sink, writes what is pending and ends the writer. No thread may still log
    // into it: the module must be unloaded first.
    ~AsyncFileSink();

    // Opens path for appending, starts the writer and installs the sink. False on failure.
    bool Start(const std::string& path);

    AsyncFileSink(const AsyncFileSink&) = delete;
    AsyncFileSink& operator=(const AsyncFileSink&) = delete;

private:
    static void Sink(void* user, const char* file, int32_t line, const char* func, const char* tag,
                     int32_t level, const char* text);
    void Append(const char* file, int32_t line, const char* func, const char* tag, int32_t level,
                const char* text);
    void WriterLoop();

    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pending;        // whole lines, not yet written
    bool m_writerAsleep = false;  // the writer waits on m_wake for good: the next line wakes it
    bool m_stopping = false;
    std::thread m_writer;
};

}  // namespace orvane_bench
