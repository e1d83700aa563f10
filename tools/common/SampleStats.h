// Summary figures of a set of timing samples, for `orvane-rpc ping` and the benchmarks' rows:
// the median and the 99th percentile by nearest rank (always a measured sample, never an
// interpolation), the minimum and the count. The maximum is left out on purpose: on a shared
// machine it measures the hypervisor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane_tools {

template <typename Sample>
struct SampleStats {
    Sample median{};
    Sample p99{};
    Sample min{};
    size_t count = 0;
};

// All zero for no samples. SampleStats.cpp builds it for integer nanoseconds (int64_t) and for
// scaled figures (double).
template <typename Sample>
SampleStats<Sample> Summarize(std::vector<Sample> samples);

}  // namespace orvane_tools
