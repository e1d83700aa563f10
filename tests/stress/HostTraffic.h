// The host's own threads during the stress: each delivers platform messages through the
// module's callback for as long as it runs and checks every result, while the UI callback
// counts what the module passes on to it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ModuleContext.h"

namespace stress {

enum class TrafficKind {
    // Types the module hands to the UI callback or only logs: they leave the shared buffer
    // alone, so commands in flight are safe from them.
    Local,
    // VMSG_KVT_NOTIFY, copied into the shared buffer: it overwrites whatever the buffer holds,
    // a command not yet read or handed back included. Used to measure what the protocol loses.
    ServerBound,
};

struct TrafficTally {
    int64_t sent = 0;
    int64_t expectedUiCalls = 0;
    int64_t uiCalls = 0;
    int64_t wrongResults = 0;    // the callback's result was not the one its row gives
    int64_t foreignUiCalls = 0;  // the UI callback got another context or an altered message
    std::string firstProblem;

    bool Clean() const {
        return wrongResults == 0 && foreignUiCalls == 0 && uiCalls == expectedUiCalls;
    }
};

class HostTraffic {
public:
    // ctx is the host's context record, with the module's callback registered in it.
    HostTraffic(ModuleContext& ctx, TrafficKind kind, std::chrono::microseconds pause);
    ~HostTraffic() { Stop(); }

    void Start(int threads);
    // Stops and joins the threads; the tally of everything sent since Start.
    TrafficTally Stop();

    // The UI callback to put into the host's bridge record: counts and checks each call.
    static MsgCallback UiCallback();

    HostTraffic(const HostTraffic&) = delete;
    HostTraffic& operator=(const HostTraffic&) = delete;

private:
    void Deliver(size_t threadIndex);

    ModuleContext& m_ctx;
    const TrafficKind m_kind;
    const std::chrono::microseconds m_pause;
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_threads;
    std::vector<TrafficTally> m_tallies;  // one per thread, read after the join
};

}  // namespace stress
