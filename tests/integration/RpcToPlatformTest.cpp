// Commands from the RPC side, written by a peer in another process: the client's types are
// posted stamped and handed back, a display-service request is posted without a hand-back,
// and what the module refuses is neither posted nor handed back.
#include <gtest/gtest.h>

#include <chrono>

#include "BridgeTest.h"
#include "Peer.h"

namespace integration {
namespace {

class CommandsFromRpcSide : public BridgeTest {};

using std::chrono::milliseconds;

constexpr int32_t kQuietMs = 200;  // how long "nothing comes" is watched for

TEST_F(CommandsFromRpcSide, ClientCommandsArePostedStampedAndHandedBack) {
    struct Command {
        int32_t type;
        int32_t msgLen;
    };
    // Every routed range at its ends, and lengths from the header alone to the whole buffer.
    const Command commands[] = {
        {0x2D82, 24}, {0x2D86, 100}, {0x2D8A, 24},    {VMSG_UI_OUT_CONFIG_SET, 32},
        {0x3007, 24}, {0x3008, 64},  {0x3009, 10240}, {0x3084, 40},
    };
    PeerActions actions;
    for (const Command& command : commands) {
        actions.push_back(Send(command.type, command.msgLen));
        actions.push_back(HandBack());
    }
    ASSERT_EQ(m_host.Connect(), V_OK);

    PeerProcess peer(m_channel, actions);
    EXPECT_EQ(peer.Finish(), "");

    const std::vector<Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), std::size(commands));
    for (size_t i = 0; i < posts.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        const Command& command = commands[i];
        const uint32_t sequence = static_cast<uint32_t>(i + 1);
        EXPECT_EQ(posts[i].ctx, m_host.Context());
        EXPECT_EQ(posts[i].flags, 0);
        EXPECT_EQ(Renumbered(posts[i].bytes, sequence),
                  Stamped(PeerCommand(command.type, command.msgLen, sequence),
                          MODULE_ORVANE_CLIENT));
    }
}

// The request's only answer on "FROM_PLUGIN_TO_RPC" is the display service's response, which
// the module copies over and passes on to the client.
TEST_F(CommandsFromRpcSide, DisplayServiceRequestGetsNoHandBackButItsAnswer) {
    const std::string capture = m_channel.FilePath("response");
    ASSERT_EQ(m_host.Connect(), V_OK);
    PeerProcess peer(m_channel, {Send(DS_QUALITY_MODE_REQUEST, 40), NoRelease(kQuietMs), Ack(),
                                 Capture(capture)});

    ASSERT_TRUE(m_host.WaitForPosts(1, milliseconds(kWaitMs)));
    EXPECT_EQ(Renumbered(m_host.Posts()[0].bytes, 1),
              Stamped(PeerCommand(DS_QUALITY_MODE_REQUEST, 40, 1), MODULE_DS));
    ASSERT_TRUE(m_channel.AwaitAck());
    Bytes response = PlatformMessage(DS_QUALITY_MODE_RESPONSE, 28, 28, 5);
    WriteI32(response, offsetof(DsQualityModeResponse, result), 0);
    const Bytes delivered = response;
    EXPECT_EQ(m_host.Deliver(response), V_OK);
    EXPECT_EQ(peer.Finish(), "");

    EXPECT_EQ(ReadFileBytes(capture), BufferHolding(delivered, 28));
    const std::vector<Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].bytes, Stamped(delivered, MODULE_ORVANE_CLIENT));
}

TEST_F(CommandsFromRpcSide, RefusedCommandsAreNeitherPostedNorHandedBack) {
    // Type 0, the neighbours of the routed ranges, platform-only types, a negative type.
    const int32_t refusedTypes[] = {0,
                                    0x2D81,
                                    0x2D8B,
                                    0x2D8E,
                                    0x2D90,
                                    0x3006,
                                    0x300A,
                                    0x3083,
                                    0x3085,
                                    DS_QUALITY_MODE_RESPONSE,
                                    VMSG_KVT_STOP,
                                    VMSG_KVT_CONFIG,
                                    -0x2D82};
    PeerActions actions;
    for (const int32_t type : refusedTypes) {
        actions.push_back(Send(type));
        actions.push_back(NoRelease(kQuietMs));
    }
    // A client command whose length does not fit the buffer is handed back, unposted; the
    // next command goes through as usual.
    actions.insert(actions.end(),
                   {Send(0x2D82, 10241), ReturnedUnposted(), Send(0x2D83), HandBack()});
    ASSERT_EQ(m_host.Connect(), V_OK);

    PeerProcess peer(m_channel, actions);
    EXPECT_EQ(peer.Finish(), "");

    const std::vector<Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 1u);
    const uint32_t lastSequence = static_cast<uint32_t>(std::size(refusedTypes) + 2);
    EXPECT_EQ(Renumbered(posts[0].bytes, lastSequence),
              Stamped(PeerCommand(0x2D83, 24, lastSequence), MODULE_ORVANE_CLIENT));
}

}  // namespace
}  // namespace integration
