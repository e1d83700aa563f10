// Setting up an in-process program, running its plan of module/baseline pairs under Google
// Benchmark, and turning each pair's repetitions into a row.
#include "InProcessRunner.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "RawIpc.h"

namespace orvane_bench {

namespace {

// Google Benchmark's names: "module: <variant>" and "baseline: <variant>", so that a filter such
// as --benchmark_filter='^module: 0x308C' picks one side.
constexpr const char* kModulePrefix = "module: ";
constexpr const char* kBaselinePrefix = "baseline: ";

// Keeps the time of every repetition under its benchmark's name and prints nothing.
class RepetitionCollector : public benchmark::BenchmarkReporter {
public:
    // Returning false here would make the library stop before running any benchmark.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the library also reports aggregates such as the mean and the
            // median as runs; counting them as samples would distort the row.
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            // A run that ended in SkipWithError has no usable time, so it gives no sample; the
            // flag makes the program's exit status 1 while the other runs are still collected.
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.run_name.function_name.c_str(),
                             run.error_message.c_str());
                m_failed = true;
                continue;
            }
            // function_name is the name as registered, without the "/iterations:" and "/repeats:"
            // parts that the full name carries, so it matches the prefix + variant that RunPlan
            // looks up. The time is the mean per iteration, in the benchmark's unit.
            m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }

    // Gives an empty vector for a benchmark that did not run, for example one left out by a
    // filter.
    std::vector<double> Times(const std::string& name) const {
        const auto found = m_times.find(name);
        return found != m_times.end() ? found->second : std::vector<double>();
    }
    bool Failed() const { return m_failed; }

private:
    std::map<std::string, std::vector<double>> m_times;
    bool m_failed = false;
};

// Everything but "µs" counts as nanoseconds, so a plan with another unit would print a label that
// does not fit its numbers.
benchmark::TimeUnit TimeUnitOf(const std::string& unit) {
    return unit == "µs" ? benchmark::kMicrosecond : benchmark::kNanosecond;
}

// Registers the plan's pairs, runs them and emits one row per case; 0 when every benchmark ran
// without error.
int RunPlan(const InProcessOptions& options, const InProcessPlan& plan) {
    // A smoke run only lowers the count: a plan of 1000 iterations runs 2, a plan of 1 still runs
    // 1.
    const int64_t iterations = options.smoke ? std::min<int64_t>(2, plan.iterations)
                                             : plan.iterations;
    // --smoke wins over --repetitions=N, which wins over the plan's own number.
    const int repetitions = options.smoke             ? 3
                            : options.repetitions > 0 ? options.repetitions
                                                      : plan.repetitions;
    for (const InProcessCase& pair : plan.cases) {
        for (const auto& [prefix, body] : {std::make_pair(kModulePrefix, &pair.module),
                                           std::make_pair(kBaselinePrefix, &pair.baseline)}) {
            // A fixed iteration count keeps the library from choosing its own, so every sample is
            // a mean over the same number of steps. Unit makes the collected times match the row's
            // unit.
            benchmark::RegisterBenchmark((prefix + pair.variant).c_str(), *body)
                ->Iterations(iterations)
                ->Repetitions(repetitions)
                ->Unit(TimeUnitOf(plan.unit));
        }
    }
    // Interleaving the repetitions makes module and baseline alternate through the whole run.
    std::vector<std::string> args{"orvane-bench-in-process",
                                  "--benchmark_enable_random_interleaving=true"};
    // The caller's flags come after the built-in one, so the same flag given on the command line
    // overrides it.
    args.insert(args.end(), options.benchmarkArgs.begin(), options.benchmarkArgs.end());
    // These pointers lead into the strings of args, which must stay unchanged while they are in
    // use.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());
    // Initialize has removed the flags it knows from argv; anything left after the program name is
    // a bad argument, hence status 2.
    if (benchmark::ReportUnrecognizedArguments(argc, argv.data())) {
        return 2;
    }
    RepetitionCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // Rows wait until the whole run is over, because interleaving spreads each pair's repetitions
    // across it.
    for (const InProcessCase& pair : plan.cases) {
        Row row;
        row.benchmark = plan.benchmark;
        row.variant = pair.variant;
        row.placement = options.DescribePlacement();
        row.unit = plan.unit;
        row.module = Summarize(collector.Times(kModulePrefix + pair.variant));
        row.baseline = Summarize(collector.Times(kBaselinePrefix + pair.variant));
        row.samplesNote = std::to_string(repetitions) + "+" + std::to_string(repetitions) +
                          " interleaved repetitions, each the mean of " +
                          std::to_string(iterations);
        row.targetMedian = pair.targetMedian;
        // A filter may drop both sides of a pair, which then prints no row; one side alone is
        // enough for a row.
        if (row.module.count > 0 || row.baseline.count > 0) {
            EmitRow(row);
        }
    }
    return collector.Failed() ? 1 : 0;
}

}  // namespace

bool InProcessOptions::Parse(int argc, char** argv) {
    orvane_bench::Placement placement;
    // The default CPU is worked out before the loop, so it holds when no placement option is given
    // and a later --pin can return to it after --unpinned or --pin=CPU.
    ParsePlacement("--pin", placement);
    cpu = placement.hostCpu;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            smoke = true;
        } else if (arg == "--unpinned") {
            cpu = -1;
        } else if (arg == "--pin") {
            cpu = placement.hostCpu;
        } else if (std::sscanf(arg.c_str(), "--pin=%d", &cpu) == 1 ||
                   (std::sscanf(arg.c_str(), "--repetitions=%d", &repetitions) == 1 &&
                    repetitions > 0)) {
            // sscanf has already stored the number. --repetitions=0 fails the > 0 test and ends up
            // as an unknown argument.
            continue;
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            // Not checked here: a misspelt library flag is refused only in RunPlan, after the
            // module has been loaded.
            benchmarkArgs.push_back(arg);
        } else {
            std::fprintf(stderr,
                         "unknown argument %s\nusage: %s [--smoke | --repetitions=N] "
                         "[--pin | --pin=CPU | --unpinned] [--benchmark_...]\n",
                         arg.c_str(), argv[0]);
            return false;
        }
    }
    return true;
}

std::string InProcessOptions::DescribePlacement() const {
    return cpu < 0 ? "one thread, unpinned" : "one thread, pinned: CPU " + std::to_string(cpu);
}

int InProcessHost::Start(int argc, char** argv) {
    if (!m_options.Parse(argc, argv) || !m_environment.Prepare(LogMode::File)) {
        return 2;
    }
    // A negative cpu counts as success without any attempt to pin; a failed pin keeps the module
    // from being loaded at all.
    const bool pinned = m_options.cpu < 0 || PinThisThread(m_options.cpu);
    return pinned && m_module.Load(DefaultModulePath()) ? 0 : 1;
}

int InProcessHost::Run(const InProcessPlan& plan, const std::vector<const char*>& regions,
                       const std::vector<const char*>& semaphores) {
    // The status is held until the end so that the named objects are removed even when a benchmark
    // failed.
    const int status = RunPlan(m_options, plan);
    // The bridge is stopped before its channel's names are removed.
    m_module.Disconnect();
    UnlinkChannel(kModuleChannel);
    for (const char* name : regions) {
        UnlinkRegion(name);
    }
    for (const char* name : semaphores) {
        UnlinkSemaphore(name);
    }
    return status;
}

}  // namespace orvane_bench
