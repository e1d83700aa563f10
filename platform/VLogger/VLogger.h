// The platform's logging library, as the module calls it. The logger is never destroyed: it
// serves until the process ends. What only the stand-in offers is in VLoggerStandIn.h.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

#if defined(VLOGGER_BUILDING)
#define VLOGGER_API VPLATFORM_EXPORT
#else
#define VLOGGER_API VPLATFORM_IMPORT
#endif

enum LogLevel : int32_t {
    LOG_LEVEL_ERROR = 1,  // failures
    LOG_LEVEL_INFO = 3,   // progress
};

class VLOGGER_API VLogger {
public:
    static VLogger& GetInstance();

    // file, line and func name the call site; tag is " [VOrvaneServer] " for the module; extra is
    // "". fmt is printf-style. Safe from any thread, also from static destructors.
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
