// The buffer as this side writes and reads it: the image of a command, one of its own commands
// as the module hands it back, and the length of a module message. All of it from the protocol's
// one definition; each reads a copy of the buffer, never the shared memory itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::rpc {

using Bytes = std::vector<uint8_t>;

// The command as it is written at the start of the buffer: the header (sequence in bytes 0..3,
// ORVANE_RPC_MARKER in 8..11, type, msgLen), then the payload, then zeros up to msgLen (within
// the buffer) where msgLen says more than the payload.
void MakeCommandImage(Bytes& image, uint32_t sequence, int32_t type, int32_t msgLen,
                      const void* payload, size_t payloadSize);

// One of this side's commands, as written, or as the module leaves it after posting it.
struct OwnCommand {
    uint32_t sequence;
    int32_t type;
    bool stamped;   // the module's source stamp: it has taken the command
    bool toClient;  // stamped to the Orvane client: a hand-back
};

// The command in buffer when it carries ORVANE_RPC_MARKER.
std::optional<OwnCommand> OwnCommandIn(const Bytes& buffer);

// Whether buffer holds the command of image as the module posted it: the command's msgLen
// bytes as written, but for the two module fields, which the module stamps.
bool HoldsAsPosted(const Bytes& buffer, const Bytes& image);

// How many bytes of buffer the module's message takes: the count its type copies, or its msgLen
// (within the header and the buffer); for a type the module does not copy, up to the last byte
// that is not zero (the copy cleared the rest), at least the header.
size_t ModuleMessageLength(const Bytes& buffer);

}  // namespace orvane::rpc
