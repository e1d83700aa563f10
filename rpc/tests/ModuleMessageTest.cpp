// Module messages through the library: each server-bound type is received with the bytes the
// module copies of it; one copied before the open is received, one read before it is not; and a
// message is never lost to a command of ours: one already signalled is taken before the command
// is written, one that comes while the command waits is queued.
#include <atomic>
#include <chrono>
#include <thread>

#include "PostHook.h"
#include "RpcTest.h"

namespace rpc_tests {
namespace {

struct CopyCase {
    const char* name;
    int32_t type;
    int32_t bufferLen;
    int32_t msgLen;
    size_t received;  // the length the library gives the message
    bool stop;
};

const CopyCase kCopies[] = {
    {"data whole buffer", VMSG_KVT_DATA, ORVANE_BUFFER_SIZE, ORVANE_BUFFER_SIZE, ORVANE_BUFFER_SIZE,
     false},
    {"data msgLen bytes", VMSG_KVT_DATA, 300, 100, 100, false},
    {"notify 40 whatever msgLen", VMSG_KVT_NOTIFY, 60, 60, 40, false},
    {"config", VMSG_KVT_CONFIG, 4140, 4140, 4140, false},
    {"UI config set", VMSG_UI_OUT_CONFIG_SET, 32, 32, 32, false},
    {"quality response", DS_QUALITY_MODE_RESPONSE, 28, 28, 28, false},
    {"stop", VMSG_KVT_STOP, 24, 24, 24, true},
};

void PrintTo(const CopyCase& copy, std::ostream* out) { *out << copy.name; }

class ModuleCopyTest : public RpcTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(ModuleCopyTest, IsReceivedAsTheModuleCopiedIt) {
    const CopyCase& copy = GetParam();
    ConnectAndOpen();
    Bytes message = integration::PlatformMessage(copy.type, copy.bufferLen, copy.msgLen, 9);
    if (copy.type == DS_QUALITY_MODE_RESPONSE) {
        integration::WriteI32(message, offsetof(DsQualityModeResponse, result), 0);
    }
    const Bytes original = message;

    ASSERT_EQ(m_host.Deliver(message), V_OK);

    // The module writes enableYuv444 before its copy, and stamps the stop message after it.
    const Bytes& copied = copy.type == VMSG_KVT_CONFIG ? message : original;
    const Bytes received = Received();
    EXPECT_EQ(received, Leading(copied, copy.received));
    EXPECT_EQ(orvane::RpcChannel::IsStopMessage(received), copy.stop);
    EXPECT_EQ(m_rpc.Counters().messages, 1u);
}

INSTANTIATE_TEST_SUITE_P(ServerBound, ModuleCopyTest, testing::ValuesIn(kCopies),
                         [](const testing::TestParamInfo<CopyCase>& copy) {
                             return TestName(copy.param.name);
                         });

// A copy of no bytes leaves the buffer cleared: a message of type 0, the header's length. (Into
// a buffer still cleared by the start it would bring nothing new.)
TEST_F(RpcTest, EmptyCopyIsReceivedAsAClearedHeader) {
    ConnectAndOpen();
    const Bytes notify = Deliver(VMSG_KVT_NOTIFY, 40, 1);
    EXPECT_EQ(Received(), Leading(notify, 40));
    Bytes empty = integration::PlatformMessage(VMSG_KVT_DATA, 24, 0, 1);
    ASSERT_EQ(m_host.Deliver(empty), V_OK);
    EXPECT_EQ(Received(), Bytes(sizeof(MsgHeader), 0));
}

TEST_F(RpcTest, MessageCopiedBeforeTheOpenIsReceived) {
    Connect();
    const Bytes notify = Deliver(VMSG_KVT_NOTIFY, 40, 3);
    OpenRpc();
    EXPECT_EQ(Received(), Leading(notify, 40));
}

// An earlier session read the message; its copy stays in the buffer with no release. A wake-up
// of ours (here: a send while the callback thread waits) must not take it for a new one.
TEST_F(RpcTest, MessageReadBeforeTheOpenIsNotReceivedAgain) {
    Connect();
    Deliver(VMSG_KVT_NOTIFY, 40, 3);
    {
        orvane::RpcChannel earlier;
        ASSERT_EQ(earlier.Open(), ORVANE_RPC_OK);
        ASSERT_TRUE(earlier.Receive(kWaitMs));
    }
    OpenRpc();
    std::atomic<int> passedOn{0};
    ASSERT_EQ(m_rpc.StartCallback([&](const Bytes&) { ++passedOn; }), ORVANE_RPC_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the thread reach its wait

    EXPECT_EQ(m_rpc.SendCommand(0x2D82, {}, kWaitMs), ORVANE_RPC_OK);
    EXPECT_EQ(m_rpc.StopCallback(), ORVANE_RPC_OK);
    EXPECT_EQ(passedOn.load(), 0);
    EXPECT_EQ(m_rpc.Counters().messages, 0u);
}

TEST_F(RpcTest, MessageSignalledBeforeACommandIsTakenNotOverwritten) {
    ConnectAndOpen();
    const Bytes config = Deliver(VMSG_KVT_CONFIG, 4140, 2);

    ASSERT_EQ(m_rpc.SendCommand(0x3007, Payload(16, 1), kWaitMs), ORVANE_RPC_OK);

    EXPECT_EQ(Received(), Leading(config, 4140));
    EXPECT_EQ(m_rpc.Counters().repeats, 0u);
}

TEST_F(RpcTest, MessageDuringTheWaitForAHandBackIsQueued) {
    ConnectAndOpen();
    Bytes notify = integration::PlatformMessage(VMSG_KVT_NOTIFY, 40, 40, 5);
    std::atomic<int> posts{0};
    PostHook hook([&](const MsgHeader&) {
        if (posts++ == 0) {
            m_host.Deliver(notify);  // copied while the module posts our command
        }
        return V_OK;
    });

    // The copy overwrote the command, so the hand-back's release finds the message again.
    EXPECT_EQ(m_rpc.SendCommand(0x2D82, {}, kQuietMs), ORVANE_RPC_TIMEOUT);
    EXPECT_EQ(Received(), Leading(notify, 40));
    EXPECT_FALSE(m_rpc.Receive(kQuietMs));
    const orvane_rpc_counters counters = m_rpc.Counters();
    EXPECT_EQ(counters.messages, 1u);
    EXPECT_EQ(counters.repeats, 1u);
    EXPECT_EQ(counters.handBacks, 0u);
    // Sent again, it is handed back.
    EXPECT_EQ(m_rpc.SendCommand(0x2D82, {}, kWaitMs), ORVANE_RPC_OK);
    EXPECT_EQ(posts.load(), 2);
}

}  // namespace
}  // namespace rpc_tests
