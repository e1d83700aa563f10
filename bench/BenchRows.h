// One row of the benchmark table: the module's figure beside its baseline measured in the same
// run, and their ratio. Every benchmark program prints its rows in one Markdown format and, when
// asked, appends them as JSON lines to a file that scripts/bench.sh gathers into one document.
#pragma once

#include <string>
#include <vector>

#include "SampleStats.h"

namespace orvane_bench {

// Each side's figures: median and p99 by nearest rank, and the number of samples.
using Summary = orvane_tools::SampleStats<double>;
using orvane_tools::Summarize;

struct Row {
    std::string benchmark;  // what is measured, e.g. "command round trip"
    std::string variant;    // the message and the logger's setting
    std::string placement;  // where the two sides ran: pinned CPUs, or unpinned
    std::string unit;       // "µs", "ns" or "ticks"
    Summary module;
    Summary baseline;
    std::string samplesNote;           // how the samples were taken, e.g. "8+8 rounds × 2000"
    std::vector<double> moduleRounds;  // the median of each round, where there are rounds
    std::vector<double> baselineRounds;
    double targetMedian = 0;     // the ratio the module should stay within; 0: none
    double targetP99 = 0;        // 0: none
    double targetAbsolute = -1;  // for rows without a ratio: the module's figure must not exceed it
};

// The table's two header lines.
void PrintHeader();
// Prints the row to stdout and, when the environment names ORVANE_BENCH_JSON, appends it there
// as one JSON object on one line.
void EmitRow(const Row& row);

}  // namespace orvane_bench
