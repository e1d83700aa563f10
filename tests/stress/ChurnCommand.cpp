// The churn commands' bytes: every client type in turn, lengths spread over the whole range with
// both ends often, and a payload that differs from any other command's at every word.
#include "ChurnCommand.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "orvane_rpc.h"

namespace stress {
namespace {

// Every type that the module posts to the Orvane client and hands back, from the protocol's table.
const std::vector<int32_t>& ChurnTypes() {
    static const std::vector<int32_t> types = [] {
        std::vector<int32_t> all;
        size_t count = 0;
        const OrvaneMessageType* rows = OrvaneMessageTypes(&count);
        for (size_t i = 0; i < count; ++i) {
            for (int32_t type = rows[i].first;
                 rows[i].fromRpc == ORVANE_POST_TO_CLIENT && type <= rows[i].last; ++type) {
                all.push_back(type);
            }
        }
        return all;
    }();
    return types;
}

uint64_t Mix(uint64_t value) {
    // splitmix64's finaliser: neighbouring numbers give unrelated words.
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

int32_t ChurnCommandType(int64_t sequence) {
    const std::vector<int32_t>& types = ChurnTypes();
    return types[static_cast<size_t>(sequence) % types.size()];
}

int32_t ChurnCommandLength(int64_t sequence) {
    switch (sequence % 8) {
    case 0: return kChurnMaxLength;
    case 1: return kChurnHeadLength;
    default:
        return kChurnHeadLength + static_cast<int32_t>(Mix(static_cast<uint64_t>(sequence)) %
                                                       (kChurnMaxLength - kChurnHeadLength));
    }
}

bool IsChurnCommandType(int32_t type) { return OrvaneRpcHandlingOf(type) == ORVANE_POST_TO_CLIENT; }

int32_t BuildChurnCommand(int64_t sequence, uint8_t* out) {
    const int32_t length = ChurnCommandLength(sequence);
    MsgHeader header{};
    const uint32_t marker = ORVANE_RPC_MARKER;
    std::memcpy(header.reserved1, &marker, sizeof marker);
    header.msgType = ChurnCommandType(sequence);
    header.msgLen = length;
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + sizeof header, &sequence, sizeof sequence);
    const uint64_t key = Mix(static_cast<uint64_t>(sequence) ^ 0x5A5A5A5A5A5A5A5Aull);
    for (int32_t offset = kChurnHeadLength; offset < length; offset += 8) {
        const uint64_t word = key + static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull;
        std::memcpy(out + offset, &word, std::min<size_t>(8, static_cast<size_t>(length - offset)));
    }
    return length;
}

void CopyLibraryNumber(const uint8_t* posted, uint8_t* command) {
    std::memcpy(command, posted, sizeof(MsgHeader::reserved0));
}

void StampPostedHeader(uint8_t* message) {
    MsgHeader header{};
    std::memcpy(&header, message, sizeof header);
    header.srcModuleId = MODULE_ORVANE_SERVER;
    header.dstModuleId = MODULE_ORVANE_CLIENT;
    std::memcpy(message, &header, sizeof header);
}

}  // namespace stress
