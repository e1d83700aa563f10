// The figures of one stress run and their printing: throughput of each phase, what the sinks
// and the peer counted, and the resource counts at each checkpoint.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ChurnSink.h"
#include "ChurnTraffic.h"
#include "CommandSink.h"
#include "HostTraffic.h"
#include "ResourceCounts.h"

namespace stress {

struct PeerCounts {
    int64_t attempts = 0;
    int64_t confirmed = 0;
    int64_t resent = 0;
    int64_t abandoned = 0;
    int64_t repeats = 0;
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

    bool churnRan = false;
    int64_t churnThreads = 0;  // stopping and starting the bridge; `threads` send messages
    int64_t churnFinished = 0;
    double churnSeconds = 0;
    bool churnJoined = false;  // the host threads ended; with a hang they never do
    ChurnTrafficTally churnTraffic;
    ChurnPostTally churnPosts;
    PeerCounts churnPeer;
    int64_t churnHangs = 0;
    int64_t churnLogFailures = 0;

    int64_t logFailures = 0;  // in the command and cycle phases
    std::string firstLogFailure;

    std::vector<std::pair<std::string, ResourceCounts>> snapshots;  // the first is "before"
    int ipcRemoved = 0;
    int ipcLeft = -1;

    std::vector<std::string> failures;
};

void PrintSummary(const StressSummary& summary);

}  // namespace stress
