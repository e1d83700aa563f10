// The logger's file output without the wait for the disk: callers append whole lines to an
// in-memory buffer, and a background thread writes them out in batches. Once the process
// starts to end, lines are written directly, so none is lost to a thread that no longer runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "LogOutput.h"

namespace vplatform {

class BackgroundLogWriter {
public:
    explicit BackgroundLogWriter(LogOutputHandle output);

    // Queues one whole line. Never waits for the output, unless the buffer is full.
    void Append(const char* line, size_t size);

    // Writes what is queued and switches to direct writes; for the end of the process.
    void Drain();

    BackgroundLogWriter(const BackgroundLogWriter&) = delete;
    BackgroundLogWriter& operator=(const BackgroundLogWriter&) = delete;

private:
    void Run();
    void StartLocked();
    // Writes size bytes of data in order with every other write of this writer. At the end of
    // the process the wait for that order is bounded.
    void WriteOrdered(const char* data, size_t size, bool atExit = false);

    const LogOutputHandle m_output;
    std::mutex m_mutex;        // the buffer and the state below
    std::condition_variable m_wake;
    std::unique_ptr<char[]> m_front;  // lines queued by callers
    std::unique_ptr<char[]> m_back;   // lines the thread is writing out
    size_t m_queued = 0;
    bool m_started = false;
    bool m_sleeping = false;  // the thread waits without a time limit: the next line wakes it
    std::atomic<bool> m_direct{false};  // read without the lock, so a drained writer needs none
    std::mutex m_writeMutex;        // keeps the writes to the output in order
};

}  // namespace vplatform
