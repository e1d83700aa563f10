// Every log line of the module goes through the platform logger with the call site, the
// function's name written out (compiler macros differ between compilers) and the module's tag.
#pragma once

#include "VLogger.h"

#define KVT_LOG_TAG " [VOrvaneServer] "

// KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "format", args...)
#define KVT_LOG(func, level, ...) \
    VLogger::GetInstance().Log(__FILE__, __LINE__, func, KVT_LOG_TAG, "", level, __VA_ARGS__)
