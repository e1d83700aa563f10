// A second host thread for the sequence fuzzer: it lives as long as the fuzzer and delivers its
// share of an input's operations at the same moment as the fuzzer's own thread delivers the
// rest, so that starts, stops and copies meet inside the module.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace fuzz {

class HostThread {
public:
    HostThread();
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    // Runs theirs on the host thread and mine on the calling thread, both let go together once
    // the host thread is awake; returns when both have finished. A side that does not finish
    // within the watchdog's time is a hang, and fails the check.
    void RunTogether(const std::function<void()>& mine, const std::function<void()>& theirs);

private:
    void Loop();

    std::mutex m_mutex;  // for the host thread's sleep between rounds
    std::condition_variable m_roundAsked;
    bool m_quit = false;
    const std::function<void()>* m_job = nullptr;  // set before a round is asked for
    std::atomic<uint64_t> m_asked{0};              // rounds
    std::atomic<uint64_t> m_finished{0};           // rounds the host thread has done
    std::atomic<bool> m_awake{false};  // the host thread has its job and waits for the go
    std::atomic<bool> m_go{false};
    std::thread m_thread;  // last: it starts on a complete object
};

}  // namespace fuzz
