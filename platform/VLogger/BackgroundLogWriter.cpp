// Batching the logger's file output on a background thread. Callers pay a lock and a copy; the
// thread wakes once per batch period while lines come and sleeps without a timer when none do.
#include "BackgroundLogWriter.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace vplatform {
namespace {

constexpr size_t kCapacity = 256 * 1024;
// A caller wakes the thread early only when the buffer is this full.
constexpr size_t kHighWater = kCapacity / 2;
constexpr auto kBatchPeriod = std::chrono::milliseconds(20);
// At the end of the process a thread that held a lock may be gone (Windows ends the others
// first): wait this long for a lock, then go on without it.
constexpr auto kExitLockWait = std::chrono::milliseconds(200);

BackgroundLogWriter* g_drainAtExit = nullptr;

// Takes lock within kExitLockWait if it can; true when it did.
bool LockForExit(std::unique_lock<std::mutex>& lock) {
    const auto deadline = std::chrono::steady_clock::now() + kExitLockWait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void DrainAtExit() {
    if (g_drainAtExit != nullptr) {
        g_drainAtExit->Drain();
    }
}

}  // namespace

BackgroundLogWriter::BackgroundLogWriter(LogOutputHandle output)
    : m_output(output),
      m_front(new (std::nothrow) char[kCapacity]),
      m_back(new (std::nothrow) char[kCapacity]) {
    // Without buffers every line goes out directly.
    m_direct = !m_front || !m_back;
}

void BackgroundLogWriter::Append(const char* line, size_t size) {
    if (m_direct || size > kCapacity) {
        WriteOrdered(line, size);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_started) {
        StartLocked();
        if (m_direct) {
            lock.unlock();
            WriteOrdered(line, size);
            return;
        }
    }
    if (m_queued + size > kCapacity) {
        // The thread falls behind: this caller writes the buffer out itself.
        WriteOrdered(m_front.get(), m_queued);
        m_queued = 0;
    }
    std::memcpy(m_front.get() + m_queued, line, size);
    m_queued += size;
    const bool wake = m_sleeping || m_queued >= kHighWater;
    m_sleeping = false;
    lock.unlock();
    if (wake) {
        m_wake.notify_one();
    }
}

void BackgroundLogWriter::StartLocked() {
    m_started = true;
    try {
        std::thread(&BackgroundLogWriter::Run, this).detach();
    } catch (...) {
        m_direct = true;
        return;
    }
    // Registered once the thread runs, so the end of the process writes out what it queued.
    g_drainAtExit = this;
    std::atexit(&DrainAtExit);
}

void BackgroundLogWriter::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_direct) {
        if (m_queued == 0) {
            m_sleeping = true;
            m_wake.wait(lock, [this] { return m_queued > 0 || m_direct; });
            continue;
        }
        std::swap(m_front, m_back);
        const size_t size = m_queued;
        m_queued = 0;
        // Taken before the buffer lock is let go, so a later line cannot overtake this batch.
        std::unique_lock<std::mutex> write(m_writeMutex);
        lock.unlock();
        WriteLogOutput(m_output, m_back.get(), size);
        write.unlock();
        lock.lock();
        // Lines that come meanwhile wait for the next batch; nobody has to wake this thread.
        m_wake.wait_for(lock, kBatchPeriod, [this] { return m_queued >= kHighWater || m_direct; });
    }
}

void BackgroundLogWriter::Drain() {
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    LockForExit(lock);
    m_direct = true;
    const size_t size = m_queued;
    m_queued = 0;
    if (size > 0) {
        WriteOrdered(m_front.get(), size, true);
    }
    if (lock.owns_lock()) {
        lock.unlock();
    }
    m_wake.notify_one();
}

void BackgroundLogWriter::WriteOrdered(const char* data, size_t size, bool atExit) {
    std::unique_lock<std::mutex> write(m_writeMutex, std::defer_lock);
    if (atExit) {
        LockForExit(write);
    } else {
        write.lock();
    }
    WriteLogOutput(m_output, data, size);
}

}  // namespace vplatform
