// Platform messages delivered to the module, seen by a peer in another process: each
// server-bound type arrives at the start of the buffer as its leading bytes and nothing else,
// the configuration message with the ini file's value; every other type goes to the UI.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BridgeTest.h"
#include "Peer.h"

namespace integration {
namespace {

class MessagesToRpcSide : public BridgeTest {};

struct ServerBoundCase {
    const char* name;
    int32_t type;
    int32_t bufferLen;
    int32_t msgLen;
    size_t copied;     // bytes the RPC side receives
    int32_t result;    // DS_QUALITY_MODE_RESPONSE's result field; else unused
    int32_t expected;  // what the module callback returns
    bool postedToClient;
};

// Longest first: each copy must clear what the one before left in the buffer.
const ServerBoundCase kServerBound[] = {
    {"data, whole buffer", VMSG_KVT_DATA, kBufferSize, kBufferSize, kBufferSize, 0, V_OK, false},
    {"data, msgLen bytes", VMSG_KVT_DATA, 300, 100, 100, 0, V_OK, false},
    {"notify, 40 whatever msgLen", VMSG_KVT_NOTIFY, 60, 60, 40, 0, V_OK, false},
    {"UI config set", VMSG_UI_OUT_CONFIG_SET, 32, 32, 32, 0, V_OK, false},
    {"quality response, result 3", DS_QUALITY_MODE_RESPONSE, 28, 28, 28, 3, V_OK, true},
    {"quality response, failed", DS_QUALITY_MODE_RESPONSE, 28, 28, 28,
     DS_QUALITY_MODE_RESULT_FAILED, V_FAIL, false},
};

// The peer takes each message before the next is delivered: a copy overwrites the buffer.
TEST_F(MessagesToRpcSide, ServerBoundMessagesReachTheRpcSideByteForByte) {
    PeerActions actions;
    for (size_t i = 0; i < std::size(kServerBound); ++i) {
        actions.push_back(Capture(m_channel.FilePath("capture" + std::to_string(i))));
        actions.push_back(Ack());
    }
    ASSERT_EQ(m_host.Connect(), V_OK);
    PeerProcess peer(m_channel, actions);

    std::vector<Bytes> delivered;
    for (size_t i = 0; i < std::size(kServerBound); ++i) {
        const ServerBoundCase& c = kServerBound[i];
        SCOPED_TRACE(c.name);
        Bytes message = PlatformMessage(c.type, c.bufferLen, c.msgLen, static_cast<uint8_t>(i));
        if (c.type == DS_QUALITY_MODE_RESPONSE) {
            WriteI32(message, offsetof(DsQualityModeResponse, result), c.result);
        }
        delivered.push_back(message);
        EXPECT_EQ(m_host.Deliver(message), c.expected);
        ASSERT_TRUE(m_channel.AwaitAck()) << "the peer did not take the message";
    }
    EXPECT_EQ(peer.Finish(), "");

    std::vector<Bytes> postedOn;
    for (size_t i = 0; i < std::size(kServerBound); ++i) {
        const ServerBoundCase& c = kServerBound[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFileBytes(m_channel.FilePath("capture" + std::to_string(i))),
                  BufferHolding(delivered[i], c.copied));
        if (c.postedToClient) {
            postedOn.push_back(Stamped(delivered[i], MODULE_ORVANE_CLIENT));
        }
    }
    std::vector<Bytes> posts;
    for (const Post& post : m_host.Posts()) {
        posts.push_back(post.bytes);
    }
    EXPECT_EQ(posts, postedOn);
}

// The module reads the ini file for every configuration message, so an edit shows at once.
TEST_F(MessagesToRpcSide, ConfigurationMessageCarriesTheIniFilesCurrentValue) {
    const std::filesystem::path ini = m_channel.ServerIniPath();
    std::filesystem::create_directories(ini.parent_path());
    const auto writeIni = [&](int flag) {
        std::ofstream(ini) << "[KVTX]\nKVTX_YUV444_FLAG=" << flag << "\n";
    };
    const int flags[] = {1, 0};
    PeerActions actions;
    for (const int flag : flags) {
        actions.push_back(Capture(m_channel.FilePath("config" + std::to_string(flag))));
        actions.push_back(Ack());
    }
    ASSERT_EQ(m_host.Connect(), V_OK);
    PeerProcess peer(m_channel, actions);

    std::vector<Bytes> expected;
    for (const int flag : flags) {
        writeIni(flag);
        Bytes message = PlatformMessage(VMSG_KVT_CONFIG, 4140, 4140, static_cast<uint8_t>(flag));
        message[offsetof(KvtConfigMessage, enableYuv444)] = static_cast<uint8_t>(1 - flag);
        Bytes withFlag = message;
        withFlag[offsetof(KvtConfigMessage, enableYuv444)] = static_cast<uint8_t>(flag);
        expected.push_back(BufferHolding(withFlag, 4140));
        EXPECT_EQ(m_host.Deliver(message), V_OK);
        ASSERT_TRUE(m_channel.AwaitAck()) << "the peer did not take the message";
    }
    EXPECT_EQ(peer.Finish(), "");
    std::filesystem::remove(ini);

    for (size_t i = 0; i < std::size(flags); ++i) {
        SCOPED_TRACE("KVTX_YUV444_FLAG=" + std::to_string(flags[i]));
        EXPECT_EQ(ReadFileBytes(m_channel.FilePath("config" + std::to_string(flags[i]))),
                  expected[i]);
    }
}

// The record layout across the library boundary: the UI callback at offset 19316 of the
// bridge record is found, called with the message, and its result comes back unchanged.
TEST_F(MessagesToRpcSide, UnclaimedPlatformMessagesGoToTheUiCallback) {
    const int32_t unclaimed[] = {0x2D82, DS_QUALITY_MODE_REQUEST, VMSG_KVT_DATA + 1, -5};
    m_host.SetUiResult(7);
    std::vector<Bytes> headers;
    for (const int32_t type : unclaimed) {
        Bytes message = PlatformMessage(type, 64, 64, 9);
        headers.emplace_back(message.begin(), message.begin() + sizeof(MsgHeader));
        EXPECT_EQ(m_host.Deliver(message), 7) << "type " << type;
    }
    EXPECT_EQ(m_host.UiMessages(), headers);
    EXPECT_TRUE(m_host.Posts().empty());
}

}  // namespace
}  // namespace integration
