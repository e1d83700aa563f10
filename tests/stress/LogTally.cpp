// Counting log records by level; a level-1 record is a failure somewhere in the module or the
// stand-ins.
#include "LogTally.h"

#include "VLoggerStandIn.h"

namespace stress {

std::string LogTally::FirstFailure() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstFailure;
}

void LogTally::OnRecord(void* user, const char* file, int32_t line, const char* func,
                        const char* tag, int32_t level, const char* text) {
    (void)file;
    (void)line;
    (void)tag;
    if (level > LOG_LEVEL_ERROR) {
        return;  // progress lines: one per command and per control message
    }
    auto* self = static_cast<LogTally*>(user);
    self->m_failures.fetch_add(1);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    if (self->m_firstFailure.empty()) {
        self->m_firstFailure = std::string(func != nullptr ? func : "?") + ": " +
                               (text != nullptr ? text : "");
    }
}

}  // namespace stress
