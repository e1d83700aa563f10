// The in-process benchmarks run under Google Benchmark. Each case registers a module benchmark
// and its baseline as a pair; their repetitions run interleaved at random, so the two alternate
// in one run, and every repetition is one sample of the row that this runner prints for the pair.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "BenchRows.h"

namespace orvane_bench {

struct InProcessCase {
    std::string variant;  // the row's variant; also names the pair in Google Benchmark
    std::function<void(benchmark::State&)> module;
    std::function<void(benchmark::State&)> baseline;
    double targetMedian = 0;  // 0: a row that explains another, with no target of its own
};

struct InProcessPlan {
    std::string benchmark;  // the rows' first column
    std::string unit;       // "ns" or "µs"
    int64_t iterations = 1;  // per repetition: one sample is their mean
    int repetitions = 100;
    std::vector<InProcessCase> cases;
};

// The options both in-process programs take before Google Benchmark's own: --smoke (tiny
// counts), --repetitions=N (fewer, for callgrind), --pin (default: the highest-numbered CPU),
// --pin=CPU, --unpinned.
struct InProcessOptions {
    bool smoke = false;
    int repetitions = 0;  // 0: the plan's
    int cpu = -1;  // -1: unpinned
    std::vector<std::string> benchmarkArgs;  // the rest, for Google Benchmark

    bool Parse(int argc, char** argv);
    std::string DescribePlacement() const;
    // Pins the calling thread; call it before the module starts its worker, which inherits it.
    bool PinAsAsked() const;
};

// Runs the plan's pairs and emits one row per case. The exit status: 0 when every benchmark ran
// without error.
int RunInProcess(const InProcessOptions& options, const InProcessPlan& plan);

}  // namespace orvane_bench
