// Command round trip: the RPC side writes a 0x2D82 command at the start of the buffer, releases
// "FROM_RPC_TO_PLUGIN" and waits for the hand-back on "FROM_PLUGIN_TO_RPC"; the module's worker
// stamps and posts it. Baseline: a thread of the host doing the same reads and stamps over two raw
// named semaphores. The same command through orvane_rpc_send_command, against the same module,
// is the third series. The RPC side times each round trip; rounds alternate module, baseline and
// library.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "BenchModes.h"
#include "Sides.h"
#include "orvane_rpc.h"

namespace orvane_bench {

namespace {

constexpr int32_t kCommandLength = 32;  // header and 8 bytes of payload
constexpr int32_t kHandBackLimitMs = 10000;

// The module's worker without the module: wait, read the type, stamp the header where it lies,
// count the post, hand the buffer back.
class RawWorker {
public:
    explicit RawWorker(Channel& channel) : m_channel(channel), m_thread([this] { Run(); }) {}
    ~RawWorker() {
        m_running = false;
        m_channel.toHost.Post();
        m_thread.join();
    }
    uint64_t Posts() const { return m_posts; }

private:
    void Run() {
        while (true) {
            m_channel.toHost.Wait();
            if (!m_running) {
                return;
            }
            auto* cmd = reinterpret_cast<MsgHeader*>(m_channel.region.Data());
            if (cmd->msgType == KVT_CMD_CLIENT_FIRST) {
                cmd->srcModuleId = MODULE_ORVANE_SERVER;
                cmd->dstModuleId = MODULE_ORVANE_CLIENT;
                m_posts.fetch_add(1, std::memory_order_relaxed);
            }
            m_channel.toRpc.Post();
        }
    }

    Channel& m_channel;
    std::atomic<bool> m_running{true};
    std::atomic<uint64_t> m_posts{0};
    std::thread m_thread;
};

// The RPC side of one exchange: write, signal, wait, check the stamp. False when not stamped.
bool RoundTrip(Channel& channel, int32_t sequence) {
    uint8_t command[kCommandLength] = {};
    auto* header = reinterpret_cast<MsgHeader*>(command);
    header->msgType = KVT_CMD_CLIENT_FIRST;
    header->msgLen = kCommandLength;
    std::memcpy(command + sizeof(MsgHeader), &sequence, sizeof sequence);
    std::memcpy(channel.region.Data(), command, sizeof command);
    channel.toHost.Post();
    channel.toRpc.Wait();
    const auto* back = reinterpret_cast<const MsgHeader*>(channel.region.Data());
    return back->srcModuleId == MODULE_ORVANE_SERVER && back->dstModuleId == MODULE_ORVANE_CLIENT;
}

// The same command through the library, which checks the hand-back's stamp and sequence itself.
bool LibraryRoundTrip(orvane_rpc_channel* channel, int32_t sequence) {
    const int64_t payload = sequence;  // the library's header is the raw command's, and 8 bytes
    return orvane_rpc_send_command(channel, KVT_CMD_CLIENT_FIRST, &payload, sizeof payload,
                                   kHandBackLimitMs) == ORVANE_RPC_OK;
}

}  // namespace

int RunCommandRoundTrip(const HostOptions& given) {
    HostOptions options = given;
    options.schedule.series = 3;
    HostSide host;
    if (!host.Start(options)) {
        return 1;
    }
    const Schedule& schedule = options.schedule;
    uint64_t baselinePosts = 0;
    int exitCode = 0;
    {
        RawWorker rawWorker(host.RawChannel());
        exitCode = host.RunRpcSide("rpc-roundtrip");
        baselinePosts = rawWorker.Posts();
    }
    // The module posts the commands of its own rounds and of the library's.
    const uint64_t expected = static_cast<uint64_t>(schedule.rounds) *
                              static_cast<uint64_t>(schedule.warmup + schedule.perRound);
    const uint64_t modulePosts = host.Module().Posts();
    if (exitCode != 0 || modulePosts != 2 * expected || baselinePosts != expected) {
        std::fprintf(stderr,
                     "round trip: exit %d, posts %llu (module) %llu (baseline), expected %llu "
                     "and %llu\n",
                     exitCode, static_cast<unsigned long long>(modulePosts),
                     static_cast<unsigned long long>(baselinePosts),
                     static_cast<unsigned long long>(2 * expected),
                     static_cast<unsigned long long>(expected));
        return 1;
    }
    Row row;
    row.benchmark = "command round trip";
    row.variant = "0x2D82";
    // The module's own share is judged with progress records dropped; the stand-in logger's
    // cost, in the row that writes them, is shown beside it.
    if (options.log == LogMode::DropProgress) {
        row.targetMedian = 1.03;
        row.targetP99 = 1.10;
    }
    Row library = row;
    host.EmitTimedRow(row);
    library.benchmark = "command round trip through orvane_rpc";
    host.EmitTimedRow(library, Series::Library);
    const std::string placement = options.placement.pinned ? "pinned" : "unpinned";
    host.WriteSamples("roundtrip-" + placement + "-" +
                      (options.log == LogMode::DropProgress ? "drop" : "file"));
    return 0;
}

int RunCommandRoundTripRpcSide(const RpcOptions& options) {
    RpcSide rpc;
    if (!rpc.Open(options)) {
        return 1;
    }
    // The module's objects with the run's prefix (VIPC_PREFIX), opened by the library itself.
    orvane_rpc_channel* library = nullptr;
    char error[256] = "";
    if (orvane_rpc_open(nullptr, &library, error, sizeof error) != ORVANE_RPC_OK) {
        std::fprintf(stderr, "RPC side: orvane_rpc_open: %s\n", error);
        return 1;
    }
    const int exitCode = rpc.RunRounds([library](Channel& channel, Series series, int sequence) {
        const int64_t start = NowNs();
        const bool stamped = series == Series::Library ? LibraryRoundTrip(library, sequence)
                                                       : RoundTrip(channel, sequence);
        const int64_t end = NowNs();
        return Exchange{end - start, stamped};
    });
    orvane_rpc_close(library);
    return exitCode;
}

}  // namespace orvane_bench
