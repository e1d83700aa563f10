// Which recorded call can have been the last in the module's order, and what each left.
#include "LifecycleLedger.h"

namespace fuzz {

void LifecycleLedger::Clear(Effect before) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    // The state before the race, as a call that every recorded one follows.
    const uint64_t now = Tick();
    m_calls.push_back(Call{before, now, now});
}

void LifecycleLedger::Add(Effect effect, uint64_t begin, uint64_t end) {
    if (effect == Effect::None) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{effect, begin, end});
}

Ends LifecycleLedger::PossibleEnds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Ends ends;
    for (const Call& call : m_calls) {
        bool followed = false;  // by a call that began after this one had returned
        for (const Call& other : m_calls) {
            followed = followed || other.begin > call.end;
        }
        if (followed) {
            continue;
        }
        ends.running = ends.running || call.effect == Effect::Started;
        ends.stopped = ends.stopped || call.effect == Effect::Stopped;
        ends.failedStart = ends.failedStart || call.effect == Effect::StartFailed;
    }
    return ends;
}

}  // namespace fuzz
