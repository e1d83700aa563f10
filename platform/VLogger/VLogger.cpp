// The logger stand-in: formats each record once, then hands it to the installed sink, or to the
// default sink, which puts the whole line together and writes it under the output's lock to
// stderr or to the file named by VLOG_FILE: the same path on every system, with no thread or
// exit handler of its own. Its state is created on first use and never destroyed, so static
// destructors can still log.
#include "VLogger.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "LogLine.h"
#include "LogOutput.h"
#include "SinkSlot.h"
#include "VLoggerStandIn.h"

namespace {

// Longest message text kept; longer ones are cut. Lines stay on the stack, no heap on the path.
constexpr size_t kMaxTextSize = 4096;
// Longest line, its '\n' included: room for the timestamp, level, thread, function, tag, file
// and line around the text. Longer lines are cut.
constexpr size_t kMaxLineSize = kMaxTextSize + 1023;

struct LoggerState {
    int32_t maxLevel;  // records of a higher level are dropped before any formatting
    vplatform::LogOutputHandle output;
    vplatform::SinkSlot<VLogSink> sink;
};

// VLOG_LEVEL=N keeps the records of level N and below; without it (or with junk) all are kept.
int32_t MaxLevelFromEnvironment() {
    const char* text = std::getenv(VLOG_LEVEL_ENV);
    if (text == nullptr || *text == '\0') {
        return INT32_MAX;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

LoggerState* MakeState() {
    const vplatform::LogOutputHandle output = vplatform::OpenLogOutput(std::getenv(VLOG_FILE_ENV));
    return new LoggerState{MaxLevelFromEnvironment(), output, {}};
}

// The environment is read once, here: reading it for every record would cost the hot path.
LoggerState& State() {
    static LoggerState* state = MakeState();
    return *state;
}

// The default sink: the whole record as one line, handed to the output in one piece. The line
// is put together by copies: "<timestamp> <level> <thread> <func><tag><text> (<file>:<line>)".
void WriteDefaultLine(const LoggerState& state, const char* file, int32_t line, const char* func,
                      const char* tag, int32_t level, const char* text) {
    char buffer[kMaxLineSize];
    vplatform::LogLineBuilder out(buffer, sizeof buffer);
    char timestamp[vplatform::kTimestampLength];
    vplatform::FormatTimestamp(timestamp);
    out.Append(timestamp, sizeof timestamp);
    out.Append(' ');
    out.AppendSigned(level);
    out.Append(' ');
    out.AppendUnsigned(vplatform::CurrentThreadNumber());
    out.Append(' ');
    out.Append(func);
    out.Append(tag);
    out.Append(text);
    out.Append(" (", 2);
    out.Append(file);
    out.Append(':');
    out.AppendSigned(line);
    out.Append(')');
    const size_t length = out.Finish();
    vplatform::WriteLogOutput(state.output, buffer, length);
}

}  // namespace

VLogger& VLogger::GetInstance() {
    static VLogger* instance = new VLogger();
    return *instance;
}

void VLogger::Log(const char* file, int32_t line, const char* func, const char* tag,
                  const char* extra, LogLevel level, const char* fmt, ...) {
    (void)extra;  // the module always passes "", and no sink wants it
    LoggerState& state = State();
    if (level > state.maxLevel) {
        return;
    }
    char text[kMaxTextSize];
    text[0] = '\0';
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
    }
    if (const auto* binding = state.sink.Current()) {
        binding->fn(binding->user, file, line, func, tag, level, text);
    } else {
        WriteDefaultLine(state, file, line, func, tag, level, text);
    }
}

extern "C" void VLoggerSetSink(VLogSink sink, void* user) { State().sink.Set(sink, user); }
