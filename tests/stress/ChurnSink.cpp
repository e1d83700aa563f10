// Checking each churn post from one copy of it: the header read once decides how many bytes to
// take, and every later check looks at the copy only, so a post that changes while it is read
// shows as torn rather than slipping past.
#include "ChurnSink.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ChurnCommand.h"
#include "OrvaneProtocol.h"

namespace stress {
namespace {

constexpr int32_t kMinPostLength = static_cast<int32_t>(sizeof(MsgHeader));
constexpr size_t kKeptTornPosts = 256;

std::string Describe(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Describe(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A host thread's response as the module passes it on: the host's stamp, its own length, a
// result that is not a failure, and the module's stamp.
std::string CheckResponse(const uint8_t* post) {
    DsQualityModeResponse response{};
    std::memcpy(&response, post, sizeof response);
    uint32_t stamp = 0;
    std::memcpy(&stamp, response.header.reserved0, sizeof stamp);
    if (stamp != kHostStamp) {
        return Describe("a response without the host's stamp (bytes 0..3 0x%08x)", stamp);
    }
    if (response.result == DS_QUALITY_MODE_RESULT_FAILED) {
        return "a failed response passed on";
    }
    return std::string();
}

}  // namespace

void ChurnSink::Install(int64_t commands) {
    m_postsOf.assign(static_cast<size_t>(commands), 0);
    m_tornPosts.clear();
    m_tally = ChurnPostTally{};
    m_posts.store(0);
    m_postSink.SetRecorder(this);
}

ChurnPostTally ChurnSink::Close(int64_t finished, const std::vector<int64_t>& tornInBuffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ChurnPostTally tally = m_tally;
    for (int64_t sequence = 0; sequence < finished; ++sequence) {
        tally.lost += m_postsOf[static_cast<size_t>(sequence)] == 0 ? 1 : 0;
    }
    for (const TornPost& post : m_tornPosts) {
        const bool reported = std::find(tornInBuffer.begin(), tornInBuffer.end(), post.sequence) !=
                              tornInBuffer.end();
        if (reported) {
            ++tally.tornInBuffer;
            --tally.torn;
        } else if (tally.firstTorn.empty()) {
            tally.firstTorn = post.problem;
        }
    }
    return tally;
}

void ChurnSink::Record(const ModuleContext* ctx, const MsgHeader* msg, int32_t flags) {
    m_posts.fetch_add(1, std::memory_order_relaxed);
    uint8_t post[kChurnMaxLength];
    MsgHeader header{};
    if (msg != nullptr) {
        std::memcpy(&header, msg, sizeof header);
    }
    std::string outOfRange;
    std::string torn;
    bool response = false;
    int64_t sequence = -1;
    if (msg == nullptr || ctx != m_ctx || flags != 0) {
        outOfRange = Describe("a post with %s, flags %d",
                              msg == nullptr ? "no message"
                              : ctx == m_ctx ? "our context"
                                             : "a foreign context",
                              static_cast<int>(flags));
    } else if (header.msgLen < kMinPostLength || header.msgLen > kChurnMaxLength ||
               header.srcModuleId != MODULE_ORVANE_SERVER ||
               header.dstModuleId != MODULE_ORVANE_CLIENT ||
               (header.msgType != DS_QUALITY_MODE_RESPONSE &&
                !IsChurnCommandType(header.msgType))) {
        outOfRange = Describe("type 0x%x, msgLen %d, srcModuleId 0x%x, dstModuleId 0x%x",
                              static_cast<unsigned>(header.msgType), header.msgLen,
                              static_cast<unsigned>(header.srcModuleId),
                              static_cast<unsigned>(header.dstModuleId));
    } else if (header.msgType == DS_QUALITY_MODE_RESPONSE) {
        response = true;
        if (header.msgLen != OrvaneBytesCopiedOf(DS_QUALITY_MODE_RESPONSE)) {
            outOfRange = Describe("a response of msgLen %d", header.msgLen);
        } else {
            std::memcpy(post, msg, sizeof(DsQualityModeResponse));
            outOfRange = CheckResponse(post);
        }
    } else {
        std::memcpy(post, msg, static_cast<size_t>(header.msgLen));
        torn = CheckCommand(post, header.msgLen, sequence);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_tally.posts;
    if (!outOfRange.empty()) {
        ++m_tally.outOfRange;
        if (m_tally.firstOutOfRange.empty()) {
            m_tally.firstOutOfRange = outOfRange;
        }
    } else if (!torn.empty()) {
        ++m_tally.torn;
        if (m_tornPosts.size() < kKeptTornPosts) {
            m_tornPosts.push_back({sequence, torn});
        } else if (m_tally.firstTorn.empty()) {
            m_tally.firstTorn = torn;
        }
    } else if (response) {
        ++m_tally.responses;
    } else if (m_postsOf[static_cast<size_t>(sequence)]++ == 0) {
        ++m_tally.delivered;
    } else {
        ++m_tally.repeated;
    }
}

std::string ChurnSink::CheckCommand(const uint8_t* post, int32_t length, int64_t& sequence) const {
    MsgHeader header{};
    std::memcpy(&header, post, sizeof header);
    if (header.msgLen != length) {
        return Describe("msgLen %d when the post was taken, %d in the copy", length, header.msgLen);
    }
    if (length < kChurnHeadLength) {
        return Describe("type 0x%x, msgLen %d: too short for a sequence number",
                        static_cast<unsigned>(header.msgType), length);
    }
    int64_t number = 0;
    std::memcpy(&number, post + sizeof header, sizeof number);
    if (number < 0 || number >= static_cast<int64_t>(m_postsOf.size())) {
        return Describe("sequence number %" PRId64 " (type 0x%x, msgLen %d)", number,
                        static_cast<unsigned>(header.msgType), length);
    }
    sequence = number;
    uint8_t expected[kChurnMaxLength];
    const int32_t expectedLength = BuildChurnCommand(sequence, expected);
    StampPostedHeader(expected);
    CopyLibraryNumber(post, expected);
    if (expectedLength != length) {
        return Describe("command %" PRId64 " posted with msgLen %d, sent with %d", sequence, length,
                        expectedLength);
    }
    if (std::memcmp(post, expected, static_cast<size_t>(length)) == 0) {
        return std::string();
    }
    for (int32_t i = 0;; ++i) {
        if (post[i] != expected[i]) {
            return Describe("command %" PRId64 " (msgLen %d): byte %d is 0x%02x, sent 0x%02x",
                            sequence, length, i, post[i], expected[i]);
        }
    }
}

}  // namespace stress
