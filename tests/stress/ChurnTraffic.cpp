// The churn threads' loops. Every message lies in a buffer of exactly its msgLen and carries the
// host's stamp in bytes 0..3, so the module reading past a message shows under the sanitizers and
// a copy of it in the shared buffer never passes for the peer's command.
#include "ChurnTraffic.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "ChurnCommand.h"
#include "OrvaneProtocol.h"
#include "PlatformMessage.h"

namespace stress {
namespace {

struct SentRow {
    int32_t type;
    int32_t length;
    int32_t result;  // DS_QUALITY_MODE_RESPONSE only
};

// The server-bound types, each copied into the shared buffer while the bridge runs.
const SentRow kSentRows[] = {
    {VMSG_KVT_NOTIFY, OrvaneBytesCopiedOf(VMSG_KVT_NOTIFY), 0},
    {VMSG_KVT_DATA, 24, 0},
    {VMSG_KVT_CONFIG, OrvaneBytesCopiedOf(VMSG_KVT_CONFIG), 0},
    {VMSG_KVT_DATA, 1000, 0},
    {DS_QUALITY_MODE_RESPONSE, OrvaneBytesCopiedOf(DS_QUALITY_MODE_RESPONSE), 0},  // passed on
    {VMSG_KVT_DATA, kChurnMaxLength, 0},
    {DS_QUALITY_MODE_RESPONSE, OrvaneBytesCopiedOf(DS_QUALITY_MODE_RESPONSE),
     DS_QUALITY_MODE_RESULT_FAILED},
};

// Lengths of the stop message, whose msgLen bytes are copied before the bridge stops.
const int32_t kStopLengths[] = {24, 512, kChurnMaxLength};

std::vector<uint8_t> BuildMessage(int32_t type, int32_t length, int32_t result, int index) {
    MsgHeader header = orvane_hostlib::MessageHeader(type, length);
    const uint32_t thread = static_cast<uint32_t>(index);
    std::memcpy(header.reserved0, &kHostStamp, sizeof kHostStamp);
    std::memcpy(header.reserved1, &thread, sizeof thread);
    std::vector<uint8_t> bytes = orvane_hostlib::BuildMessage(header, static_cast<size_t>(length),
                                                              static_cast<uint8_t>(0xB0 + index));
    if (type == DS_QUALITY_MODE_RESPONSE) {
        std::memcpy(bytes.data() + offsetof(DsQualityModeResponse, result), &result, sizeof result);
    }
    return bytes;
}

}  // namespace

void ChurnTraffic::Start(int senders, int lifecycleThreads) {
    m_senders = senders;
    m_stopping.store(false);
    const int threads = senders + lifecycleThreads;
    m_slots = std::make_unique<Slot[]>(static_cast<size_t>(threads));
    m_running.store(threads);
    for (int i = 0; i < threads; ++i) {
        m_threads.emplace_back(IsLifecycle(i) ? &ChurnTraffic::Cycle : &ChurnTraffic::Send, this,
                               i);
    }
}

ChurnTrafficTally ChurnTraffic::Join() {
    ChurnTrafficTally total;
    for (size_t i = 0; i < m_threads.size(); ++i) {
        m_threads[i].join();
        const ChurnTrafficTally& tally = m_slots[i].tally;
        total.serverBound += tally.serverBound;
        total.connects += tally.connects;
        total.disconnects += tally.disconnects;
        total.stops += tally.stops;
        total.wrongResults += tally.wrongResults;
        if (total.firstProblem.empty()) {
            total.firstProblem = tally.firstProblem;
        }
    }
    m_threads.clear();
    return total;
}

void ChurnTraffic::Send(int index) {
    std::vector<std::vector<uint8_t>> messages;
    for (const SentRow& row : kSentRows) {
        messages.push_back(BuildMessage(row.type, row.length, row.result, index));
    }
    Slot& slot = m_slots[index];
    for (size_t next = static_cast<size_t>(index); !m_stopping.load(); ++next) {
        const size_t row = next % messages.size();
        // While the bridge is stopped every copy fails; a failed response is never a success.
        const bool failed = kSentRows[row].result == DS_QUALITY_MODE_RESULT_FAILED;
        Deliver(slot, messages[row], V_FAIL, failed ? V_FAIL : V_OK);
        std::this_thread::sleep_for(m_pace.senderPause);
    }
    m_running.fetch_sub(1);
}

void ChurnTraffic::Cycle(int index) {
    std::vector<uint8_t> connect = BuildMessage(VMSG_PLATFORM_CONNECT, 24, 0, index);
    std::vector<uint8_t> disconnect = BuildMessage(VMSG_PLATFORM_DISCONNECT, 24, 0, index);
    std::vector<std::vector<uint8_t>> stops;
    for (const int32_t length : kStopLengths) {
        stops.push_back(BuildMessage(VMSG_KVT_STOP, length, 0, index));
    }
    std::minstd_rand random(static_cast<unsigned>(index) + 1);
    std::uniform_int_distribution<int64_t> pause(0, 2 * m_pace.lifecyclePause.count());
    std::uniform_int_distribution<int64_t> stopped(0, m_pace.stoppedFor.count());
    Slot& slot = m_slots[index];
    for (size_t next = 0; !m_stopping.load(); ++next) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        // Every other stop is a stop message, of each length in turn.
        std::vector<uint8_t>& stop = next % 2 == 0 ? disconnect : stops[(next / 2) % stops.size()];
        Deliver(slot, stop, V_OK, V_OK);
        std::this_thread::sleep_for(std::chrono::microseconds(stopped(random)));
        Deliver(slot, connect, V_OK, V_OK);
    }
    m_running.fetch_sub(1);
}

void ChurnTraffic::Deliver(Slot& slot, std::vector<uint8_t>& msg, int32_t allowed,
                           int32_t alsoAllowed) {
    MsgHeader* header = orvane_hostlib::HeaderIn(msg);
    const int32_t type = header->msgType;
    slot.inside.store(type);
    const int32_t result = orvane_hostlib::Deliver(m_ctx, header);
    slot.inside.store(0);
    slot.delivered.fetch_add(1);
    ChurnTrafficTally& tally = slot.tally;
    if (type == VMSG_PLATFORM_CONNECT) {
        ++tally.connects;
    } else if (type == VMSG_PLATFORM_DISCONNECT) {
        ++tally.disconnects;
    } else if (type == VMSG_KVT_STOP) {
        ++tally.stops;
    } else {
        ++tally.serverBound;
    }
    if (result != allowed && result != alsoAllowed) {
        ++tally.wrongResults;
        if (tally.firstProblem.empty()) {
            char text[128];
            std::snprintf(text, sizeof text, "type 0x%x, msgLen %d: result %d",
                          static_cast<unsigned>(type), static_cast<int>(msg.size()),
                          static_cast<int>(result));
            tally.firstProblem = text;
        }
    }
}

}  // namespace stress
