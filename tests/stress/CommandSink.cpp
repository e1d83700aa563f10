// Classifying each post by its sequence number. The peer moves on only after a hand-back (or,
// when tolerant, after giving up), so numbers only ever grow by one or repeat the last.
#include "CommandSink.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "OrvaneProtocol.h"
#include "StressWire.h"

namespace stress {

// Settles the numbers Record left open, then hands over the tally and starts an empty one under
// the same lock, so a post arriving meanwhile counts wholly in one batch or the next. m_posts is
// not reset.
SinkTally CommandSink::CloseBatch(int64_t nextSequence) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_expected < nextSequence) {
        // With m_expected 5 and nextSequence 8, commands 5, 6 and 7 never came: missing grows by
        // 3.
        m_tally.missing += nextSequence - m_expected;
        char text[128];
        std::snprintf(text, sizeof text, "commands %" PRId64 " to %" PRId64 " never posted",
                      m_expected, nextSequence - 1);
        Note(text);
    } else if (m_expected > nextSequence) {
        // Counts once, however far m_expected is ahead.
        ++m_tally.malformed;
        char text[128];
        std::snprintf(text, sizeof text,
                      "command %" PRId64 " was posted, yet the peer had not finished sending it",
                      nextSequence);
        Note(text);
    }
    // Also moves the numbering back when posts ran ahead, so that number counts as delivered when
    // it is posted again.
    m_expected = nextSequence;
    SinkTally closed = m_tally;
    m_tally = SinkTally{};
    return closed;
}

void CommandSink::Record(const ModuleContext* ctx, const MsgHeader* msg, int32_t flags) {
    // Counted before any check, so malformed posts also show the watchdog that the module is still
    // posting.
    m_posts.fetch_add(1, std::memory_order_relaxed);
    MsgHeader header{};
    int64_t sequence = -1;
    if (msg != nullptr) {
        std::memcpy(&header, msg, sizeof header);
        std::memcpy(&sequence, reinterpret_cast<const uint8_t*>(msg) + kSequenceOffset,
                    sizeof sequence);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    char text[256];
    if (msg == nullptr || ctx != m_ctx || flags != 0 || header.msgType != kCommandType ||
        header.msgLen != kCommandLength || header.srcModuleId != MODULE_ORVANE_SERVER ||
        header.dstModuleId != MODULE_ORVANE_CLIENT) {
        // m_expected stays put: unless the same number is also posted intact, it later counts as
        // missing too.
        ++m_tally.malformed;
        std::snprintf(text, sizeof text,
                      "posted: type 0x%x, msgLen %d, srcModuleId 0x%x, dstModuleId 0x%x, "
                      "ctx %s, flags %d",
                      static_cast<unsigned>(header.msgType), header.msgLen,
                      static_cast<unsigned>(header.srcModuleId),
                      static_cast<unsigned>(header.dstModuleId), ctx == m_ctx ? "ours" : "foreign",
                      static_cast<int>(flags));
        Note(text);
        return;
    }
    if (sequence == m_expected) {
        ++m_tally.delivered;
        ++m_expected;
    } else if (sequence == m_expected - 1) {
        ++m_tally.duplicated;
        std::snprintf(text, sizeof text, "command %" PRId64 " posted twice", sequence);
        Note(text);
    } else if (sequence > m_expected) {
        // With 5 expected and 8 posted, missing grows by 3, 8 counts as delivered and 9 is next.
        // If 6 still comes, it counts as reordered and stays in missing.
        m_tally.missing += sequence - m_expected;
        ++m_tally.delivered;
        std::snprintf(text, sizeof text, "command %" PRId64 " posted while %" PRId64 " was next",
                      sequence, m_expected);
        Note(text);
        m_expected = sequence + 1;
    } else {
        ++m_tally.reordered;
        std::snprintf(text, sizeof text, "command %" PRId64 " posted after %" PRId64, sequence,
                      m_expected - 1);
        Note(text);
    }
}

// The caller holds m_mutex, which is not recursive, so locking it here would deadlock. Later
// problems in a batch show only in the counts.
void CommandSink::Note(const std::string& problem) {
    if (m_tally.firstProblem.empty()) {
        m_tally.firstProblem = problem;
    }
}

}  // namespace stress
