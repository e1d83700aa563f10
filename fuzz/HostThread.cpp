// The second host thread. The two sides must be let go within a few instructions of each other
// to meet in the module, so they spin at a round's start and end; between rounds the host
// thread spins a little longer, as the next race of an input often follows soon, then sleeps.
#include "HostThread.h"

#include <chrono>

#include "FuzzCheck.h"

namespace fuzz {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatchdog = std::chrono::seconds(10);  // against a hang only
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

// Spins, yielding, until done() holds; false when the time passed first.
template <typename Done>
bool SpinUntil(Done done, Clock::duration time) {
    const auto deadline = Clock::now() + time;
    while (!done()) {
        if (Clock::now() > deadline) {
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
    m_roundAsked.notify_all();
    m_thread.join();
}

void HostThread::RunTogether(const std::function<void()>& mine,
                             const std::function<void()>& theirs) {
    m_awake = false;
    m_go = false;
    m_job = &theirs;
    uint64_t round = 0;
    {
        // Under the lock, so a host thread about to sleep sees the round.
        std::lock_guard<std::mutex> lock(m_mutex);
        round = ++m_asked;
    }
    m_roundAsked.notify_one();
    FUZZ_CHECK(SpinUntil([this] { return m_awake.load(); }, kWatchdog));
    m_go = true;
    mine();
    FUZZ_CHECK(SpinUntil([this, round] { return m_finished.load() == round; }, kWatchdog));
}

void HostThread::Loop() {
    uint64_t done = 0;
    for (;;) {
        const auto asked = [this, &done] { return m_asked.load() != done; };
        if (!SpinUntil(asked, kSpinBeforeSleep)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_roundAsked.wait(lock, [&] { return m_quit || asked(); });
            if (m_quit) {
                return;
            }
        }
        done = m_asked;
        m_awake = true;
        FUZZ_CHECK(SpinUntil([this] { return m_go.load(); }, kWatchdog));
        (*m_job)();
        m_finished = done;
    }
}

}  // namespace fuzz
