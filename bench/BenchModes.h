// The driver's modes. Each host mode measures and prints one row of the table; each rpc-* mode
// is the RPC side that a host mode starts as its second process.
#pragma once

#include <string>
#include <vector>

#include "TwoProcess.h"

namespace orvane_bench {

// The RPC side's arguments, given by the host: its CPU (none: unpinned) and the schedule.
struct RpcOptions {
    int cpu = -1;
    Schedule schedule;

    bool Parse(const std::vector<std::string>& args);
};

int RunCommandRoundTrip(const HostOptions& options);
int RunCommandRoundTripRpcSide(const RpcOptions& options);

// --message=config (0x308B, 4140 bytes) or --message=notify (0x308A, 40 bytes).
int RunPlatformToRpc(const HostOptions& options);
int RunPlatformToRpcRpcSide(const RpcOptions& options);

// The worker's CPU ticks while the bridge runs and nothing is sent, beside a thread blocked in
// sem_wait. --smoke shortens the watch from 2 s.
int RunIdleWorker(const HostOptions& options, bool smoke);

}  // namespace orvane_bench
