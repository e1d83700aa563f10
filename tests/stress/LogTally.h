// A log sink for the stress: the module logs a line per command and per control message, far
// too many to print, so failure records are counted and the first one is kept for the report.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Sinks.h"

namespace stress {

class LogTally {
public:
    // Routes every log record here, until Uninstall or the tally's end.
    void Install() { m_logSink.Set(&LogTally::OnRecord, this); }
    void Uninstall() { m_logSink.Clear(); }

    int64_t Failures() const { return m_failures.load(); }
    std::string FirstFailure();

private:
    static void OnRecord(void* user, const char* file, int32_t line, const char* func,
                         const char* tag, int32_t level, const char* text);

    std::atomic<int64_t> m_failures{0};
    std::mutex m_mutex;  // guards m_firstFailure; records come from several threads
    std::string m_firstFailure;
    orvane_hostlib::ScopedLogSink m_logSink;  // last: cleared before the members above end
};

}  // namespace stress
