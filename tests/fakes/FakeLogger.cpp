// The logging library in memory: every record is kept for the test to search, handed to a sink
// when one is set, and echoed to stderr when FAKE_LOG_STDERR=1 (to see lines of a child process
// in a death or exit test).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "FakeState.h"
#include "VLoggerStandIn.h"

namespace {

bool EchoToStderr() {
    static const bool echo = [] {
        const char* value = std::getenv("FAKE_LOG_STDERR");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return echo;
}

void Echo(const fake::LogRecord& record) {
    std::ostringstream line;
    line << record.level << ' ' << record.func << record.tag << record.text << " (" << record.file
         << ':' << record.line << ")\n";
    // One write per line, so lines of two threads do not interleave.
    std::fputs(line.str().c_str(), stderr);
}

}  // namespace

VLogger& VLogger::GetInstance() {
    // Trivially destructible, so it serves static destructors too.
    static VLogger logger;
    return logger;
}

void VLogger::Log(const char* file, int32_t line, const char* func, const char* tag,
                  const char* extra, LogLevel level, const char* fmt, ...) {
    using fake::detail::Text;
    fake::LogRecord record;
    record.file = Text(file);
    record.line = line;
    record.func = Text(func);
    record.tag = Text(tag);
    record.extra = Text(extra);
    record.level = level;
    // Formatted right here, where the compiler knows fmt for a printf format.
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        va_list sizing;
        va_copy(sizing, args);
        const int length = std::vsnprintf(nullptr, 0, fmt, sizing);
        va_end(sizing);
        if (length > 0) {
            record.text.resize(static_cast<size_t>(length) + 1);
            std::vsnprintf(&record.text[0], record.text.size(), fmt, args);
            record.text.resize(static_cast<size_t>(length));
        }
        va_end(args);
    }
    record.thread = std::this_thread::get_id();

    if (EchoToStderr()) {
        Echo(record);
    }
    VLogSink sink = nullptr;
    void* user = nullptr;
    {
        fake::detail::WriteLock state;
        state.contents().records.logs.push_back(record);
        sink = state.contents().logSink;
        user = state.contents().logSinkUser;
    }
    // Outside the lock: a sink may be slow, or log itself.
    if (sink != nullptr) {
        sink(user, file, line, func, tag, level, record.text.c_str());
    }
}

void VLoggerSetSink(VLogSink sink, void* user) {
    fake::detail::WriteLock state;
    state.contents().logSink = sink;
    state.contents().logSinkUser = user;
}

namespace fake {

using detail::ReadLock;

std::vector<LogRecord> LogRecords() { return ReadLock().contents().records.logs; }

std::vector<std::string> LogTexts() {
    ReadLock state;
    std::vector<std::string> texts;
    texts.reserve(state.contents().records.logs.size());
    for (const LogRecord& record : state.contents().records.logs) {
        texts.push_back(record.text);
    }
    return texts;
}

std::optional<LogRecord> FindLog(const std::string& part) {
    ReadLock state;
    for (const LogRecord& record : state.contents().records.logs) {
        if (record.text.find(part) != std::string::npos) {
            return record;
        }
    }
    return std::nullopt;
}

int CountLog(const std::string& part) {
    ReadLock state;
    int count = 0;
    for (const LogRecord& record : state.contents().records.logs) {
        count += record.text.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

bool WaitForLog(const std::string& part, int timeoutMs) {
    return WaitUntil([&part] { return FindLog(part).has_value(); }, timeoutMs);
}

void ClearLog() {
    detail::WriteLock state;
    state.contents().records.logs.clear();
}

}  // namespace fake
