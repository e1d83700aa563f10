// Tables of the interesting types and lengths, and the harness's own view of which types the
// module routes, kept apart from the module's code so the two can disagree.
#include "MessageChoices.h"

#include <cstddef>
#include <limits>

#include "OrvaneProtocol.h"

namespace fuzz {
namespace {

// The last value of the range that starts at first.
int32_t RangeEnd(int32_t first) { return OrvaneMessageTypeOf(first)->last; }

const int32_t kTypes[] = {
    // From the platform: the control messages and the six server-bound types.
    VMSG_PLATFORM_CONNECT, VMSG_PLATFORM_DISCONNECT, VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT,
    DS_QUALITY_MODE_RESPONSE, VMSG_UI_OUT_CONFIG_SET, VMSG_KVT_STOP, VMSG_KVT_NOTIFY,
    VMSG_KVT_CONFIG, VMSG_KVT_DATA,
    // From the RPC side: each end of each routed range.
    DS_QUALITY_MODE_REQUEST, KVT_CMD_CLIENT_FIRST, RangeEnd(KVT_CMD_CLIENT_FIRST),
    KVT_CMD_SESSION_FIRST, RangeEnd(KVT_CMD_SESSION_FIRST), KVT_CMD_CLIENT_3084,
    // Just outside them, and the values a signed compare gets wrong.
    0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0x80, 0x83,
    0x1204, 0x1207, 0x2D81, 0x2D8B, 0x2D8E, 0x2D90, 0x3006, 0x300A, 0x300C, 0x3083, 0x3085, 0x3089,
    0x308D};

constexpr int32_t kLengths[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 23, 24, 25,
                                // Each fixed copy's count, one below and one above.
                                27, 28, 29, 31, 32, 33, 39, 40, 41, 4139, 4140, 4141,
                                kBufferSize - 1, kBufferSize, kBufferSize + 1,
                                std::numeric_limits<int32_t>::max()};

template <size_t N>
int32_t Choose(const int32_t (&table)[N], uint8_t selector, int32_t raw) {
    const size_t index = selector & 0x3F;
    return index < N ? table[index] : raw;
}

}  // namespace

int32_t ChooseType(uint8_t selector, int32_t raw) { return Choose(kTypes, selector, raw); }

int32_t ChooseLength(uint8_t selector, int32_t raw) { return Choose(kLengths, selector, raw); }

int32_t ReadType(FuzzInput& in) {
    const uint8_t selector = in.Byte();
    return ChooseType(selector, in.Int32());
}

int32_t ReadLength(FuzzInput& in) {
    const uint8_t selector = in.Byte();
    return ChooseLength(selector, in.Int32());
}

bool IsRoutedCommand(int32_t type) { return OrvaneRpcHandlingOf(type) != ORVANE_REFUSED; }

bool IsServerBound(int32_t type) { return OrvaneBytesCopiedOf(type) != 0; }

bool IsControl(int32_t type) {
    const OrvanePlatformHandling handling = OrvanePlatformHandlingOf(type);
    return handling == ORVANE_START || handling == ORVANE_STOP || handling == ORVANE_LOG_ONLY;
}

}  // namespace fuzz
