// The churn phase's host threads, all in the module's callback at once: senders deliver the
// server-bound types that the module copies into the shared buffer, lifecycle threads stop the
// bridge (VMSG_PLATFORM_DISCONNECT or the stop message) and start it again. Each thread shows
// how far it got and what it is inside, so a watchdog can name a thread that hangs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModuleContext.h"

namespace stress {

struct ChurnTrafficTally {
    int64_t serverBound = 0;  // 0x308A, 0x308B, 0x308C and DS_QUALITY_MODE_RESPONSE
    int64_t connects = 0;
    int64_t disconnects = 0;
    int64_t stops = 0;         // the stop message 0x300B
    int64_t wrongResults = 0;  // a result that the message's row never gives, in either state
    std::string firstProblem;
};

struct ChurnPace {
    std::chrono::microseconds senderPause;  // each sender, between two messages
    std::chrono::microseconds
        lifecyclePause;                    // each lifecycle thread, between two stops, on average
    std::chrono::microseconds stoppedFor;  // a lifecycle thread's longest pause before its start
};

class ChurnTraffic {
public:
    ChurnTraffic(ModuleContext& ctx, const ChurnPace& pace) : m_ctx(ctx), m_pace(pace) {}
    // Joins the threads; a thread that hangs in the module hangs this too, so after a hang the
    // owner ends the process instead.
    ~ChurnTraffic() { Join(); }

    void Start(int senders, int lifecycleThreads);
    // Asks every thread to leave its loop after the message it is delivering.
    void RequestStop() { m_stopping.store(true); }
    // Threads that have not left their loop yet.
    int Running() const { return m_running.load(); }
    // Joins the threads and sums their tallies; once Running() is 0 it does not block.
    ChurnTrafficTally Join();

    int Threads() const { return static_cast<int>(m_threads.size()); }
    bool IsLifecycle(int index) const { return index >= m_senders; }
    // Messages that thread index has delivered so far, and the type it is inside (0: none).
    int64_t Delivered(int index) const { return m_slots[index].delivered.load(); }
    int32_t Inside(int index) const { return m_slots[index].inside.load(); }

    ChurnTraffic(const ChurnTraffic&) = delete;
    ChurnTraffic& operator=(const ChurnTraffic&) = delete;

private:
    struct Slot {
        std::atomic<int64_t> delivered{0};
        std::atomic<int32_t> inside{0};
        ChurnTrafficTally tally;  // the thread's own, read after the join
    };

    void Send(int index);
    void Cycle(int index);
    // Delivers msg through the callback and checks the result against the allowed ones.
    void Deliver(Slot& slot, std::vector<uint8_t>& msg, int32_t allowed, int32_t alsoAllowed);

    ModuleContext& m_ctx;
    const ChurnPace m_pace;
    int m_senders = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_running{0};
    std::unique_ptr<Slot[]> m_slots;
    std::vector<std::thread> m_threads;
};

}  // namespace stress
