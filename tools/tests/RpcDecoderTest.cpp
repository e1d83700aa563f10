// The RPC peer's reading of what it received: a command of another peer is known by the
// library's marker, never by the module fields alone, and module messages are described with
// the fields that matter for their type. (Its own hand-backs the library tells apart.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OrvaneProtocol.h"
#include "RpcDecoder.h"
#include "orvane_rpc.h"

namespace {

using orvane_rpc::BufferKind;
using orvane_rpc::DecodeBuffer;
using orvane_rpc::DecodedBuffer;
using orvane_rpc::DescribeBuffer;

constexpr size_t kBufferSize = ORVANE_BUFFER_SIZE;

// The shared buffer, as the peer copies it out.
class BufferFixture : public ::testing::Test {
protected:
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
    // A command as orvane_rpc writes it: sequence number, marker, type, msgLen.
    void PutCommand(int32_t type, int32_t msgLen, uint32_t sequence) {
        PutMessage(type, msgLen);
        PutI32(0, static_cast<int32_t>(sequence));
        PutI32(8, static_cast<int32_t>(ORVANE_RPC_MARKER));
    }
    DecodedBuffer Decode() const { return DecodeBuffer(m_buffer.data(), m_buffer.size()); }

    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(kBufferSize);
};

TEST_F(BufferFixture, AnotherPeersCommandIsNamedAsSuch) {
    PutCommand(DS_QUALITY_MODE_REQUEST, 24, 3);
    EXPECT_EQ(Decode().kind, BufferKind::RpcCommand);  // as written, not taken yet
    StampAsModule(MODULE_DS);
    const DecodedBuffer decoded = Decode();
    EXPECT_EQ(decoded.kind, BufferKind::RpcCommand);
    EXPECT_EQ(decoded.sequence, 3u);
    EXPECT_NE(DescribeBuffer(decoded).find("RPC command DS_QUALITY_MODE_REQUEST (0x1205) #3"),
              std::string::npos);
    EXPECT_NE(DescribeBuffer(decoded).find("dst MODULE_DS"), std::string::npos);
}

// A module message whose header happens to carry 0x300A / 0x300B (the platform sent it so) is
// still a message: without the marker it is never taken for a command.
TEST_F(BufferFixture, ModuleFieldsAloneDoNotMakeACommand) {
    PutMessage(0x2d82, 24);
    StampAsModule(MODULE_ORVANE_CLIENT);
    EXPECT_EQ(Decode().kind, BufferKind::Message);
}

TEST_F(BufferFixture, PayloadBytesCountUpToTheLastNonZero) {
    PutMessage(VMSG_KVT_NOTIFY, 27);
    m_buffer[24] = 0xaa;
    m_buffer[26] = 0xbb;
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
