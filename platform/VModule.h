// The platform's module-messaging library: posting a message to another module, and the
// stand-in's host-facing sink that receives every post.
#pragma once

#include <cstdint>

#include "VPlatformApi.h"

struct ModuleContext;
struct MsgHeader;

extern "C" {
// Posts msg to the module named by its dstModuleId. 0 when posted; the platform is done with
// msg's memory when it returns. flags is 0 in every call of the module.
VPLATFORM_API int32_t VWriteMsg(ModuleContext* ctx, MsgHeader* msg, int32_t flags);

// Called on the poster's thread with VWriteMsg's arguments; its result is VWriteMsg's.
typedef int32_t (*VWriteMsgSink)(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags);
// With no sink installed VWriteMsg returns -10000 (not posted).
VPLATFORM_API void VModuleSetSink(VWriteMsgSink sink, void* user);
}
