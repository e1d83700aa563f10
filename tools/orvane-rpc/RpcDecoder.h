// What the RPC peer prints of a message that orvane_rpc received: the module's message with the
// fields that matter for its type, or an RPC command of another peer that a release found in
// the buffer (the library tells this side's own hand-backs apart itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane_rpc {

enum class BufferKind {
    Empty,       // all bytes zero: the module copied a message of length 0
    RpcCommand,  // a command that carries the library's marker, not handed back to this peer
    Message,     // a message from the module
};

struct DecodedBuffer {
    BufferKind kind = BufferKind::Empty;
    int32_t msgType = 0;
    int32_t msgLen = 0;
    int32_t srcModuleId = 0;
    int32_t dstModuleId = 0;
    uint32_t sequence = 0;   // RpcCommand
    int32_t usedBytes = 0;   // the count up to and with the last non-zero byte
    bool hasYuv444 = false;  // a configuration message: enableYuv444 at offset 31
    uint8_t enableYuv444 = 0;
    bool hasResult = false;  // DS_QUALITY_MODE_RESPONSE: result at offset 24
    int32_t result = 0;
};

// Decodes size bytes of a received message.
DecodedBuffer DecodeBuffer(const uint8_t* bytes, size_t size);

// One line for the transcript: "message from the module: VMSG_KVT_CONFIG (0x308b), msgLen
// 4140, 32 bytes up to the last non-zero, enableYuv444 1".
std::string DescribeBuffer(const DecodedBuffer& decoded);

}  // namespace orvane_rpc
