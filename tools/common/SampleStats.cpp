// Nearest-rank percentiles over the sorted samples. The rank is computed in integers, so that
// no rounding of percent / 100 * n moves it to a neighbouring sample.
#include "SampleStats.h"

#include <algorithm>

namespace orvane_tools {

namespace {

// The sample of nearest rank ceil(percent / 100 * n) among sorted; sorted is not empty.
template <typename Sample>
Sample NearestRank(const std::vector<Sample>& sorted, int percent) {
    const size_t n = sorted.size();
    const size_t rank = std::max<size_t>((static_cast<size_t>(percent) * n + 99) / 100, 1);
    return sorted[std::min(rank, n) - 1];
}

}  // namespace

template <typename Sample>
SampleStats<Sample> Summarize(std::vector<Sample> samples) {
    SampleStats<Sample> stats;
    stats.count = samples.size();
    if (samples.empty()) {
        return stats;
    }
    std::sort(samples.begin(), samples.end());
    stats.median = NearestRank(samples, 50);
    stats.p99 = NearestRank(samples, 99);
    stats.min = samples.front();
    return stats;
}

template SampleStats<int64_t> Summarize(std::vector<int64_t> samples);
template SampleStats<double> Summarize(std::vector<double> samples);

}  // namespace orvane_tools
