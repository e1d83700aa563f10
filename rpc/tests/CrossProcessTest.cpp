// The library as an RPC-side program uses it: in a process of its own, meeting the module in
// the test's process under the same prefix.
#include <cstdio>

#include "RpcTest.h"
#include "VIpc.h"

namespace rpc_tests {
namespace {

constexpr int32_t kCommandType = 0x2D82;

// Opens the channel under the prefix it inherits, sends a command until it is handed back, tells
// the test, then waits for the configuration message. Exits with the step that failed.
int RpcSideRole(const std::vector<std::string>&) {
    orvane::RpcChannel rpc;
    if (rpc.Open() != ORVANE_RPC_OK) {
        std::fprintf(stderr, "rpc side: %s\n", rpc.OpenError().c_str());
        return 2;
    }
    if (rpc.SendCommand(kCommandType, Payload(12, 5), kWaitMs) != ORVANE_RPC_OK) {
        return 3;
    }
    VSystemSemaphore ack;
    if (ack.Open(integration::kAckSemaphore, VSIDE_RPC, nullptr) != 0 || ack.Release() != 0) {
        return 4;
    }
    const std::optional<Bytes> message = rpc.Receive(kWaitMs);
    if (!message || integration::TypeOf(*message) != VMSG_KVT_CONFIG || message->size() != 4140) {
        return 5;
    }
    return 0;
}

const bool kRegistered = testsupport::RegisterChildRole("rpc-side", &RpcSideRole);

TEST_F(RpcTest, RpcSideInAProcessOfItsOwn) {
    ASSERT_TRUE(kRegistered);
    Connect();
    testsupport::ChildProcess child;
    ASSERT_TRUE(testsupport::StartChildRole(child, "rpc-side", {}, m_channel.ChildEnvironment()));

    EXPECT_TRUE(m_host.WaitForPosts(1, std::chrono::milliseconds(kWaitMs)));
    EXPECT_TRUE(m_channel.AwaitAck()) << "the RPC side saw no hand-back";
    Deliver(VMSG_KVT_CONFIG, 4140, 1);

    const testsupport::ChildExit exit = child.Wait(std::chrono::seconds(60));
    EXPECT_TRUE(exit.Succeeded()) << "exit code " << exit.exitCode << " " << exit.error;
    const std::vector<integration::Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(integration::TypeOf(posts[0].bytes), kCommandType);
    EXPECT_EQ(static_cast<uint32_t>(integration::ReadI32(posts[0].bytes, 8)), ORVANE_RPC_MARKER);
}

}  // namespace
}  // namespace rpc_tests
