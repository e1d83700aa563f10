// Setting up and ending both processes of a two-process benchmark.
#include "Sides.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvane_bench {

namespace {

// Generous: the RPC side ends in well under a second per thousand samples, also under valgrind.
std::chrono::milliseconds RpcSideTimeLimit(const Schedule& schedule) {
    // Sixty seconds plus 5 ms for each exchange, warm-ups included: the default schedule has 20
    // rounds of 3100, so 62000 exchanges and a limit of 370 s. The cast comes first to keep the
    // product in 64 bits.
    return std::chrono::milliseconds(60000 + 5 * static_cast<int64_t>(schedule.RoundsInAll()) *
                                                 (schedule.warmup + schedule.perRound));
}

}  // namespace

// Tries --cpu first and leaves the rest to Schedule::Parse; the first argument that neither takes
// ends the parse.
bool RpcOptions::Parse(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (std::sscanf(arg.c_str(), "--cpu=%d", &cpu) == 1) {
            continue;
        }
        if (!schedule.Parse(arg)) {
            std::fprintf(stderr, "RPC side: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// The names go while the members may still hold mappings and semaphores open: unlinking removes a
// name at once, the object itself when its last user closes it.
HostSide::~HostSide() {
    m_module.Disconnect();
    // Without the run's prefix the names would be those of whatever else runs unprefixed.
    if (m_prepared) {
        UnlinkRunObjects();
    }
}

// The order matters: the environment sets the prefix the names are built from, and the pinning
// must precede Connect for the worker to inherit the CPU. After false, the destructor clears up.
bool HostSide::Start(const HostOptions& options) {
    m_options = options;
    const Placement& placement = options.placement;
    m_prepared = m_environment.Prepare(options.log);
    if (!m_prepared || (placement.pinned && !PinThisThread(placement.hostCpu))) {
        return false;
    }
    // Leftovers of a run with the same prefix (a killed one) must not carry counts into this one.
    UnlinkRunObjects();
    if (!m_module.Load(DefaultModulePath())) {
        return false;
    }
    // Taken after Load, so that a thread started by loading is not mistaken for the worker; what
    // Connect adds is the difference.
    const std::vector<int> before = ThreadIds();
    if (!m_module.Connect()) {
        return false;
    }
    m_worker = NewThread(before, ThreadIds());
    if (placement.pinned && !ThreadPinnedTo(m_worker, placement.hostCpu)) {
        std::fprintf(stderr, "the module's worker (thread %d) is not on CPU %d alone\n", m_worker,
                     placement.hostCpu);
        return false;
    }
    // Created before the RPC side starts, since RpcSide::Open opens them without create and fails
    // when one is missing.
    if (!m_raw.Open(kRawChannel, true) || !m_ack.Open(kAckName, true) ||
        !m_board.Open(kBoardName, sizeof(SampleBoard), true)) {
        return false;
    }
    return true;
}

bool HostSide::StartRpcSide(const char* mode) {
    const std::string program = testsupport::CurrentExecutable();
    std::vector<std::string> args{program, mode};
    if (m_options.placement.pinned) {
        args.push_back("--cpu=" + std::to_string(m_options.placement.rpcCpu));
    }
    for (const std::string& arg : m_options.schedule.Args()) {
        args.push_back(arg);
    }
    // In this process's environment, which RunEnvironment has set for the run.
    if (!m_child.Start(program, args, {})) {
        // A child that did not start returns at once from Wait, with the reason.
        std::fprintf(stderr, "%s\n", m_child.Wait(std::chrono::milliseconds(0)).error.c_str());
        return false;
    }
    return true;
}

int HostSide::WaitRpcSide() {
    const testsupport::ChildExit exit = m_child.Wait(RpcSideTimeLimit(m_options.schedule));
    if (exit.timedOut) {
        std::fprintf(stderr, "the RPC side did not end in time; killed\n");
        return -1;
    }
    return exit.exitCode;
}

int HostSide::RunRpcSide(const char* mode) { return StartRpcSide(mode) ? WaitRpcSide() : 1; }

// Needs a Start that succeeded, for the mapping. Nothing locks the board, so read it only after
// WaitRpcSide.
const SampleBoard& HostSide::Board() const {
    return *reinterpret_cast<const SampleBoard*>(m_board.Data());
}

// The round medians show the scatter, while the summaries pool the timed samples of all rounds.
// The variant is appended to, so a row goes through here once.
void HostSide::EmitTimedRow(Row& row, Series measured) {
    const Schedule& schedule = m_options.schedule;
    row.moduleRounds = RoundMedians(Board(), schedule, measured);
    row.baselineRounds = RoundMedians(Board(), schedule, Series::Baseline);
    row.variant += ", " + Describe(m_options.log);
    row.placement = m_options.placement.Describe();
    row.unit = "µs";
    row.module = Summarize(SeriesSamples(Board(), schedule, measured));
    row.baseline = Summarize(SeriesSamples(Board(), schedule, Series::Baseline));
    row.samplesNote = schedule.Describe();
    EmitRow(row);
}

void HostSide::WriteSamples(const std::string& name) const {
    const char* folder = std::getenv("ORVANE_BENCH_SAMPLES");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    // Indexed by the value of Series, so the order must follow that enum.
    constexpr const char* kSeriesNames[] = {"module", "raw", "orvane_rpc"};
    const Schedule& schedule = m_options.schedule;
    for (int series = 0; series < schedule.series; ++series) {
        const std::string path = std::string(folder) + "/" + name + "-" + kSeriesNames[series] +
                                 ".csv";
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            continue;
        }
        for (const double us : SeriesSamples(Board(), schedule, static_cast<Series>(series))) {
            // Three decimals of a µs are whole nanoseconds: 1234 ns prints as 1.234.
            std::fprintf(file, "%.3f\n", us);
        }
        std::fclose(file);
    }
}

bool RpcSide::Open(const RpcOptions& options) {
    m_schedule = options.schedule;
    if (options.cpu >= 0 && !PinThisThread(options.cpu)) {
        return false;
    }
    if (!m_module.Open(kModuleChannel, false) || !m_raw.Open(kRawChannel, false) ||
        !m_ack.Open(kAckName, false) ||
        !m_boardRegion.Open(kBoardName, sizeof(SampleBoard), false)) {
        return false;
    }
    m_board = reinterpret_cast<SampleBoard*>(m_boardRegion.Data());
    return true;
}

// A failed exchange counts even in the warm-up, and a timed one keeps its slot on the board:
// SeriesSamples finds a sample's round from its index, so a gap would shift all later rounds.
void RpcSide::Record(bool timed, const Exchange& exchange) {
    if (!exchange.ok) {
        ++m_failures;
    }
    if (timed && m_count < kMaxSamples) {
        m_board->ns[m_count++] = exchange.ns;
    }
}

// The count reaches the board only here, so samples of an RPC side that ended early are not
// counted.
int RpcSide::Finish() {
    m_board->count = m_count;
    m_board->failures = m_failures;
    if (m_failures != 0) {
        std::fprintf(stderr, "RPC side: %d exchanges did not deliver what was expected\n",
                     static_cast<int>(m_failures));
        return 1;
    }
    return 0;
}

}  // namespace orvane_bench
