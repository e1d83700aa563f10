// orvane-bench: the two-process benchmarks of the bridge and the idle worker. Each host mode loads
// the built module by path, measures one row against its baseline in the same run, and prints it;
// it relaunches itself in an rpc-* mode as the RPC side. scripts/bench.sh runs every mode.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchModes.h"
#include "BenchRows.h"
#include "ProgramVersion.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-bench MODE [options]\n"
    "  roundtrip   command round trip, RPC side -> worker -> RPC side\n"
    "  to-rpc      platform message to the RPC side; needs --message=config|notify\n"
    "  idle        the worker's CPU ticks over 2 s with nothing sent\n"
    "  header      print the table's header\n"
    "  --version   print the version\n"
    "options: --pin (default: the two highest-numbered CPUs) | --pin=HOST,RPC | --unpinned\n"
    "         --log=file|drop (drop: VLOG_LEVEL=1, level-3 records dropped)\n"
    "         --rounds=N --per-round=N --warmup=N, or --smoke for tiny counts\n"
    "Rows are printed as Markdown; ORVANE_BENCH_JSON=PATH appends them to PATH as JSON lines.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane_bench;
    if (orvane_tools::PrintVersionIfAsked(argc, argv, "orvane-bench")) {
        return 0;
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (mode == "header") {
        PrintHeader();
        return 0;
    }
    if (mode == "rpc-roundtrip" || mode == "rpc-to-rpc") {
        RpcOptions options;
        if (!options.Parse(args)) {
            return 2;
        }
        return mode == "rpc-roundtrip" ? RunCommandRoundTripRpcSide(options)
                                       : RunPlatformToRpcRpcSide(options);
    }
    HostOptions options;
    if (!options.Parse(args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (mode == "roundtrip") {
        return RunCommandRoundTrip(options);
    }
    if (mode == "to-rpc") {
        return RunPlatformToRpc(options);
    }
    if (mode == "idle") {
        const bool smoke = std::find(args.begin(), args.end(), "--smoke") != args.end();
        return RunIdleWorker(options, smoke);
    }
    std::fputs(kUsage, stderr);
    return 2;
}
