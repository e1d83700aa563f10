// Messages as the integration tests build and read them: platform messages with a byte pattern
// that makes every byte count, and the commands the RPC-side peer sends, built the same way in
// both processes so the host can check what the peer sent byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OrvaneProtocol.h"

namespace integration {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kBufferSize = ORVANE_BUFFER_SIZE;

int32_t ReadI32(const Bytes& bytes, size_t offset);
void WriteI32(Bytes& bytes, size_t offset, int32_t value);

inline int32_t TypeOf(const Bytes& message) {
    return ReadI32(message, offsetof(MsgHeader, msgType));
}
inline int32_t SourceOf(const Bytes& message) {
    return ReadI32(message, offsetof(MsgHeader, srcModuleId));
}
inline int32_t DestinationOf(const Bytes& message) {
    return ReadI32(message, offsetof(MsgHeader, dstModuleId));
}

// A platform message of bufferLen bytes whose header says type and msgLen. Every byte outside
// the type and length fields holds a pattern that depends on its offset and on salt, with no
// zero byte, so a byte lost, moved or cleared shows.
Bytes PlatformMessage(int32_t type, int32_t bufferLen, int32_t msgLen, uint8_t salt);

// The command the peer sends as its sequence-th: msgLen bytes (at least the header, at most the
// buffer) laid out as orvane_rpc writes them, the sequence number in bytes 0..3 and
// ORVANE_RPC_MARKER in 8..11 (bytes the module never touches), module fields 0 (so the stamp
// shows), type and msgLen in the header, and a pattern after it that follows from sequence.
Bytes PeerCommand(int32_t type, int32_t msgLen, uint32_t sequence);

// message with its bytes 0..3 set to sequence: a command that orvane_rpc sent, which numbers
// its commands itself, as PeerCommand numbers it.
Bytes Renumbered(Bytes message, uint32_t sequence);

// The client command that the peer's races send, numbered like every command.
constexpr int32_t kRaceCommandType = 0x2D82;
constexpr int32_t kRaceCommandLen = 64;

// What the module leaves of a command it posts: the same bytes, stamped from this module to
// destination.
Bytes Stamped(Bytes command, int32_t destination);

// The first count bytes of message, then zeros up to the buffer's size: what the buffer holds
// after the module copied count bytes of message into it.
Bytes BufferHolding(const Bytes& message, size_t count);

}  // namespace integration
