// The stress host: loads the module by path as the platform does, starts the RPC-side peer as
// a second process, and runs the three phases (numbered commands under host traffic, then
// connect/disconnect cycles with the peer alive, then the churn: commands while host threads copy
// messages for the RPC side and stop and start the bridge), counting resources at each checkpoint.
#pragma once

#include <cstdint>
#include <string>

#include "ChildProcess.h"
#include "ChurnSink.h"
#include "ChurnTraffic.h"
#include "CommandSink.h"
#include "ControlChannel.h"
#include "HostRecords.h"
#include "LoadedModule.h"
#include "LogTally.h"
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
    bool ChurnPhase();
    void Finish();
    // After a host thread hung inside the module: removes the IPC objects, prints the summary
    // and ends the process, since neither that thread nor the module's teardown would return.
    [[noreturn]] void AbandonAfterHang();

    // A control message (connect, disconnect) through the module's callback; true on V_OK.
    bool Deliver(int32_t type);
    // Asks the peer for a batch of count commands and waits for its answer.
    bool RunBatch(int64_t count, bool tolerant);
    // Waits for the peer's answer; fails when neither the peer nor the sink moves for a while.
    bool AwaitPeer(const char* what);
    // The churn phase's watchdog, until the peer answers (or, when traffic has been asked to
    // stop, until every host thread has left its loop). A host thread inside one message for
    // a while sets m_hung, and the phase then abandons the run.
    bool AwaitChurn(const ChurnTraffic& traffic, bool untilPeerAnswers);
    void TakeSnapshot(const char* label);
    bool Fail(const std::string& problem);

    StressOptions m_options;
    StressSummary m_summary;
    std::string m_prefix;
    orvane_hostlib::HostRecords m_records;
    CommandSink m_sink;
    ChurnSink m_churnSink;
    LogTally m_log;
    orvane_hostlib::LoadedModule m_module;
    ControlChannel m_control;
    testsupport::ChildProcess m_peer;
    bool m_peerStarted = false;
    bool m_hung = false;
};

}  // namespace stress
