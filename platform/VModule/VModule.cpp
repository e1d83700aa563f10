// The module-messaging stand-in: VWriteMsg hands every post to the sink that the host installed,
// on the poster's own thread, and returns the sink's result.
#include "VModule.h"

#include "OrvaneProtocol.h"
#include "SinkSlot.h"
#include "VModuleStandIn.h"

namespace {

// Never destroyed: modules may post from static destructors.
vplatform::SinkSlot<VWriteMsgSink>& Sink() {
    static auto* sink = new vplatform::SinkSlot<VWriteMsgSink>();
    return *sink;
}

}  // namespace

extern "C" int32_t VWriteMsg(ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    if (const auto* binding = Sink().Current()) {
        return binding->fn(binding->user, ctx, msg, flags);
    }
    return V_FAIL;  // nobody to deliver to: not posted
}

extern "C" void VModuleSetSink(VWriteMsgSink sink, void* user) { Sink().Set(sink, user); }
