// The host's end of the churn phase: a VWriteMsg sink that checks every byte of every post. A
// command post must be exactly one churn command the peer wrote, stamped; a host thread's
// DS_QUALITY_MODE_RESPONSE passed on must be that message, stamped. Anything else is torn or
// out of range. How often each command was posted gives the protocol's losses and repeats, and
// a torn post that the peer found so in the buffer at its hand-back is the protocol's too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Sinks.h"
#include "StressWire.h"

struct ModuleContext;
struct MsgHeader;

namespace stress {

struct ChurnPostTally {
    int64_t posts = 0;
    int64_t delivered = 0;     // commands posted at least once
    int64_t repeated = 0;      // posts of a command after its first
    int64_t lost = 0;          // commands the peer finished with that were never posted
    int64_t responses = 0;     // host threads' DS_QUALITY_MODE_RESPONSE passed on
    int64_t torn = 0;          // in range, yet not exactly one command's bytes, nor what the
                               // buffer held at its hand-back
    int64_t tornInBuffer = 0;  // torn, of a command that the peer found torn in the buffer at
                               // its hand-back: its write overlapped by a copy (the protocol's)
    int64_t outOfRange = 0;    // msgLen outside 24..10240, a wrong stamp, context or flags, or a
                               // type that neither the peer nor a host thread sent
    std::string firstTorn;
    std::string firstOutOfRange;

    bool Clean() const { return torn == 0 && outOfRange == 0; }
};

class ChurnSink {
public:
    explicit ChurnSink(ModuleContext* ctx) : m_ctx(ctx) {}

    // Routes VWriteMsg here for a phase of commands numbered 0 to commands - 1, until Uninstall
    // or the sink's end.
    void Install(int64_t commands);
    void Uninstall() { m_postSink.Clear(); }
    // The tally, once nothing posts any more; the peer finished commands 0 to finished - 1 and
    // reported these commands torn in the buffer.
    ChurnPostTally Close(int64_t finished, const std::vector<int64_t>& tornInBuffer);
    // Every post so far, for the watchdog.
    int64_t Posts() const { return m_posts.load(std::memory_order_relaxed); }

    ChurnSink(const ChurnSink&) = delete;
    ChurnSink& operator=(const ChurnSink&) = delete;

private:
    friend class orvane_hostlib::ScopedPostSink;
    void Record(const ModuleContext* ctx, const MsgHeader* msg, int32_t flags);
    // The post's problem, or empty when it is a stamped churn command. sequence is the number it
    // carries when that is one the phase sends, else -1.
    std::string CheckCommand(const uint8_t* post, int32_t length, int64_t& sequence) const;

    struct TornPost {
        int64_t sequence;  // -1 when the post holds none that the phase sent
        std::string problem;
    };

    ModuleContext* const m_ctx;
    std::atomic<int64_t> m_posts{0};
    std::mutex m_mutex;                 // the worker posts commands, host threads post responses
    std::vector<uint32_t> m_postsOf;    // per command number
    std::vector<TornPost> m_tornPosts;  // the first kKeptTornPosts; later ones count as torn
    ChurnPostTally m_tally;
    orvane_hostlib::ScopedPostSink m_postSink;  // last: cleared before the members above end
};

}  // namespace stress
