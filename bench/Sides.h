// The two processes of a benchmark. HostSide: the run's environment, the module loaded and
// connected on a (pinned) host thread, the baseline's channel, the sample board, and the RPC side
// started and awaited. RpcSide: the relaunched executable that opens both channels and runs the
// schedule's rounds, recording what it times.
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

    // Prepares the run's environment for the logger mode, pins the calling thread as placed,
    // and loads and connects the module there: its worker inherits the CPU, which is checked.
    // Creates the baseline's channel, the ack and the sample board.
    bool Start(const HostOptions& options);

    ModuleHost& Module() { return m_module; }
    Channel& RawChannel() { return m_raw; }
    RawSemaphore& Ack() { return m_ack; }
    int WorkerThread() const { return m_worker; }

    // Starts the RPC side in mode with the schedule, on the placement's RPC CPU; false with a
    // line on stderr.
    bool StartRpcSide(const char* mode);
    // Waits for its end (with a time limit that scales with the schedule); its exit status, or
    // -1 when it was killed at the limit (a line on stderr says so).
    int WaitRpcSide();
    // StartRpcSide, then WaitRpcSide.
    int RunRpcSide(const char* mode);

    // Appends the logger mode to the row's variant, fills in the placement, the unit (µs) and
    // the summaries of measured and of the baseline from the board, and emits the row.
    void EmitTimedRow(Row& row, Series measured = Series::Module);
    // When the environment names a folder in ORVANE_BENCH_SAMPLES, writes each series' samples
    // there, one µs figure a line, as NAME-raw.csv, NAME-module.csv and NAME-orvane_rpc.csv.
    void WriteSamples(const std::string& name) const;

    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

private:
    const SampleBoard& Board() const;

    RunEnvironment m_environment;  // first in, last out: its folder holds the module's log
    HostOptions m_options;
    ModuleHost m_module;
    Channel m_raw;
    RawSemaphore m_ack;
    RawRegion m_board;
    testsupport::ChildProcess m_child;
    bool m_prepared = false;
    int m_worker = -1;
};

// What one exchange of the RPC side took, and false in ok when it did not deliver what the
// protocol promises.
struct Exchange {
    int64_t ns = 0;
    bool ok = false;
};

class RpcSide {
public:
    // Pins itself when given a CPU; opens the module's channel, the baseline's, the ack, the board.
    bool Open(const RpcOptions& options);

    RawSemaphore& Ack() { return m_ack; }

    // Runs the schedule: every round's exchanges over the module's channel or the baseline's in
    // turn, exchange(channel, series, index) each, their times on the board past the warm-up.
    // The library's rounds get the module's channel. The exit status: 0 when every exchange was
    // ok.
    template <typename ExchangeFunction>
    int RunRounds(ExchangeFunction exchange) {
        for (int round = 0; round < m_schedule.RoundsInAll(); ++round) {
            const Series series = m_schedule.SeriesOf(round);
            Channel& channel = series == Series::Baseline ? m_raw : m_module;
            for (int i = 0; i < m_schedule.warmup + m_schedule.perRound; ++i) {
                Record(i >= m_schedule.warmup, exchange(channel, series, i));
            }
        }
        return Finish();
    }

private:
    void Record(bool timed, const Exchange& exchange);
    // Publishes the count; the exit status.
    int Finish();

    Schedule m_schedule;
    Channel m_module;
    Channel m_raw;
    RawSemaphore m_ack;
    RawRegion m_boardRegion;
    SampleBoard* m_board = nullptr;
    int32_t m_count = 0;
    int32_t m_failures = 0;
};

}  // namespace orvane_bench
