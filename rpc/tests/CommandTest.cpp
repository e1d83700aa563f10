// Commands through the library: each type that the module posts to the Orvane client is handed
// back and posted as written, with the library's marks; the display-service request gets no
// hand-back and its answer comes as a message; what the module would not hand back is refused
// before anything is written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "RpcTest.h"

namespace rpc_tests {
namespace {

using integration::DestinationOf;
using integration::ReadI32;
using integration::SourceOf;
using integration::TypeOf;

constexpr size_t kHeaderSize = sizeof(MsgHeader);

uint32_t SequenceOf(const Bytes& message) { return static_cast<uint32_t>(ReadI32(message, 0)); }
uint32_t MarkerOf(const Bytes& message) { return static_cast<uint32_t>(ReadI32(message, 8)); }
Bytes PayloadOf(const Bytes& message) {
    return Bytes(message.begin() + kHeaderSize, message.end());
}

// The first and last type of each row of the table that the module hands back.
std::vector<int32_t> ClientTypes() {
    size_t count = 0;
    const OrvaneMessageType* rows = OrvaneMessageTypes(&count);
    std::vector<int32_t> types;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].fromRpc == ORVANE_POST_TO_CLIENT) {
            types.push_back(rows[i].first);
            if (rows[i].last != rows[i].first) {
                types.push_back(rows[i].last);
            }
        }
    }
    return types;
}

class ClientCommandTest : public RpcTest, public testing::WithParamInterface<int32_t> {};

TEST_P(ClientCommandTest, IsHandedBackAndPostedAsWritten) {
    const int32_t type = GetParam();
    ConnectAndOpen();
    const Bytes payload = Payload(40, static_cast<uint8_t>(type));

    ASSERT_EQ(m_rpc.SendCommand(type, payload, kWaitMs), ORVANE_RPC_OK);

    ASSERT_TRUE(m_host.WaitForPosts(1, std::chrono::milliseconds(kWaitMs)));
    const Bytes posted = m_host.Posts()[0].bytes;
    ASSERT_EQ(posted.size(), kHeaderSize + payload.size());
    EXPECT_EQ(TypeOf(posted), type);
    EXPECT_EQ(ReadI32(posted, offsetof(MsgHeader, msgLen)), 64);
    EXPECT_EQ(SourceOf(posted), MODULE_ORVANE_SERVER);
    EXPECT_EQ(DestinationOf(posted), MODULE_ORVANE_CLIENT);
    EXPECT_EQ(MarkerOf(posted), ORVANE_RPC_MARKER);
    EXPECT_EQ(PayloadOf(posted), payload);
    const orvane_rpc_counters counters = m_rpc.Counters();
    EXPECT_EQ(counters.handBacks, 1u);
    EXPECT_EQ(counters.messages, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ClientCommandTest, testing::ValuesIn(ClientTypes()),
                         [](const testing::TestParamInfo<int32_t>& type) {
                             char name[16];
                             std::snprintf(name, sizeof name, "type_0x%x", type.param);
                             return std::string(name);
                         });

TEST_F(RpcTest, CommandsOfEverySizeAreNumberedInTurn) {
    ConnectAndOpen();
    const size_t sizes[] = {0, 1, ORVANE_BUFFER_SIZE - kHeaderSize};
    for (size_t size : sizes) {
        ASSERT_EQ(m_rpc.SendCommand(0x3084, Payload(size, 7), kWaitMs), ORVANE_RPC_OK) << size;
    }

    ASSERT_TRUE(m_host.WaitForPosts(3, std::chrono::milliseconds(kWaitMs)));
    const std::vector<integration::Post> posts = m_host.Posts();
    for (size_t i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(PayloadOf(posts[i].bytes), Payload(sizes[i], 7)) << sizes[i];
        EXPECT_EQ(SequenceOf(posts[i].bytes), SequenceOf(posts[0].bytes) + i);
    }
    EXPECT_EQ(m_rpc.Counters().handBacks, 3u);
}

TEST_F(RpcTest, WhatTheModuleWouldNotHandBackIsNeverWritten) {
    ConnectAndOpen();
    // A message waiting to be read shows that the buffer was not touched.
    const Bytes waiting = Deliver(VMSG_KVT_NOTIFY, 40, 1);
    const Bytes payload = Payload(8, 1);
    struct Refused {
        int32_t type;
        const void* payload;
        size_t size;
    };
    const Refused refusals[] = {
        {DS_QUALITY_MODE_REQUEST, payload.data(), 8},  // no hand-back: send it as a DS request
        {0x2D8B, payload.data(), 8},                   // between two routed ranges
        {0, payload.data(), 8},
        {DS_QUALITY_MODE_RESPONSE, payload.data(), 8},  // known only from the platform
        {-1, payload.data(), 8},
        {0x2D82, payload.data(), ORVANE_BUFFER_SIZE - kHeaderSize + 1},  // does not fit
        {0x2D82, nullptr, 8},
    };
    for (const Refused& refused : refusals) {
        EXPECT_EQ(orvane_rpc_send_command(m_rpc.Get(), refused.type, refused.payload, refused.size,
                                          kQuietMs),
                  ORVANE_RPC_BAD_ARGUMENT)
            << refused.type;
    }
    EXPECT_EQ(orvane_rpc_send_ds_request(m_rpc.Get(), payload.data(),
                                         ORVANE_BUFFER_SIZE - kHeaderSize + 1, kQuietMs),
              ORVANE_RPC_BAD_ARGUMENT);

    EXPECT_FALSE(m_host.WaitForPosts(1, std::chrono::milliseconds(kQuietMs)));
    EXPECT_EQ(Received(), Leading(waiting, 40));
}

TEST_F(RpcTest, DsRequestGetsNoHandBackItsAnswerArrivesAsAMessage) {
    ConnectAndOpen();
    const Bytes payload = Payload(4, 9);

    ASSERT_EQ(m_rpc.SendDsRequest(payload, kWaitMs), ORVANE_RPC_OK);

    ASSERT_TRUE(m_host.WaitForPosts(1, std::chrono::milliseconds(kWaitMs)));
    const Bytes posted = m_host.Posts()[0].bytes;
    EXPECT_EQ(TypeOf(posted), DS_QUALITY_MODE_REQUEST);
    EXPECT_EQ(DestinationOf(posted), MODULE_DS);
    EXPECT_EQ(PayloadOf(posted), payload);
    int result = ORVANE_RPC_OK;
    EXPECT_FALSE(m_rpc.Receive(kQuietMs, &result));
    EXPECT_EQ(result, ORVANE_RPC_TIMEOUT);

    Bytes answer = integration::PlatformMessage(DS_QUALITY_MODE_RESPONSE, 28, 28, 3);
    integration::WriteI32(answer, offsetof(DsQualityModeResponse, result), 0);
    const Bytes sent = answer;  // the module posts it on, stamped, after its copy
    ASSERT_EQ(m_host.Deliver(answer), V_OK);
    EXPECT_EQ(Received(), sent);
    const orvane_rpc_counters counters = m_rpc.Counters();
    EXPECT_EQ(counters.handBacks, 0u);
    EXPECT_EQ(counters.messages, 1u);
    EXPECT_EQ(counters.repeats, 0u);
}

}  // namespace
}  // namespace rpc_tests
