// The figures of one stress run and their printing: throughput of both phases, what the sink
// and the peer counted, and the resource counts at each checkpoint.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CommandSink.h"
#include "HostTraffic.h"
#include "ResourceCounts.h"

namespace stress {

struct PeerCounts {
    int64_t attempts = 0;
    int64_t confirmed = 0;
    int64_t resent = 0;
    int64_t abandoned = 0;
};

struct StressSummary {
    std::string prefix;
    std::string modulePath;
    bool serverBound = false;
    int64_t threads = 0;

    int64_t commands = 0;
    double commandSeconds = 0;
    SinkTally commandSink;
    PeerCounts commandPeer;
    TrafficTally traffic;

    int64_t cyclesRun = 0;
    double cycleSeconds = 0;
    int64_t probes = 0;
    SinkTally probeSink;

    int64_t logFailures = 0;
    std::string firstLogFailure;

    std::vector<std::pair<std::string, ResourceCounts>> snapshots;  // the first is "before"
    int ipcRemoved = 0;
    int ipcLeft = -1;

    std::vector<std::string> failures;
};

void PrintSummary(const StressSummary& summary);

}  // namespace stress
