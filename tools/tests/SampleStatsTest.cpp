// The timing figures of ping and of the benchmarks: nearest-rank percentiles pick a measured
// sample, the order of the input does not matter, and an empty run gives zeros rather than a
// crash.
#include <gtest/gtest.h>

#include <vector>

#include "SampleStats.h"

namespace {

using orvane_tools::SampleStats;
using orvane_tools::Summarize;

std::vector<int64_t> OneTo(int64_t n) {
    std::vector<int64_t> samples;
    for (int64_t i = n; i >= 1; --i) {  // descending: Summarize must sort
        samples.push_back(i);
    }
    return samples;
}

struct StatsCase {
    std::vector<int64_t> samples;
    SampleStats<int64_t> expected;
};

class Stats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(Stats, NearestRank) {
    const SampleStats<int64_t> stats = Summarize(GetParam().samples);
    EXPECT_EQ(stats.median, GetParam().expected.median);
    EXPECT_EQ(stats.p99, GetParam().expected.p99);
    EXPECT_EQ(stats.min, GetParam().expected.min);
    EXPECT_EQ(stats.count, GetParam().samples.size());
}

INSTANTIATE_TEST_SUITE_P(Table, Stats,
                         ::testing::Values(StatsCase{{}, {0, 0, 0}}, StatsCase{{7}, {7, 7, 7}},
                                           StatsCase{{5, 1, 3}, {3, 5, 1}},
                                           StatsCase{{4, 2}, {2, 4, 2}},
                                           StatsCase{OneTo(100), {50, 99, 1}},
                                           StatsCase{OneTo(101), {51, 100, 1}},
                                           StatsCase{OneTo(200), {100, 198, 1}}));

// The benchmarks' figures are scaled (µs from ns): the same ranks, never a value in between.
TEST(Stats, ScaledFiguresAreMeasuredSamplesToo) {
    std::vector<double> samples;
    for (const int64_t ns : OneTo(1000)) {
        samples.push_back(static_cast<double>(ns) / 1000.0);
    }
    const SampleStats<double> stats = Summarize(samples);
    EXPECT_EQ(stats.median, 0.5);
    EXPECT_EQ(stats.p99, 0.99);
    EXPECT_EQ(stats.min, 0.001);
    EXPECT_EQ(Summarize(std::vector<double>{2.5, 1.5}).median, 1.5);
}

}  // namespace
