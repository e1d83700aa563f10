// The platform's ini reader.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

extern "C" {
// The integer value of key in [section] of the file at path, or defaultValue when the file,
// section or key is missing or the value is not a decimal integer. Names ignore case.
VPLATFORM_API int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue,
                                const char* path);
}
