// The platform's logging library as the module calls it, and the host-facing sink hook of the
// stand-in. The logger is never destroyed: it serves until the process ends.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

enum LogLevel : int32_t {
    LOG_LEVEL_ERROR = 1,  // failures
    LOG_LEVEL_INFO = 3,   // progress
};

class VPLATFORM_API VLogger {
public:
    static VLogger& GetInstance();

    // file, line and func name the call site; tag is " [VOrvaneServer] " for the module; extra is "".
    // fmt is printf-style. Safe from any thread, also from static destructors.
    void Log(const char* file, int32_t line, const char* func, const char* tag, const char* extra,
             LogLevel level, const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 8, 9)))
#endif
        ;

    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

private:
    VLogger() = default;
};

extern "C" {
// text is the formatted message. The sink may be called from several threads at once.
typedef void (*VLogSink)(void* user, const char* file, int32_t line, const char* func,
                         const char* tag, int32_t level, const char* text);
// Routes every record to sink; VLoggerSetSink(NULL, NULL) restores the default sink.
VPLATFORM_API void VLoggerSetSink(VLogSink sink, void* user);
}
