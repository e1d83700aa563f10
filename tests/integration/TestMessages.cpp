// Building the tests' messages and reading their fields, little-endian as the module does.
#include "TestMessages.h"

#include <algorithm>
#include <cstring>

#include "orvane_rpc.h"

namespace integration {
namespace {

// Builds the byte vectors that tests compare with what was sent, posted or left in the buffer, and
// reads header fields back. The two message builders lay down a pattern first and write the header
// fields over it; the functions that renumber or stamp take their message by value, so the
// caller's original stays unchanged.
void WriteU32(Bytes& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

int32_t ReadI32(const Bytes& bytes, size_t offset) {
    int32_t value = 0;
    // A field that does not lie wholly inside bytes reads as 0, never past the end.
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

void WriteI32(Bytes& bytes, size_t offset, int32_t value) {
    WriteU32(bytes, offset, static_cast<uint32_t>(value));
}

Bytes PlatformMessage(int32_t type, int32_t bufferLen, int32_t msgLen, uint8_t salt) {
    Bytes message(static_cast<size_t>(std::max<int32_t>(bufferLen, sizeof(MsgHeader))));
    for (size_t i = 0; i < message.size(); ++i) {
        // 251 is prime, so the pattern does not repeat at power-of-two distances; with salt 5,
        // offsets 0 and 1 hold 6 and 13.
        message[i] = static_cast<uint8_t>(1 + (i * 7 + salt) % 251);
    }
    WriteI32(message, offsetof(MsgHeader, msgType), type);
    WriteI32(message, offsetof(MsgHeader, msgLen), msgLen);
    return message;
}

Bytes PeerCommand(int32_t type, int32_t msgLen, uint32_t sequence) {
    // Only the size is clamped: a msgLen of 10241 gives 10240 bytes whose header still says 10241.
    Bytes command(static_cast<size_t>(std::clamp<int32_t>(msgLen, sizeof(MsgHeader), kBufferSize)));
    for (size_t i = sizeof(MsgHeader); i < command.size(); ++i) {
        command[i] = static_cast<uint8_t>(1 + (i + sequence * 13) % 251);
    }
    WriteU32(command, 0, sequence);
    WriteU32(command, 8, ORVANE_RPC_MARKER);
    WriteI32(command, offsetof(MsgHeader, msgType), type);
    WriteI32(command, offsetof(MsgHeader, msgLen), msgLen);
    return command;
}

Bytes Renumbered(Bytes message, uint32_t sequence) {
    if (message.size() >= sizeof sequence) {
        WriteU32(message, 0, sequence);
    }
    return message;
}

Bytes Stamped(Bytes command, int32_t destination) {
    WriteI32(command, offsetof(MsgHeader, srcModuleId), MODULE_ORVANE_SERVER);
    WriteI32(command, offsetof(MsgHeader, dstModuleId), destination);
    return command;
}

Bytes BufferHolding(const Bytes& message, size_t count) {
    Bytes buffer(kBufferSize, 0);
    std::copy_n(message.begin(), std::min(count, message.size()), buffer.begin());
    return buffer;
}

}  // namespace integration
