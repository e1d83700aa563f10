// Nearest-rank percentiles over the sorted samples.
#include "SampleStats.h"

#include <algorithm>

namespace orvane_rpc {

// Summarize sorts its own copy of the samples and NearestRank indexes into the sorted result, so
// each figure is one of the inputs.
int64_t NearestRank(const std::vector<int64_t>& sorted, int percent) {
    const size_t n = sorted.size();
    // For percent 99 and 101 samples this is (9999 + 99) / 100 = 100, the 100th smallest.
    size_t rank = (static_cast<size_t>(percent) * n + 99) / 100;  // ceil without floating point
    // Percent 0 gives rank 0, and the index rank - 1 would then wrap around.
    rank = std::max<size_t>(rank, 1);
    return sorted[std::min(rank, n) - 1];
}

SampleStats Summarize(std::vector<int64_t> samples) {
    SampleStats stats;
    if (samples.empty()) {
        return stats;
    }
    std::sort(samples.begin(), samples.end());
    stats.median = NearestRank(samples, 50);
    stats.p99 = NearestRank(samples, 99);
    stats.min = samples.front();
    return stats;
}

}  // namespace orvane_rpc
