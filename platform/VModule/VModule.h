// The platform's module-messaging library, as the module calls it. What only the stand-in
// offers is in VModuleStandIn.h.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

#if defined(VMODULE_BUILDING)
#define VMODULE_API VPLATFORM_EXPORT
#else
#define VMODULE_API VPLATFORM_IMPORT
#endif

struct ModuleContext;
struct MsgHeader;

extern "C" {
// Posts msg to the module named by its dstModuleId. 0 when posted; the platform is done with
// msg's memory when it returns. flags is 0 in every call of the module.
VMODULE_API int32_t VWriteMsg(ModuleContext* ctx, MsgHeader* msg, int32_t flags);
}
