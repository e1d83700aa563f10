// Summary figures of a set of round-trip samples for `orvane-rpc ping`: the median and the
// 99th percentile by nearest rank (always a measured sample, never an interpolation), and the
// minimum. The maximum is left out on purpose: on a shared machine it measures the hypervisor.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane_rpc {

struct SampleStats {
    int64_t median = 0;
    int64_t p99 = 0;
    int64_t min = 0;
};

// The sample of nearest rank ceil(percent / 100 * n) among sorted; sorted is not empty.
int64_t NearestRank(const std::vector<int64_t>& sorted, int percent);

// All zero for no samples.
SampleStats Summarize(std::vector<int64_t> samples);

}  // namespace orvane_rpc
