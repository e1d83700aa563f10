// The stress host: loads the module by path as the platform does, starts the RPC-side peer as
// a second process, and runs the two phases (numbered commands under host traffic, then
// connect/disconnect cycles with the peer alive), counting resources at each checkpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "CommandSink.h"
#include "ControlChannel.h"
#include "LogTally.h"
#include "ModuleContext.h"
#include "ModuleLibrary.h"
#include "StressOptions.h"
#include "StressReport.h"

namespace stress {

class StressRun {
public:
    explicit StressRun(const StressOptions& options);
    ~StressRun();

    // Runs everything and prints the summary; 0 when every check held.
    int Run();

    StressRun(const StressRun&) = delete;
    StressRun& operator=(const StressRun&) = delete;

private:
    bool Prepare();
    bool LoadModule();
    bool StartPeer();
    bool CommandPhase();
    bool CyclePhase();
    bool Probe();
    void Finish();

    // A control message (connect, disconnect) through the module's callback; true on V_OK.
    bool Deliver(int32_t type);
    // Asks the peer for a batch of count commands and waits for its answer.
    bool RunBatch(int64_t count, bool tolerant);
    // Waits for the peer's answer; fails when neither the peer nor the sink moves for a while.
    bool AwaitPeer(const char* what);
    void TakeSnapshot(const char* label);
    bool Fail(const std::string& problem);

    StressOptions m_options;
    StressSummary m_summary;
    std::string m_prefix;
    std::unique_ptr<UiBridge> m_bridge;
    std::unique_ptr<ModuleContext> m_ctx;
    CommandSink m_sink;
    LogTally m_log;
    orvane_host::ModuleLibrary m_library;
    VOrvaneModuleEntry m_unload = nullptr;
    ControlChannel m_control;
    testsupport::ChildProcess m_peer;
    bool m_peerStarted = false;
};

}  // namespace stress
