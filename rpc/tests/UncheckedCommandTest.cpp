// Unchecked commands, for programs that test the module: any type and any msgLen are written as
// given, and the send tells a hand-back, a command returned unposted and no release at all apart.
#include <chrono>
#include <cstdint>
#include <string>

#include "RpcTest.h"

namespace rpc_tests {
namespace {

using integration::DestinationOf;
using integration::ReadI32;
using integration::TypeOf;

// Sends a table of raw commands through the library to the real module and compares the send's
// result, the hand-back counter and what the host saw posted. The expectations follow HandleCmd: a
// client type is handed back whether or not it was posted, while a refused type or a
// display-service request is not, so its send times out. The last test covers arguments the
// library turns down itself.
constexpr size_t kHeaderSize = sizeof(MsgHeader);

struct Unchecked {
    const char* what;
    int32_t type;
    // Goes into the header as given and may disagree with payloadSize, the number of bytes really
    // passed.
    int32_t msgLen;
    size_t payloadSize;
    int result;
    int32_t postedTo;  // 0: nothing posted
};

// The display-service row shows that a time-out does not mean unposted: the module posts that
// command but never releases the semaphore for it.
const Unchecked kCases[] = {
    {"client type, msgLen beyond its payload", 0x2D82, 64, 8, ORVANE_RPC_OK, MODULE_ORVANE_CLIENT},
    {"client type, msgLen past the buffer", 0x2D82, ORVANE_BUFFER_SIZE + 1,
     ORVANE_BUFFER_SIZE - kHeaderSize, ORVANE_RPC_UNPOSTED, 0},
    {"client type, msgLen below the header", 0x3084, 23, 0, ORVANE_RPC_UNPOSTED, 0},
    {"client type, negative msgLen", 0x3084, -1, 0, ORVANE_RPC_UNPOSTED, 0},
    {"refused type", 0x2D8B, 24, 0, ORVANE_RPC_TIMEOUT, 0},
    {"display-service request", DS_QUALITY_MODE_REQUEST, 28, 4, ORVANE_RPC_TIMEOUT, MODULE_DS},
};

class UncheckedCommandTest : public RpcTest, public testing::WithParamInterface<Unchecked> {};

TEST_P(UncheckedCommandTest, IsWrittenAsGivenAndAnsweredAsTheModuleDoes) {
    const Unchecked& command = GetParam();
    ConnectAndOpen();
    const Bytes payload = Payload(command.payloadSize, 5);
    // A send expected to time out uses up its whole wait, so it gets the short one.
    const int32_t waitMs = command.result == ORVANE_RPC_TIMEOUT ? kQuietMs : kWaitMs;

    EXPECT_EQ(m_rpc.SendUnchecked(command.type, command.msgLen, payload, waitMs), command.result)
        << orvane::RpcChannel::ResultName(command.result);

    const bool posted = m_host.WaitForPosts(
        1, std::chrono::milliseconds(command.postedTo != 0 ? kWaitMs : kQuietMs));
    ASSERT_EQ(posted, command.postedTo != 0);
    const orvane_rpc_counters counters = m_rpc.Counters();
    // An unposted client command counts as a hand-back too, since the module releases the
    // semaphore for it all the same.
    EXPECT_EQ(counters.handBacks, command.result == ORVANE_RPC_TIMEOUT ? 0u : 1u);
    EXPECT_EQ(counters.repeats, 0u);
    if (!posted) {
        return;
    }
    const Bytes bytes = m_host.Posts()[0].bytes;
    ASSERT_EQ(bytes.size(), static_cast<size_t>(command.msgLen));
    EXPECT_EQ(TypeOf(bytes), command.type);
    EXPECT_EQ(ReadI32(bytes, offsetof(MsgHeader, msgLen)), command.msgLen);
    EXPECT_EQ(DestinationOf(bytes), command.postedTo);
    Bytes expected = payload;
    // In the first row 64 bytes were posted: less the header of 24 that leaves 40, the 8 of the
    // payload and 32 zeros.
    expected.resize(bytes.size() - kHeaderSize);  // zeros after the payload
    EXPECT_EQ(Bytes(bytes.begin() + kHeaderSize, bytes.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UncheckedCommandTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Unchecked>& row) {
                             return TestName(row.param.what);
                         });

TEST_F(RpcTest, UncheckedPayloadMustFitTheBuffer) {
    ConnectAndOpen();
    // One byte more than fits behind the header; the msgLen sent with it is valid, so the size
    // alone is at fault.
    const Bytes payload = Payload(ORVANE_BUFFER_SIZE - kHeaderSize + 1, 1);
    EXPECT_EQ(m_rpc.SendUnchecked(0x2D82, 24, payload, kQuietMs), ORVANE_RPC_BAD_ARGUMENT);
    // A null payload is refused here for its size of 8; the next call passes size 0, leaving the
    // null channel as its only fault.
    EXPECT_EQ(orvane_rpc_send_unchecked(m_rpc.Get(), 0x2D82, 32, nullptr, 8, kQuietMs),
              ORVANE_RPC_BAD_ARGUMENT);
    EXPECT_EQ(orvane_rpc_send_unchecked(nullptr, 0x2D82, 24, nullptr, 0, kQuietMs),
              ORVANE_RPC_NOT_OPEN);
    EXPECT_FALSE(m_host.WaitForPosts(1, std::chrono::milliseconds(kQuietMs)));
}

}  // namespace
}  // namespace rpc_tests
