// The bridge's life as the RPC side sees it from its own process: it meets the module
// whichever starts first, meets it again after a reconnect without a command from the
// stopped time slipping through, and the stop message reaches it before the bridge ends.
#include <gtest/gtest.h>

#include "BridgeTest.h"
#include "Peer.h"

namespace integration {
namespace {

class BridgeLifecycle : public BridgeTest {};

constexpr int32_t kQuietMs = 300;

class PeerOrderTest : public BridgeTest, public testing::WithParamInterface<bool> {};

TEST_P(PeerOrderTest, CommandsFlowWhicheverSideStartsFirst) {
    const bool peerFirst = GetParam();
    if (!peerFirst) {
        ASSERT_EQ(m_host.Connect(), V_OK);
    }
    // The peer opens (and so creates) the channel's objects before it says it is ready.
    PeerProcess peer(m_channel, {Ack(), AwaitGo(), Send(0x2D84), HandBack()});
    ASSERT_TRUE(m_channel.AwaitAck()) << "the peer never got ready";
    if (peerFirst) {
        ASSERT_EQ(m_host.Connect(), V_OK);
    }
    ASSERT_TRUE(m_channel.ReleaseGo());
    EXPECT_EQ(peer.Finish(), "");

    const std::vector<Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Renumbered(posts[0].bytes, 1),
              Stamped(PeerCommand(0x2D84, 24, 1), MODULE_ORVANE_CLIENT));
}

INSTANTIATE_TEST_SUITE_P(Order, PeerOrderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& testCase) {
                             return testCase.param ? "PeerFirst" : "ModuleFirst";
                         });

// While the bridge is stopped the peer's command is left unread with its release counted;
// the next start clears both, so it is never posted.
TEST_F(BridgeLifecycle, ReconnectMeetsTheSameRpcProcessAndDropsWhatCameWhileStopped) {
    ASSERT_EQ(m_host.Connect(), V_OK);
    PeerProcess peer(m_channel, {Send(0x2D82), HandBack(), Ack(),                      // connected
                                 AwaitGo(), Send(0x2D83), NoRelease(kQuietMs), Ack(),  // stopped
                                 AwaitGo(), Send(0x3084), HandBack()});  // connected again
    ASSERT_TRUE(m_channel.AwaitAck());
    EXPECT_EQ(m_host.Disconnect(), V_OK);
    ASSERT_TRUE(m_channel.ReleaseGo());
    ASSERT_TRUE(m_channel.AwaitAck());
    ASSERT_EQ(m_host.Connect(), V_OK);
    ASSERT_TRUE(m_channel.ReleaseGo());
    EXPECT_EQ(peer.Finish(), "");

    const std::vector<Post> posted = m_host.Posts();
    const uint32_t sequences[] = {1, 3};
    ASSERT_EQ(posted.size(), std::size(sequences));
    std::vector<Bytes> posts;
    for (size_t i = 0; i < posted.size(); ++i) {
        posts.push_back(Renumbered(posted[i].bytes, sequences[i]));
    }
    const std::vector<Bytes> expected = {
        Stamped(PeerCommand(0x2D82, 24, 1), MODULE_ORVANE_CLIENT),
        Stamped(PeerCommand(0x3084, 24, 3), MODULE_ORVANE_CLIENT),
    };
    EXPECT_EQ(posts, expected);
}

// The stop message is copied over as it came, marked where it lies as sent from this module to
// the client (not posted), and then the bridge is gone: a command finds nobody.
TEST_F(BridgeLifecycle, StopMessageReachesTheRpcSideThenEndsTheBridge) {
    const std::string capture = m_channel.FilePath("stop");
    ASSERT_EQ(m_host.Connect(), V_OK);
    // Ready first: where named objects end with their last user (Windows), a peer that opens
    // them only after the stop would make new ones and never see the message.
    PeerProcess peer(m_channel,
                     {Ack(), Capture(capture), Ack(), Send(0x2D82), NoRelease(kQuietMs)});
    ASSERT_TRUE(m_channel.AwaitAck()) << "the peer never got ready";

    Bytes stop = PlatformMessage(VMSG_KVT_STOP, 40, 40, 3);
    const Bytes delivered = stop;
    EXPECT_EQ(m_host.Deliver(stop), V_OK);
    ASSERT_TRUE(m_channel.AwaitAck()) << "the peer did not take the stop message";
    EXPECT_EQ(peer.Finish(), "");

    EXPECT_EQ(ReadFileBytes(capture), BufferHolding(delivered, 40));
    EXPECT_EQ(stop, Stamped(delivered, MODULE_ORVANE_CLIENT));
    EXPECT_TRUE(m_host.Posts().empty());
}

}  // namespace
}  // namespace integration
