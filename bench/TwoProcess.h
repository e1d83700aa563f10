// What the host and the RPC side of a two-process benchmark share: the names of the baseline's
// own channel beside the module's, the schedule of alternating rounds (module, baseline,
// module, ..., or module, baseline, library, module, ...), and the board on which the RPC side
// leaves its samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BenchRows.h"
#include "BenchSetup.h"
#include "RawIpc.h"

namespace orvane_bench {

// The baseline's: the same kind of objects, used without the module.
constexpr ChannelNames kRawChannel{"BENCH_RAW_SMM", "BENCH_RAW_TO_HOST", "BENCH_RAW_TO_RPC"};
// The RPC side's "taken, send the next" signal where the protocol itself has none.
constexpr const char* kAckName = "BENCH_ACK";
constexpr const char* kBoardName = "BENCH_BOARD";

struct Channel {
    RawRegion region;
    RawSemaphore toHost;
    RawSemaphore toRpc;

    bool Open(const ChannelNames& names, bool create);
};

// What a round measures: the module with the RPC side's raw calls, the baseline without the
// module, or the module with the RPC side on orvane_rpc.
enum class Series { Module = 0, Baseline = 1, Library = 2 };

// Rounds alternate in Series order, module, baseline[, library], module, ...: `rounds` of each,
// `perRound` samples each, after `warmup` untimed exchanges that let caches and the scheduler
// settle.
struct Schedule {
    int rounds = 10;
    int perRound = 3000;
    int warmup = 100;
    int series = 2;  // 2: module and baseline; 3: the library's rounds too

    int RoundsInAll() const { return series * rounds; }
    Series SeriesOf(int round) const { return static_cast<Series>(round % series); }
    std::string Describe() const;
    // "--rounds=N", "--per-round=N", "--warmup=N", "--series=2|3", or "--smoke" (tiny counts);
    // false otherwise.
    bool Parse(const std::string& arg);
    std::vector<std::string> Args() const;
};

constexpr int kMaxSamples = 1 << 18;

// Filled by the RPC side, read by the host after the RPC side has ended.
struct SampleBoard {
    int64_t ns[kMaxSamples];  // round after round, in the schedule's order
    int32_t count;
    int32_t failures;  // exchanges whose result was not what the protocol promises
};

// The samples of one series, in µs, in the schedule's order.
std::vector<double> SeriesSamples(const SampleBoard& board, const Schedule& schedule,
                                  Series series);

// The median of each round of one series, in µs: how far the rounds scatter.
std::vector<double> RoundMedians(const SampleBoard& board, const Schedule& schedule, Series series);

// Removes the module's objects, the baseline's, the ack and the board.
void UnlinkRunObjects();

// The thread ids of this process, and the one that is in after but not in before.
std::vector<int> ThreadIds();
int NewThread(const std::vector<int>& before, const std::vector<int>& after);

// The host's arguments: placement, logger mode, schedule, and the message where a mode sends
// more than one kind. Defaults: pinned to two CPUs chosen by ParsePlacement, logger to a file.
struct HostOptions {
    Placement placement;
    LogMode log = LogMode::File;
    Schedule schedule;
    std::string message;

    HostOptions();
    // False, with a line on stderr, for an argument that none of the above takes.
    bool Parse(const std::vector<std::string>& args);
};

}  // namespace orvane_bench
