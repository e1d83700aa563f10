// Hosts in processes of their own, for what a test cannot do to its own process: end it while
// the bridge runs, or run a second bridge beside the test's under another prefix.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ModuleHost.h"
#include "TestChannel.h"
#include "VLoggerStandIn.h"

namespace integration {
namespace {

// Exit codes, one per cause.
constexpr int kHostLoadFailed = 2;
constexpr int kHostConnectFailed = 3;
constexpr int kHostPostsMissing = 4;
constexpr int kHostForeignPost = 5;
constexpr int kHostBadArguments = 6;

// "host-teardown MODE": starts the bridge, then ends the process with the worker waiting for
// the RPC side: MODE "exit" returns from main with the module loaded, "unload" first closes
// the library. The host record is never destroyed, as in a host that just ends. The module's
// teardown logs through the logger's own output (VLOG_FILE), which outlives every sink.
int HostTeardownRole(const std::vector<std::string>& args) {
    static ModuleHost* const host = new ModuleHost();
    const std::string error = host->Load();
    if (!error.empty()) {
        std::fprintf(stderr, "host-teardown: %s\n", error.c_str());
        return kHostLoadFailed;
    }
    if (host->Connect() != V_OK) {
        return kHostConnectFailed;
    }
    VLoggerSetSink(nullptr, nullptr);
    if (!args.empty() && args[0] == "unload") {
        host->Unload();
    }
    return 0;
}

// "host-serve TYPE COUNT": starts the bridge, releases the channel's "go" semaphore for its
// peer, and waits for COUNT posts, each of which must be of TYPE; then stops the bridge.
int HostServeRole(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return kHostBadArguments;
    }
    const int32_t type = std::stoi(args[0]);
    const size_t count = static_cast<size_t>(std::stoi(args[1]));
    ModuleHost host;
    VSystemSemaphore go;
    if (!host.Load().empty() || go.Open(kGoSemaphore, VSIDE_RPC, nullptr) != 0) {
        return kHostLoadFailed;
    }
    if (host.Connect() != V_OK || go.Release() != 0) {
        return kHostConnectFailed;
    }
    if (!host.WaitForPosts(count, std::chrono::milliseconds(kWaitMs))) {
        std::fprintf(stderr, "host-serve: %zu of %zu posts\n", host.Posts().size(), count);
        return kHostPostsMissing;
    }
    for (const Post& post : host.Posts()) {
        if (TypeOf(post.bytes) != type) {
            std::fprintf(stderr, "host-serve: a post of type 0x%x\n",
                         static_cast<unsigned>(TypeOf(post.bytes)));
            return kHostForeignPost;
        }
    }
    return host.Posts().size() == count ? 0 : kHostForeignPost;
}

const bool kTeardownRegistered = testsupport::RegisterChildRole("host-teardown", &HostTeardownRole);
const bool kServeRegistered = testsupport::RegisterChildRole("host-serve", &HostServeRole);

}  // namespace
}  // namespace integration
