// What only the module-messaging stand-in offers hosts and tests: the sink that receives every
// post, in place of the platform's other modules.
#pragma once

#include <cstdint>

#include "VModule.h"

extern "C" {
// Called on the poster's thread with VWriteMsg's arguments; its result is VWriteMsg's.
typedef int32_t (*VWriteMsgSink)(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags);
// With no sink installed VWriteMsg returns -10000 (not posted).
VMODULE_API void VModuleSetSink(VWriteMsgSink sink, void* user);
}
