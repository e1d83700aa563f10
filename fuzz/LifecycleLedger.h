// The starts and stops of a race, each with the real-time interval of its call, and the states
// they can have left the bridge in: the state that the last of them in the module's order left.
// A call can be the last only if no other call began after it had returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace fuzz {

// What one call did to the bridge, as its result tells.
enum class Effect : uint8_t {
    None,
    Started,      // a start that succeeded, or found the bridge running
    StartFailed,  // no worker runs after it; what it opened may still be open
    Stopped,      // nothing runs or is open after it
};

// The states the bridge can be in after a race.
struct Ends {
    bool running = false;
    bool stopped = false;
    bool failedStart = false;
};

class LifecycleLedger {
public:
    // Forgets the calls; the bridge's state before the next ones is as before.
    void Clear(Effect before);
    // Ticks of one clock shared by all threads: take one before a call and one after it.
    uint64_t Tick() { return ++m_clock; }
    void Add(Effect effect, uint64_t begin, uint64_t end);
    Ends PossibleEnds() const;

private:
    struct Call {
        Effect effect;
        uint64_t begin;
        uint64_t end;
    };

    std::atomic<uint64_t> m_clock{0};
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

}  // namespace fuzz
