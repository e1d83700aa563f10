// The fake platform's registry: its one instance, Reset between tests, waiting for a condition
// that the module's threads bring about, and the leak counts.
#include <algorithm>
#include <chrono>

#include "FakeState.h"

namespace fake {
namespace detail {

State& TheState() {
    // Never destroyed: the module's static server object logs and closes its objects at exit.
    static State* const state = new State;
    return *state;
}

}  // namespace detail

using detail::ReadLock;
using detail::WriteLock;

void Reset() {
    WriteLock state;
    // Objects still open hold their regions and semaphores through shared pointers, so dropping
    // the registry's references frees nothing that a live object still uses.
    state.contents() = detail::Contents{};
    ++state.state().epoch;
}

void ClearRecords() {
    WriteLock state;
    state.contents().records = detail::Records{};
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Conditions on the module's own state change without the fake knowing: look again anyway.
    constexpr auto kRecheck = std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    detail::State& state = detail::TheState();
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            seen = state.changes;
        }
        // Outside the lock: the condition reads through the helpers, which lock it themselves.
        if (condition()) {
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        std::unique_lock<std::mutex> lock(state.mutex);
        state.changed.wait_until(lock, std::min(deadline, now + kRecheck),
                                 [&] { return state.changes != seen; });
    }
}

int OpenMappings() { return ReadLock().contents().openMappings; }

int OpenSemaphores() { return ReadLock().contents().openSemaphores; }

int LiveSemaphoreObjects() {
    return static_cast<int>(ReadLock().contents().liveSemaphoreObjects.size());
}

int RunningWorkerThreads() { return ReadLock().contents().runningWorkers; }

}  // namespace fake
