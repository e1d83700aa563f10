// How the stand-ins report their own failures: one line through the platform logger, at the
// failure level, tagged " [VPlatform] ", naming the operation.
#pragma once

#include "VLogger.h"

#define VPLATFORM_LOG_ERROR(func, ...)                                                         \
    VLogger::GetInstance().Log(__FILE__, __LINE__, func, " [VPlatform] ", "", LOG_LEVEL_ERROR, \
                               __VA_ARGS__)
