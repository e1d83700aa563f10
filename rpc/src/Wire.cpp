// The command image, the stamp of a handed-back command and the length of a module message.
#include "Wire.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "orvane_rpc.h"

namespace orvane::rpc {
namespace {

constexpr size_t kSequenceOffset = 0;
constexpr size_t kMarkerOffset = 8;

MsgHeader HeaderOf(const Bytes& buffer) {
    MsgHeader header;
    std::memcpy(&header, buffer.data(), sizeof header);
    return header;
}

uint32_t U32At(const Bytes& buffer, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

}  // namespace

void MakeCommandImage(Bytes& image, uint32_t sequence, int32_t type, int32_t msgLen,
                      const void* payload, size_t payloadSize) {
    const auto claimed = static_cast<size_t>(std::clamp<int32_t>(msgLen, 0, ORVANE_BUFFER_SIZE));
    image.assign(std::max(sizeof(MsgHeader) + payloadSize, claimed), 0);
    MsgHeader header{};
    header.msgType = type;
    header.msgLen = msgLen;
    std::memcpy(image.data(), &header, sizeof header);
    const uint32_t marker = ORVANE_RPC_MARKER;
    std::memcpy(image.data() + kSequenceOffset, &sequence, sizeof sequence);
    std::memcpy(image.data() + kMarkerOffset, &marker, sizeof marker);
    if (payloadSize > 0) {
        std::memcpy(image.data() + sizeof header, payload, payloadSize);
    }
}

std::optional<OwnCommand> OwnCommandIn(const Bytes& buffer) {
    const MsgHeader header = HeaderOf(buffer);
    if (U32At(buffer, kMarkerOffset) != ORVANE_RPC_MARKER) {
        return std::nullopt;
    }
    return OwnCommand{U32At(buffer, kSequenceOffset), header.msgType,
                      header.srcModuleId == MODULE_ORVANE_SERVER,
                      header.dstModuleId == MODULE_ORVANE_CLIENT};
}

bool HoldsAsPosted(const Bytes& buffer, const Bytes& image) {
    constexpr size_t kSource = offsetof(MsgHeader, srcModuleId);
    constexpr size_t kDestination = offsetof(MsgHeader, dstModuleId);
    constexpr size_t kField = sizeof(int32_t);
    // The module posts only lengths within the buffer; an unchecked command's may lie outside.
    const auto length =
        std::clamp(static_cast<size_t>(std::max<int32_t>(HeaderOf(image).msgLen, 0)),
                   kDestination + kField, image.size());
    return std::memcmp(buffer.data(), image.data(), kSource) == 0 &&
           std::memcmp(buffer.data() + kSource + kField, image.data() + kSource + kField,
                       kDestination - kSource - kField) == 0 &&
           std::memcmp(buffer.data() + kDestination + kField, image.data() + kDestination + kField,
                       length - kDestination - kField) == 0;
}

size_t ModuleMessageLength(const Bytes& buffer) {
    const MsgHeader header = HeaderOf(buffer);
    const OrvaneMessageType* row = OrvaneMessageTypeOf(header.msgType);
    if (row != nullptr && row->bytesCopied > 0) {
        return static_cast<size_t>(row->bytesCopied);
    }
    if (row != nullptr && row->bytesCopied == ORVANE_COPY_MSGLEN) {
        return static_cast<size_t>(
            std::clamp<int32_t>(header.msgLen, sizeof header, ORVANE_BUFFER_SIZE));
    }
    size_t end = buffer.size();
    while (end > sizeof header && buffer[end - 1] == 0) {
        --end;
    }
    return end;
}

}  // namespace orvane::rpc
