// The ping figures: nearest-rank percentiles pick a measured sample, the order of the input
// does not matter, and an empty run gives zeros rather than a crash.
#include <gtest/gtest.h>

#include <vector>

#include "SampleStats.h"

namespace {

using orvane_rpc::SampleStats;
using orvane_rpc::Summarize;

std::vector<int64_t> OneTo(int64_t n) {
    std::vector<int64_t> samples;
    for (int64_t i = n; i >= 1; --i) {  // descending: Summarize must sort
        samples.push_back(i);
    }
    return samples;
}

struct StatsCase {
    std::vector<int64_t> samples;
    SampleStats expected;
};

class Stats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(Stats, NearestRank) {
    const SampleStats stats = Summarize(GetParam().samples);
    EXPECT_EQ(stats.median, GetParam().expected.median);
    EXPECT_EQ(stats.p99, GetParam().expected.p99);
    EXPECT_EQ(stats.min, GetParam().expected.min);
}

INSTANTIATE_TEST_SUITE_P(Table, Stats,
                         ::testing::Values(StatsCase{{}, {0, 0, 0}}, StatsCase{{7}, {7, 7, 7}},
                                           StatsCase{{5, 1, 3}, {3, 5, 1}},
                                           StatsCase{{4, 2}, {2, 4, 2}},
                                           StatsCase{OneTo(100), {50, 99, 1}},
                                           StatsCase{OneTo(101), {51, 100, 1}},
                                           StatsCase{OneTo(200), {100, 198, 1}}));

}  // namespace
