// The platform's ini reader, as the module calls it. What only the stand-in offers is in
// VIniStandIn.h.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

#if defined(VINI_BUILDING)
#define VINI_API VPLATFORM_EXPORT
#else
#define VINI_API VPLATFORM_IMPORT
#endif

extern "C" {
// The integer value of key in [section] of the file at path, or defaultValue when the file,
// section or key is missing or the value is not a decimal integer. Names ignore case.
VINI_API int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue,
                           const char* path);
}
