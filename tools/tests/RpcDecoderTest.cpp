// The RPC peer's reading of the buffer: a hand-back is recognised only by the stamp plus the
// module's two module fields, never by the module fields alone, and module messages are
// described with the fields that matter for their type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OrvaneProtocol.h"
#include "RpcDecoder.h"

namespace {

using orvane_rpc::BufferKind;
using orvane_rpc::BuildCommand;
using orvane_rpc::DecodeBuffer;
using orvane_rpc::DecodedBuffer;
using orvane_rpc::DescribeBuffer;
using orvane_rpc::IsHandBackOf;
using orvane_rpc::kBufferSize;

// The shared buffer, as the peer copies it out.
class BufferFixture : public ::testing::Test {
protected:
    void Put(const std::vector<uint8_t>& bytes) {
        std::memcpy(m_buffer.data(), bytes.data(), bytes.size());
    }
    void PutI32(size_t offset, int32_t value) {
        std::memcpy(m_buffer.data() + offset, &value, sizeof value);
    }
    // What the module does to a command it posts to the Orvane client.
    void StampAsModule(int32_t dst) {
        PutI32(offsetof(MsgHeader, srcModuleId), MODULE_ORVANE_SERVER);
        PutI32(offsetof(MsgHeader, dstModuleId), dst);
    }
    void PutMessage(int32_t type, int32_t msgLen) {
        PutI32(offsetof(MsgHeader, msgType), type);
        PutI32(offsetof(MsgHeader, msgLen), msgLen);
    }
    DecodedBuffer Decode() const { return DecodeBuffer(m_buffer.data(), m_buffer.size()); }

    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(kBufferSize);
};

TEST_F(BufferFixture, HandBackIsOurCommandStampedByTheModule) {
    Put(BuildCommand(0x2d82, 24, {}, 7));
    StampAsModule(MODULE_ORVANE_CLIENT);
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.kind, BufferKind::HandBack);
    EXPECT_TRUE(IsHandBackOf(decoded, 0x2d82, 7));
    EXPECT_FALSE(IsHandBackOf(decoded, 0x2d82, 8));  // another command's sequence number
    EXPECT_FALSE(IsHandBackOf(decoded, 0x3084, 7));
    EXPECT_EQ(DescribeBuffer(decoded), "hand-back of RPC command 0x2d82 #7");
}

TEST_F(BufferFixture, CommandNotHandedBackIsNoHandBack) {
    Put(BuildCommand(DS_QUALITY_MODE_REQUEST, 24, {}, 3));
    EXPECT_EQ(Decode().kind, BufferKind::RpcCommand);  // as written, not taken yet
    StampAsModule(MODULE_DS);
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.kind, BufferKind::RpcCommand);
    EXPECT_FALSE(IsHandBackOf(decoded, DS_QUALITY_MODE_REQUEST, 3));
    EXPECT_NE(DescribeBuffer(decoded).find("dst MODULE_DS"), std::string::npos);
}

// A module message whose header happens to carry 0x300A / 0x300B (the platform sent it so) is
// still a message: without our stamp it is never taken for a hand-back.
TEST_F(BufferFixture, ModuleFieldsAloneDoNotMakeAHandBack) {
    PutMessage(0x2d82, 24);
    StampAsModule(MODULE_ORVANE_CLIENT);
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.kind, BufferKind::Message);
    EXPECT_FALSE(IsHandBackOf(decoded, 0x2d82, 0));
}

TEST_F(BufferFixture, PayloadFollowsTheHeader) {
    Put(BuildCommand(0x3084, 27, {0xaa, 0x00, 0xbb}, 1));
    EXPECT_EQ(m_buffer[24], 0xaa);
    EXPECT_EQ(m_buffer[26], 0xbb);
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.msgLen, 27);
    EXPECT_EQ(decoded.usedBytes, 27);
}

TEST_F(BufferFixture, ConfigurationMessageShowsItsYuvByte) {
    PutMessage(VMSG_KVT_CONFIG, 4140);
    m_buffer[31] = 1;
    m_buffer[4139] = 0x5a;
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.kind, BufferKind::Message);
    EXPECT_EQ(decoded.usedBytes, 4140);
    EXPECT_EQ(DescribeBuffer(decoded),
              "message from the module: VMSG_KVT_CONFIG (0x308b), msgLen 4140, 4140 bytes up to "
              "the last non-zero, enableYuv444 1");
}

TEST_F(BufferFixture, QualityResponseShowsItsResult) {
    PutMessage(DS_QUALITY_MODE_RESPONSE, 28);
    PutI32(24, DS_QUALITY_MODE_RESULT_FAILED);
    const DecodedBuffer decoded = Decode();
    ASSERT_TRUE(decoded.hasResult);
    EXPECT_EQ(decoded.result, DS_QUALITY_MODE_RESULT_FAILED);
    EXPECT_FALSE(decoded.hasYuv444);
    EXPECT_NE(DescribeBuffer(decoded).find(", result 4"), std::string::npos);
}

TEST_F(BufferFixture, AllZeroIsAnEmptyMessage) {
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.kind, BufferKind::Empty);
    EXPECT_EQ(decoded.usedBytes, 0);
}

TEST_F(BufferFixture, LastByteOfTheBufferCounts) {
    PutMessage(VMSG_KVT_DATA, kBufferSize);
    m_buffer[kBufferSize - 1] = 1;
    EXPECT_EQ(Decode().usedBytes, kBufferSize);
}

}  // namespace
