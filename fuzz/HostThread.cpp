// The second host thread: it sleeps between rounds and spins only at a round's start, where the
// two sides must be let go within a few instructions of each other to meet in the module.
#include "HostThread.h"

#include <chrono>

#include "FuzzCheck.h"

namespace fuzz {
namespace {

constexpr auto kWatchdog = std::chrono::seconds(10);  // against a hang only

// Spins, yielding, until flag is set; false when the watchdog's time passed first.
bool SpinUntil(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    while (!flag.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

HostThread::HostThread() : m_thread([this] { Loop(); }) {}

HostThread::~HostThread() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HostThread::RunTogether(const std::function<void()>& mine, const std::function<void()>& theirs) {
    m_awake = false;
    m_go = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = &theirs;
        ++m_rounds;
    }
    m_changed.notify_all();
    FUZZ_CHECK(SpinUntil(m_awake));
    m_go.store(true, std::memory_order_release);
    mine();
    std::unique_lock<std::mutex> lock(m_mutex);
    FUZZ_CHECK(m_changed.wait_for(lock, kWatchdog, [this] { return m_finished == m_rounds; }));
    m_job = nullptr;
}

void HostThread::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_finished != m_rounds; });
        if (m_quit) {
            return;
        }
        const std::function<void()>* job = m_job;
        lock.unlock();
        m_awake.store(true, std::memory_order_release);
        FUZZ_CHECK(SpinUntil(m_go));
        (*job)();
        lock.lock();
        m_finished = m_rounds;
        m_changed.notify_all();
    }
}

}  // namespace fuzz
