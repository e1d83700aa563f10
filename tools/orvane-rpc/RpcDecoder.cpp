// Building stamped commands and telling a hand-back from a module message by that stamp.
#include "RpcDecoder.h"

#include <cstring>

#include "MsgNames.h"
#include "OrvaneProtocol.h"

namespace orvane_rpc {
namespace {

using orvane_tools::DescribeModule;
using orvane_tools::DescribeType;

uint32_t ReadU32(const uint8_t* bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void WriteU32(uint8_t* bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

int32_t ReadI32(const uint8_t* bytes, size_t offset) {
    return static_cast<int32_t>(ReadU32(bytes, offset));
}

constexpr size_t kSequenceOffset = 0;
constexpr size_t kMagicOffset = 8;

}  // namespace

std::vector<uint8_t> BuildCommand(int32_t msgType, int32_t msgLen,
                                  const std::vector<uint8_t>& payload, uint32_t sequence) {
    std::vector<uint8_t> command(sizeof(MsgHeader) + payload.size());
    WriteU32(command.data(), kSequenceOffset, sequence);
    WriteU32(command.data(), kMagicOffset, kStampMagic);
    WriteU32(command.data(), offsetof(MsgHeader, msgType), static_cast<uint32_t>(msgType));
    WriteU32(command.data(), offsetof(MsgHeader, msgLen), static_cast<uint32_t>(msgLen));
    if (!payload.empty()) {
        std::memcpy(command.data() + sizeof(MsgHeader), payload.data(), payload.size());
    }
    return command;
}

DecodedBuffer DecodeBuffer(const uint8_t* bytes, size_t size) {
    DecodedBuffer decoded;
    size_t used = size;
    while (used > 0 && bytes[used - 1] == 0) {
        --used;
    }
    decoded.usedBytes = static_cast<int32_t>(used);
    if (used == 0 || size < sizeof(MsgHeader)) {
        return decoded;
    }
    decoded.msgType = ReadI32(bytes, offsetof(MsgHeader, msgType));
    decoded.msgLen = ReadI32(bytes, offsetof(MsgHeader, msgLen));
    decoded.srcModuleId = ReadI32(bytes, offsetof(MsgHeader, srcModuleId));
    decoded.dstModuleId = ReadI32(bytes, offsetof(MsgHeader, dstModuleId));
    if (ReadU32(bytes, kMagicOffset) == kStampMagic) {
        decoded.sequence = ReadU32(bytes, kSequenceOffset);
        const bool handedBack = decoded.srcModuleId == MODULE_ORVANE_SERVER &&
                                decoded.dstModuleId == MODULE_ORVANE_CLIENT;
        decoded.kind = handedBack ? BufferKind::HandBack : BufferKind::RpcCommand;
        return decoded;
    }
    decoded.kind = BufferKind::Message;
    if (decoded.msgType == VMSG_KVT_CONFIG && size > offsetof(KvtConfigMessage, enableYuv444)) {
        decoded.hasYuv444 = true;
        decoded.enableYuv444 = bytes[offsetof(KvtConfigMessage, enableYuv444)];
    }
    if (decoded.msgType == DS_QUALITY_MODE_RESPONSE && size >= sizeof(DsQualityModeResponse)) {
        decoded.hasResult = true;
        decoded.result = ReadI32(bytes, offsetof(DsQualityModeResponse, result));
    }
    return decoded;
}

bool IsHandBackOf(const DecodedBuffer& decoded, int32_t msgType, uint32_t sequence) {
    return decoded.kind == BufferKind::HandBack && decoded.msgType == msgType &&
           decoded.sequence == sequence;
}

std::string DescribeBuffer(const DecodedBuffer& decoded) {
    const std::string command = DescribeType(decoded.msgType) + " #" +
                                std::to_string(decoded.sequence);
    switch (decoded.kind) {
    case BufferKind::Empty: return "message from the module: empty (all bytes zero)";
    case BufferKind::HandBack: return "hand-back of RPC command " + command;
    case BufferKind::RpcCommand:
        return "RPC command " + command + " still in the buffer, not handed back (src " +
               DescribeModule(decoded.srcModuleId) + ", dst " +
               DescribeModule(decoded.dstModuleId) + ")";
    case BufferKind::Message: break;
    }
    std::string line = "message from the module: " + DescribeType(decoded.msgType) + ", msgLen " +
                       std::to_string(decoded.msgLen) + ", " + std::to_string(decoded.usedBytes) +
                       " bytes up to the last non-zero";
    if (decoded.hasYuv444) {
        line += ", enableYuv444 " + std::to_string(decoded.enableYuv444);
    }
    if (decoded.hasResult) {
        line += ", result " + std::to_string(decoded.result);
    }
    return line;
}

}  // namespace orvane_rpc
