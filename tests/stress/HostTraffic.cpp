// Platform traffic from host threads. Each thread cycles through a table of message types and
// lengths, every message in a buffer of exactly its msgLen, so the module reading past a
// message's end would show under the sanitizers and valgrind.
#include "HostTraffic.h"

#include <climits>
#include <cstdio>

#include "OrvaneProtocol.h"
#include "PlatformMessage.h"

namespace stress {
namespace {

// What the UI callback returns: neither success nor failure, so passing it on is visible.
constexpr int32_t kUiResult = 0x55;
// The host's marker in srcModuleId; the module must hand default-row messages on unchanged.
constexpr int32_t kHostMarker = 0x7E57;

struct TrafficRow {
    int32_t type;
    int32_t length;
    bool reachesUi;  // the default row; otherwise the module itself answers V_OK
};

const TrafficRow kLocalRows[] = {
    {KVT_CMD_CLIENT_FIRST, 32, true},     // a command type coming from the platform
    {DS_QUALITY_MODE_REQUEST, 28, true},  // likewise
    {0x4000, 24, true},
    {0x4000, 10240, true},
    {VMSG_KVT_NOTIFY - 1, 40, true},  // the neighbours of the server-bound range
    {VMSG_KVT_DATA + 1, 4140, true},
    {INT32_MIN, 24, true},  // negative types are no special case
    {-1, 64, true},
    {VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT, 24, false},  // logged only
};

const TrafficRow kServerBoundRows[] = {
    {VMSG_KVT_NOTIFY, OrvaneBytesCopiedOf(VMSG_KVT_NOTIFY), false},
};

std::atomic<int64_t> g_uiCalls{0};
std::atomic<int64_t> g_foreignUiCalls{0};
std::atomic<ModuleContext*> g_hostContext{nullptr};

int32_t CountUiCall(ModuleContext* ctx, MsgHeader* msg) {
    g_uiCalls.fetch_add(1, std::memory_order_relaxed);
    if (ctx != g_hostContext.load(std::memory_order_relaxed) || msg == nullptr ||
        msg->srcModuleId != kHostMarker) {
        g_foreignUiCalls.fetch_add(1, std::memory_order_relaxed);
    }
    return kUiResult;
}

std::vector<uint8_t> BuildMessage(const TrafficRow& row, size_t threadIndex) {
    return orvane_hostlib::BuildMessage(
        orvane_hostlib::MessageHeader(row.type, row.length, kHostMarker),
        static_cast<size_t>(row.length), static_cast<uint8_t>(0xA0 + threadIndex));
}

}  // namespace

HostTraffic::HostTraffic(ModuleContext& ctx, TrafficKind kind, std::chrono::microseconds pause)
    : m_ctx(ctx), m_kind(kind), m_pause(pause) {}

MsgCallback HostTraffic::UiCallback() { return &CountUiCall; }

void HostTraffic::Start(int threads) {
    g_hostContext.store(&m_ctx);
    g_uiCalls.store(0);
    g_foreignUiCalls.store(0);
    m_stopping.store(false);
    m_tallies.assign(static_cast<size_t>(threads), TrafficTally{});
    for (size_t i = 0; i < m_tallies.size(); ++i) {
        m_threads.emplace_back(&HostTraffic::Deliver, this, i);
    }
}

TrafficTally HostTraffic::Stop() {
    m_stopping.store(true);
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
    TrafficTally total;
    for (const TrafficTally& tally : m_tallies) {
        total.sent += tally.sent;
        total.expectedUiCalls += tally.expectedUiCalls;
        total.wrongResults += tally.wrongResults;
        if (total.firstProblem.empty()) {
            total.firstProblem = tally.firstProblem;
        }
    }
    m_tallies.clear();
    total.uiCalls = g_uiCalls.exchange(0);
    total.foreignUiCalls = g_foreignUiCalls.exchange(0);
    return total;
}

void HostTraffic::Deliver(size_t threadIndex) {
    const TrafficRow* rows = kLocalRows;
    size_t rowCount = sizeof kLocalRows / sizeof kLocalRows[0];
    if (m_kind == TrafficKind::ServerBound) {
        rows = kServerBoundRows;
        rowCount = sizeof kServerBoundRows / sizeof kServerBoundRows[0];
    }
    std::vector<std::vector<uint8_t>> messages;
    for (size_t i = 0; i < rowCount; ++i) {
        messages.push_back(BuildMessage(rows[i], threadIndex));
    }
    TrafficTally& tally = m_tallies[threadIndex];
    for (size_t next = threadIndex; !m_stopping.load(std::memory_order_relaxed); ++next) {
        const size_t row = next % rowCount;
        const int32_t result =
            orvane_hostlib::Deliver(m_ctx, orvane_hostlib::HeaderIn(messages[row]));
        const int32_t expected = rows[row].reachesUi ? kUiResult : V_OK;
        ++tally.sent;
        tally.expectedUiCalls += rows[row].reachesUi ? 1 : 0;
        if (result != expected) {
            ++tally.wrongResults;
            if (tally.firstProblem.empty()) {
                char text[128];
                std::snprintf(text, sizeof text, "type 0x%x, msgLen %d: result %d, expected %d",
                              static_cast<unsigned>(rows[row].type), rows[row].length,
                              static_cast<int>(result), static_cast<int>(expected));
                tally.firstProblem = text;
            }
        }
        if (m_pause.count() > 0) {
            std::this_thread::sleep_for(m_pause);
        }
    }
}

}  // namespace stress
