// Test helper: routes the platform logger to memory for one scope, so a test can look at the
// records a call wrote; the default sink is back when the scope ends.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VLoggerStandIn.h"

struct LogRecord {
    std::string file;
    int32_t line;
    std::string func;
    std::string tag;
    int32_t level;
    std::string text;
};

class LogCapture {
public:
    LogCapture() { VLoggerSetSink(&LogCapture::Receive, this); }
    ~LogCapture() { VLoggerSetSink(nullptr, nullptr); }

    std::vector<LogRecord> Records() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    // True when some record's text contains every one of parts.
    bool AnyTextContains(const std::vector<std::string>& parts) const {
        for (const LogRecord& record : Records()) {
            bool all = true;
            for (const std::string& part : parts) {
                all = all && record.text.find(part) != std::string::npos;
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    static void Receive(void* user, const char* file, int32_t line, const char* func,
                        const char* tag, int32_t level, const char* text) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_records.push_back(LogRecord{file, line, func, tag, level, text});
    }

    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};
