// Reading the fields of a received message for the transcript.
#include "RpcDecoder.h"

#include <cstring>

#include "MsgNames.h"
#include "OrvaneProtocol.h"
#include "orvane_rpc.h"

namespace orvane_rpc {
namespace {

using orvane_tools::DescribeModule;
using orvane_tools::DescribeType;

// Copies instead of casting the pointer, as the bytes need not be aligned, and reads them in the
// machine's own byte order. The caller makes sure that four bytes exist at offset.
uint32_t ReadU32(const uint8_t* bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Keeps the bit pattern, so 0xffffffff reads as -1.
int32_t ReadI32(const uint8_t* bytes, size_t offset) {
    return static_cast<int32_t>(ReadU32(bytes, offset));
}

// Where orvane_rpc puts a command's sequence number and its marker.
constexpr size_t kSequenceOffset = 0;
constexpr size_t kMarkerOffset = 8;

}  // namespace

// Every early return leaves the fields not yet read at their defaults, and the has flags tell
// which type-specific ones were filled.
DecodedBuffer DecodeBuffer(const uint8_t* bytes, size_t size) {
    DecodedBuffer decoded;
    size_t used = size;
    // Counts back over trailing zeros: with the last non-zero byte at offset 31 the result is 32.
    // Zeros that belong to the message's end are not counted, so this can be less than msgLen.
    while (used > 0 && bytes[used - 1] == 0) {
        --used;
    }
    decoded.usedBytes = static_cast<int32_t>(used);
    // A buffer too short for a header also keeps the kind Empty, though usedBytes may then be
    // above zero.
    if (used == 0 || size < sizeof(MsgHeader)) {
        return decoded;
    }
    decoded.msgType = ReadI32(bytes, offsetof(MsgHeader, msgType));
    decoded.msgLen = ReadI32(bytes, offsetof(MsgHeader, msgLen));
    decoded.srcModuleId = ReadI32(bytes, offsetof(MsgHeader, srcModuleId));
    decoded.dstModuleId = ReadI32(bytes, offsetof(MsgHeader, dstModuleId));
    // Tested before the type-specific fields, so a command that carries the marker is never read
    // as a module message.
    if (ReadU32(bytes, kMarkerOffset) == ORVANE_RPC_MARKER) {
        decoded.sequence = ReadU32(bytes, kSequenceOffset);
        decoded.kind = BufferKind::RpcCommand;
        return decoded;
    }
    decoded.kind = BufferKind::Message;
    // A one-byte field needs only size above its offset, whereas the result below requires the
    // whole structure.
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

std::string DescribeBuffer(const DecodedBuffer& decoded) {
    switch (decoded.kind) {
    case BufferKind::Empty: return "message from the module: empty (all bytes zero)";
    case BufferKind::RpcCommand:
        return "RPC command " + DescribeType(decoded.msgType) + " #" +
               std::to_string(decoded.sequence) + " still in the buffer, not handed back (src " +
               DescribeModule(decoded.srcModuleId) + ", dst " +
               DescribeModule(decoded.dstModuleId) + ")";
    case BufferKind::Message: break;
    }
    std::string line = "message from the module: " + DescribeType(decoded.msgType) + ", msgLen " +
                       std::to_string(decoded.msgLen) + ", " + std::to_string(decoded.usedBytes) +
                       " bytes up to the last non-zero";
    // to_string promotes the byte to int, so it prints as a number and not as a character.
    if (decoded.hasYuv444) {
        line += ", enableYuv444 " + std::to_string(decoded.enableYuv444);
    }
    if (decoded.hasResult) {
        line += ", result " + std::to_string(decoded.result);
    }
    return line;
}

}  // namespace orvane_rpc
