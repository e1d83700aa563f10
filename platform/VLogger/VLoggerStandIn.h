// What only the logger stand-in offers hosts and tests, beside the platform's logger: a sink
// that receives every record, and the environment variables of its default output.
#pragma once

#include <cstdint>

#include "VLogger.h"

// The default sink writes one line per record, "YYYY-MM-DD HH:MM:SS.mmm <level> <thread>
// <func><tag><text> (<file>:<line>)", whole, to stderr or to the file named by VLOG_FILE.
// VLOG_LEVEL=N drops records above level N before any formatting. Both are read once, at the
// first record.
#define VLOG_FILE_ENV "VLOG_FILE"
#define VLOG_LEVEL_ENV "VLOG_LEVEL"

extern "C" {
// text is the formatted message. The sink may be called from several threads at once.
typedef void (*VLogSink)(void* user, const char* file, int32_t line, const char* func,
                         const char* tag, int32_t level, const char* text);
// Routes every record to sink; VLoggerSetSink(NULL, NULL) restores the default sink.
VLOGGER_API void VLoggerSetSink(VLogSink sink, void* user);
}
