// Building platform messages: the header, then the buffer it starts.
#include "PlatformMessage.h"

#include <algorithm>
#include <cstring>

namespace orvane_hostlib {

// Fills in a header, then places it at the start of a byte buffer for delivery. The buffer's size
// and the header's msgLen are set independently.
MsgHeader MessageHeader(int32_t type, int32_t msgLen, int32_t src, int32_t dst) {
    MsgHeader header{};
    header.srcModuleId = src;
    header.dstModuleId = dst;
    header.msgType = type;
    header.msgLen = msgLen;
    return header;
}

std::vector<uint8_t> BuildMessage(const MsgHeader& header, size_t bufferLen, uint8_t fill) {
    // The larger size leaves room for the header copy even when bufferLen is 0.
    std::vector<uint8_t> buffer(std::max(bufferLen, sizeof header), fill);
    std::memcpy(buffer.data(), &header, sizeof header);
    return buffer;
}

}  // namespace orvane_hostlib
