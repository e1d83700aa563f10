// Platform to RPC side: the host thread delivers a configuration message (0x308B, 4140 bytes) or
// a 0x308A message (40 bytes) through the module's callback; the RPC side wakes on
// "FROM_PLUGIN_TO_RPC" and reads it. Baseline: the raw zero, copy and post under a mutex, and the
// same wake-up. The host writes its clock into the message; the RPC side times the delivery when
// it has read the message, then acknowledges on a semaphore of its own so the next one may come.
#include <cstring>
#include <mutex>
#include <vector>

#include "BenchModes.h"
#include "Sides.h"

namespace orvane_bench {

namespace {

// Past the fields the module writes (byte 31 of the configuration message), inside 40 bytes.
constexpr size_t kStampOffset = 32;
constexpr int64_t kAckTimeLimitMs = 10000;

struct MessageKind {
    const char* option;
    const char* label;
    int32_t type;  // a fixed-count type: the message is as long as its copy
};
constexpr MessageKind kKinds[] = {
    {"config", "0x308B, 4140 B", VMSG_KVT_CONFIG},
    {"notify", "0x308A, 40 B", VMSG_KVT_NOTIFY},
};

const MessageKind* FindKind(const std::string& option) {
    for (const MessageKind& kind : kKinds) {
        if (option == kind.option) {
            return &kind;
        }
    }
    return nullptr;
}

// What SendMsg does, with nothing around it.
void RawSend(Channel& channel, std::mutex& mutex, const uint8_t* message, size_t length) {
    std::lock_guard<std::mutex> lock(mutex);
    std::memset(channel.region.Data(), 0, kBufferSize);
    std::memcpy(channel.region.Data(), message, length);
    channel.toRpc.Post();
}

}  // namespace

int RunPlatformToRpc(const HostOptions& options) {
    const MessageKind* kind = FindKind(options.message);
    if (kind == nullptr) {
        std::fprintf(stderr, "to-rpc needs --message=config or --message=notify\n");
        return 1;
    }
    HostSide host;
    if (!host.Start(options) || !host.StartRpcSide("rpc-to-rpc")) {
        return 1;
    }
    const Schedule& schedule = options.schedule;
    // The RPC side says it is ready with its first acknowledgement.
    bool delivered = host.Ack().WaitFor(kAckTimeLimitMs);
    const int32_t length = OrvaneMessageTypeOf(kind->type)->bytesCopied;
    std::vector<uint8_t> message(static_cast<size_t>(length), 0);
    auto* header = reinterpret_cast<MsgHeader*>(message.data());
    header->msgType = kind->type;
    header->msgLen = length;
    std::mutex rawMutex;
    for (int round = 0; delivered && round < schedule.RoundsInAll(); ++round) {
        const bool moduleRound = schedule.SeriesOf(round) == Series::Module;
        for (int i = 0; delivered && i < schedule.warmup + schedule.perRound; ++i) {
            const int64_t stamp = NowNs();
            std::memcpy(message.data() + kStampOffset, &stamp, sizeof stamp);
            if (moduleRound) {
                delivered = host.Module().Deliver(header) == V_OK;
            } else {
                RawSend(host.RawChannel(), rawMutex, message.data(), message.size());
            }
            delivered = delivered && host.Ack().WaitFor(kAckTimeLimitMs);
        }
    }
    if (!delivered) {
        std::fprintf(stderr, "to-rpc: a message was refused or not taken in time\n");
        return 1;  // the host side kills the RPC side, which waits for a message that never comes
    }
    const int exitCode = host.WaitRpcSide();
    if (exitCode != 0) {
        std::fprintf(stderr, "to-rpc: the RPC side ended with %d\n", exitCode);
        return 1;
    }
    Row row;
    row.benchmark = "platform to RPC side";
    row.variant = kind->label;
    row.targetMedian = 1.05;
    host.EmitTimedRow(row);
    return 0;
}

int RunPlatformToRpcRpcSide(const RpcOptions& options) {
    RpcSide rpc;
    if (!rpc.Open(options)) {
        return 1;
    }
    uint8_t copy[kBufferSize] = {};
    RawSemaphore& ack = rpc.Ack();
    ack.Post();  // ready for the first message
    return rpc.RunRounds([&copy, &ack](Channel& channel, Series series, int) {
        channel.toRpc.Wait();
        const auto* header = reinterpret_cast<const MsgHeader*>(channel.region.Data());
        const int32_t length = header->msgLen;
        const bool sane = length >= static_cast<int32_t>(kStampOffset + sizeof(int64_t)) &&
                          length <= static_cast<int32_t>(kBufferSize);
        if (sane) {
            std::memcpy(copy, channel.region.Data(), static_cast<size_t>(length));
        }
        int64_t stamp = 0;
        std::memcpy(&stamp, copy + kStampOffset, sizeof stamp);
        const int64_t latency = NowNs() - stamp;
        // The module fills in the YUV 4:4:4 flag from the ini file, which enables it.
        const auto* config = reinterpret_cast<const KvtConfigMessage*>(copy);
        const bool flagOk = series != Series::Module || config->header.msgType != VMSG_KVT_CONFIG ||
                            config->enableYuv444 == 1;
        ack.Post();
        return Exchange{latency, sane && flagOk};
    });
}

}  // namespace orvane_bench
