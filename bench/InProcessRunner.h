// The in-process benchmarks run under Google Benchmark. Each case registers a module benchmark
// and its baseline as a pair; their repetitions run interleaved at random, so the two alternate
// in one run, and every repetition is one sample of the row that this runner prints for the pair.
// InProcessHost is what both programs set up around their plan.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "BenchRows.h"
#include "BenchSetup.h"
#include "ModuleHost.h"

namespace orvane_bench {

struct InProcessCase {
    std::string variant;  // the row's variant; also names the pair in Google Benchmark
    std::function<void(benchmark::State&)> module;
    std::function<void(benchmark::State&)> baseline;
    double targetMedian = 0;  // 0: a row that explains another, with no target of its own
};

struct InProcessPlan {
    std::string benchmark;   // the rows' first column
    std::string unit;        // "ns" or "µs"
    int64_t iterations = 1;  // per repetition: one sample is their mean
    int repetitions = 100;
    std::vector<InProcessCase> cases;
};

// The timed loop of a case whose every step may fail: step() once an iteration; the first false
// ends the benchmark with error, which fails the program.
template <typename Step>
void RunSteps(benchmark::State& state, const char* error, Step step) {
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError(error);
            break;
        }
    }
}

// The options both in-process programs take before Google Benchmark's own: --smoke (tiny
// counts), --repetitions=N (fewer, for callgrind), --pin (default: the highest-numbered CPU),
// --pin=CPU, --unpinned.
struct InProcessOptions {
    bool smoke = false;
    int repetitions = 0;                     // 0: the plan's
    int cpu = -1;                            // -1: unpinned
    std::vector<std::string> benchmarkArgs;  // the rest, for Google Benchmark

    bool Parse(int argc, char** argv);
    std::string DescribePlacement() const;
};

// An in-process program's frame: its options, the run's environment, and the module loaded on
// the calling thread once that is pinned as asked, so the module's worker inherits the CPU.
class InProcessHost {
public:
    // 0 when ready; otherwise the exit status: 2 for bad arguments or no environment, 1 when
    // the thread cannot be pinned or the module not loaded.
    int Start(int argc, char** argv);

    ModuleHost& Module() { return m_module; }
    const RunEnvironment& Environment() const { return m_environment; }

    // Runs the plan's pairs and emits one row per case; then stops the bridge and removes the
    // module's named objects and the baselines' (regions and semaphores). The exit status: 0
    // when every benchmark ran without error.
    int Run(const InProcessPlan& plan, const std::vector<const char*>& regions,
            const std::vector<const char*>& semaphores);

private:
    InProcessOptions m_options;
    RunEnvironment m_environment;  // before the module, which logs into its folder to the end
    ModuleHost m_module;
};

}  // namespace orvane_bench
