// The host's end of the stress: a VWriteMsg sink that checks every command the module posts
// against the numbering the peer sends, so a lost, repeated, reordered or damaged command shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Sinks.h"

struct ModuleContext;
struct MsgHeader;

namespace stress {

struct SinkTally {
    int64_t delivered = 0;   // posted for the first time, in order
    int64_t duplicated = 0;  // the command just posted, posted again
    int64_t missing = 0;     // numbers that were skipped, never posted
    int64_t reordered = 0;   // a number older than the one just posted
    int64_t malformed = 0;   // not a stamped command of ours, or a wrong context or flags
    std::string firstProblem;

    bool Clean() const { return duplicated + missing + reordered + malformed == 0; }
};

class CommandSink {
public:
    explicit CommandSink(ModuleContext* ctx) : m_ctx(ctx) {}

    // Routes VWriteMsg here, until Uninstall or the sink's end.
    void Install() { m_postSink.SetRecorder(this); }
    void Uninstall() { m_postSink.Clear(); }

    // What was posted since the last call. Numbers below nextSequence that never came count as
    // missing; from now on nextSequence is expected.
    SinkTally CloseBatch(int64_t nextSequence);
    // Every post so far, for the host's watchdog.
    int64_t Posts() const { return m_posts.load(std::memory_order_relaxed); }

    CommandSink(const CommandSink&) = delete;
    CommandSink& operator=(const CommandSink&) = delete;

private:
    friend class orvane_hostlib::ScopedPostSink;
    void Record(const ModuleContext* ctx, const MsgHeader* msg, int32_t flags);
    void Note(const std::string& problem);

    ModuleContext* const m_ctx;
    std::atomic<int64_t> m_posts{0};
    std::mutex m_mutex;  // the module posts on its worker; the host reads the tally on its own
    int64_t m_expected = 0;
    SinkTally m_tally;
    orvane_hostlib::ScopedPostSink m_postSink;  // last: cleared before the members above end
};

}  // namespace stress
