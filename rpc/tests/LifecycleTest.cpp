// The module absent, stopped and restarted, as the library meets it: commands time out while
// it is away and are never read afterwards, the stop message is received and told, and after a
// restart the same channel is served again, whichever side opened the objects first.
#include "RpcTest.h"

namespace rpc_tests {
namespace {

using std::chrono::milliseconds;

TEST_F(RpcTest, WhileTheModuleIsAbsentCommandsTimeOutAndNothingArrives) {
    OpenRpc();  // the module is loaded but was never started

    EXPECT_EQ(m_rpc.SendCommand(0x2D82, {}, kQuietMs), ORVANE_RPC_TIMEOUT);
    EXPECT_EQ(m_rpc.SendDsRequest({}, kQuietMs), ORVANE_RPC_OK);
    int result = ORVANE_RPC_OK;
    EXPECT_FALSE(m_rpc.Receive(kQuietMs, &result));
    EXPECT_EQ(result, ORVANE_RPC_TIMEOUT);

    // The start clears what was written while the module was away: only the next command posts.
    Connect();
    EXPECT_EQ(m_rpc.SendCommand(0x2D83, {}, kWaitMs), ORVANE_RPC_OK);
    EXPECT_FALSE(m_host.WaitForPosts(2, milliseconds(kQuietMs)));
    const std::vector<integration::Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(integration::TypeOf(posts[0].bytes), 0x2D83);
}

class SideOrderTest : public RpcTest, public testing::WithParamInterface<bool> {};

TEST_P(SideOrderTest, CommandsFlowWhicheverSideOpensFirst) {
    const bool rpcFirst = GetParam();
    if (rpcFirst) {
        OpenRpc();
        Connect();
    } else {
        ConnectAndOpen();
    }
    EXPECT_EQ(m_rpc.SendCommand(0x3008, Payload(3, 3), kWaitMs), ORVANE_RPC_OK);
    const Bytes notify = Deliver(VMSG_KVT_NOTIFY, 40, 3);
    EXPECT_EQ(Received(), Leading(notify, 40));
}

INSTANTIATE_TEST_SUITE_P(Order, SideOrderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& order) {
                             return order.param ? "RpcFirst" : "ModuleFirst";
                         });

// How the bridge stops: by the stop message, which the RPC side receives, or by the host.
class StopTest : public RpcTest, public testing::WithParamInterface<bool> {};

TEST_P(StopTest, CommandsTimeOutUntilTheRestartThenFlowAgain) {
    const bool byStopMessage = GetParam();
    ConnectAndOpen();
    ASSERT_EQ(m_rpc.SendCommand(0x2D82, {}, kWaitMs), ORVANE_RPC_OK);

    if (byStopMessage) {
        Bytes stop = integration::PlatformMessage(VMSG_KVT_STOP, 24, 24, 4);
        const Bytes sent = stop;  // the module stamps it after its copy
        ASSERT_EQ(m_host.Deliver(stop), V_OK);
        const Bytes received = Received();
        EXPECT_TRUE(orvane::RpcChannel::IsStopMessage(received));
        EXPECT_EQ(received, sent);
    } else {
        ASSERT_EQ(m_host.Disconnect(), V_OK);
        EXPECT_FALSE(m_rpc.Receive(kQuietMs));
    }
    EXPECT_EQ(m_rpc.SendCommand(0x2D84, {}, kQuietMs), ORVANE_RPC_TIMEOUT);

    Connect();
    EXPECT_EQ(m_rpc.SendCommand(0x2D85, {}, kWaitMs), ORVANE_RPC_OK);
    const std::vector<integration::Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(integration::TypeOf(posts[1].bytes), 0x2D85);
}

INSTANTIATE_TEST_SUITE_P(How, StopTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& how) {
                             return how.param ? "StopMessage" : "Disconnect";
                         });

}  // namespace
}  // namespace rpc_tests
