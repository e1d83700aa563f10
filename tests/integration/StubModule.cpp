// Libraries that fall short of the module in one way each, for the host library's load checks:
// STUB_EXPORTS_LOAD and STUB_EXPORTS_UNLOAD say which entry points the library exports,
// STUB_LOAD_RESULT what its load returns, STUB_REGISTERS whether that load registers a callback.
#include "OrvaneProtocol.h"
#include "VOrvaneServerPlugin.h"

#if STUB_EXPORTS_LOAD
namespace {

int32_t IgnoreMessage(ModuleContext*, MsgHeader*) { return V_OK; }

}  // namespace

int32_t VOrvaneServerModuleLoad(ModuleContext* ctx) {
    if (STUB_REGISTERS) {
        ctx->msgCallback = &IgnoreMessage;
    }
    return STUB_LOAD_RESULT;
}
#endif

#if STUB_EXPORTS_UNLOAD
int32_t VOrvaneServerModuleUnload(ModuleContext*) { return V_OK; }
#endif
