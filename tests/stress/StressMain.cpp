// orvane-stress: the bridge under load with real processes. Run without a child role it is the
// host; relaunched with "--child-role rpc-peer" it is the RPC side (RpcPeer.cpp).
#include <cstdio>

#include "ChildProcess.h"
#include "ProgramVersion.h"
#include "StressOptions.h"
#include "StressRun.h"

int main(int argc, char** argv) {
    if (orvane_tools::PrintVersionIfAsked(argc, argv, "orvane-stress")) {
        return 0;
    }
    if (const auto roleExit = testsupport::RunChildRoleIfAsked(argc, argv)) {
        return *roleExit;
    }
    stress::StressOptions options;
    std::string error;
    bool helpRequested = false;
    if (!stress::ParseStressOptions(argc, argv, options, error, helpRequested)) {
        std::fputs(error.c_str(), helpRequested ? stdout : stderr);
        return helpRequested ? 0 : 2;
    }
    stress::StressRun run(options);
    return run.Run();
}
