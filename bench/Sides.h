// The two processes of a benchmark. HostSide: the module loaded and connected on a (pinned) host
// thread, the baseline's channel, the sample board, and the RPC side started and awaited.
// RpcSide: the relaunched executable that opens both channels and records what it times.
#pragma once

#include <cstdint>
#include <string>

#include "BenchModes.h"
#include "ChildProcess.h"
#include "ModuleHost.h"
#include "TwoProcess.h"

namespace orvane_bench {

class HostSide {
public:
    HostSide() = default;
    ~HostSide();  // stops the bridge and removes every named object of the run

    // Loads and connects the module on the calling thread, whose CPU the worker inherits; when
    // pinned, checks that it did. Creates the baseline's channel, the ack and the sample board.
    bool Start(const Placement& placement);

    ModuleHost& Module() { return m_module; }
    Channel& RawChannel() { return m_raw; }
    RawSemaphore& Ack() { return m_ack; }
    int WorkerThread() const { return m_worker; }

    // Starts the RPC side in mode with the schedule, on the placement's RPC CPU; false with a
    // line on stderr.
    bool StartRpcSide(const char* mode, const Schedule& schedule);
    // Waits for its end (with a time limit that scales with the schedule); its exit status, or
    // -1 when it was killed at the limit (a line on stderr says so).
    int WaitRpcSide(const Schedule& schedule);
    // StartRpcSide, then WaitRpcSide.
    int RunRpcSide(const char* mode, const Schedule& schedule);

    // Fills in the placement, the unit (µs) and both summaries from the board, and emits row.
    void EmitTimedRow(Row& row, const Schedule& schedule);

    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

private:
    Placement m_placement;
    ModuleHost m_module;
    Channel m_raw;
    RawSemaphore m_ack;
    RawRegion m_board;
    testsupport::ChildProcess m_child;
    int m_worker = -1;
};

class RpcSide {
public:
    // Pins itself when given a CPU; opens the module's channel, the baseline's, the ack, the board.
    bool Open(const RpcOptions& options);

    Channel& ModuleChannel() { return m_module; }
    Channel& RawChannel() { return m_raw; }
    RawSemaphore& Ack() { return m_ack; }

    // One exchange: its time goes on the board when timed; ok is false when the exchange did
    // not deliver what the protocol promises.
    void Record(bool timed, int64_t ns, bool ok);
    // Publishes the count; the exit status: 0 when every exchange was ok.
    int Finish();

private:
    Channel m_module;
    Channel m_raw;
    RawSemaphore m_ack;
    RawRegion m_boardRegion;
    SampleBoard* m_board = nullptr;
    int32_t m_count = 0;
    int32_t m_failures = 0;
};

}  // namespace orvane_bench
