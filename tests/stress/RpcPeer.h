// The RPC side of the stress test, a child role of the stress executable: it opens the bridge's
// objects as the RPC side does and sends the numbered commands that the host asks for.
#pragma once

#include <string>
#include <vector>

namespace stress {

// The role's name on the command line ("--child-role rpc-peer").
constexpr const char* kPeerRole = "rpc-peer";

// The role's body; its exit code is 0 when every strict batch went through.
int RunRpcPeer(const std::vector<std::string>& args);

}  // namespace stress
