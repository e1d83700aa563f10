// What the RPC peer finds in the shared buffer after a release of "FROM_PLUGIN_TO_RPC": one
// semaphore signals both a message from the module and the hand-back of an RPC command, so
// every command carries a stamp in header bytes the module never touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane_rpc {

constexpr int32_t kBufferSize = 10240;
constexpr const char* kBufferName = "THIRDPARTY_SMM";
constexpr const char* kFromPluginName = "FROM_PLUGIN_TO_RPC";
constexpr const char* kToPluginName = "FROM_RPC_TO_PLUGIN";

// The stamp: the command's sequence number in header bytes 0..3 and this magic ("ORPC" in
// memory order) in bytes 8..11. The module neither reads nor writes either.
constexpr uint32_t kStampMagic = 0x4350524f;

// A command as the RPC side writes it: header (msgType, msgLen, module fields 0), stamp,
// payload after the header.
std::vector<uint8_t> BuildCommand(int32_t msgType, int32_t msgLen,
                                  const std::vector<uint8_t>& payload, uint32_t sequence);

enum class BufferKind {
    Empty,       // all bytes zero: the module copied a message of length 0
    HandBack,    // a stamped RPC command with srcModuleId 0x300A and dstModuleId 0x300B
    RpcCommand,  // a stamped RPC command the module did not hand back (still unstamped, or
                 // stamped for the display service)
    Message,     // a message from the module
};

struct DecodedBuffer {
    BufferKind kind = BufferKind::Empty;
    int32_t msgType = 0;
    int32_t msgLen = 0;
    int32_t srcModuleId = 0;
    int32_t dstModuleId = 0;
    uint32_t sequence = 0;   // HandBack, RpcCommand
    int32_t usedBytes = 0;   // the count up to and with the last non-zero byte
    bool hasYuv444 = false;  // a configuration message: enableYuv444 at offset 31
    uint8_t enableYuv444 = 0;
    bool hasResult = false;  // DS_QUALITY_MODE_RESPONSE: result at offset 24
    int32_t result = 0;
};

// Decodes size bytes (at least the header) copied out of the buffer.
DecodedBuffer DecodeBuffer(const uint8_t* bytes, size_t size);

// Whether decoded is the hand-back of our command of this type and sequence number.
bool IsHandBackOf(const DecodedBuffer& decoded, int32_t msgType, uint32_t sequence);

// One line for the transcript: "message from the module: VMSG_KVT_CONFIG (0x308b), msgLen
// 4140, 32 bytes up to the last non-zero, enableYuv444 1".
std::string DescribeBuffer(const DecodedBuffer& decoded);

}  // namespace orvane_rpc
