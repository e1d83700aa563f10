// The module's face toward the host: the two exported entry points and the message callback
// that dispatches every platform message by its type.
#include "VOrvaneServerPlugin.h"

#include "KvtApiServer.h"
#include "KvtLog.h"

namespace {

// Every type the module does not claim goes to the host's UI layer, read afresh each time.
int32_t PassToUi(ModuleContext* ctx, MsgHeader* msg) {
    // ctx needs no check here, since MessageArrival has already refused a null one. A missing
    // bridge and a bridge without a callback both end in the same error below.
    const UiBridge* bridge = ctx->uiBridge;
    const MsgCallback callback = bridge != nullptr ? bridge->callbackVOrvane2Qt : nullptr;
    if (callback == nullptr) {
        KVT_LOG("MessageArrival", LOG_LEVEL_ERROR, "callbackVOrvane2Qt is nullptr!");
        return V_FAIL;
    }
    return callback(ctx, msg);
}

int32_t MessageArrival(ModuleContext* ctx, MsgHeader* msg) {
    if (ctx == nullptr || msg == nullptr) {
        KVT_LOG("MessageArrival", LOG_LEVEL_ERROR, "Invalid ctx=%p/msg=%p", static_cast<void*>(ctx),
                static_cast<void*>(msg));
        return V_FAIL;
    }
    const OrvaneMessageType* row = OrvaneMessageTypeOf(msg->msgType);
    // A type without a table row is handled like ORVANE_PASS_TO_UI, so the cases that read
    // row->name are reached only with a row.
    switch (row != nullptr ? row->fromPlatform : ORVANE_PASS_TO_UI) {
    case ORVANE_START:
        KVT_LOG("MessageArrival", LOG_LEVEL_INFO, "VOrvaneServer Receive Message: %s", row->name);
        // Init also answers V_OK when the worker already runs, so a repeated start succeeds and
        // the server keeps the context of the first one.
        if (KvtApiServer::Instance().Init(ctx) != V_OK) {
            KVT_LOG("MessageArrival", LOG_LEVEL_ERROR, "failed to start KvtApiServer thread");
            return V_FAIL;
        }
        return V_OK;
    case ORVANE_STOP:
        KVT_LOG("MessageArrival", LOG_LEVEL_INFO, "VOrvaneServer Receive Message: %s", row->name);
        // When this arrives on the worker thread, UnInit returns without joining it, and the loop
        // ends once the current pass is over.
        KvtApiServer::Instance().UnInit();
        return V_OK;
    case ORVANE_LOG_ONLY:
        KVT_LOG("MessageArrival", LOG_LEVEL_INFO, "VOrvaneServer Receive Message: %s", row->name);
        return V_OK;
    case ORVANE_PASS_TO_UI: return PassToUi(ctx, msg);
    default:  // the server-bound types, copied to the RPC side
        // ctx is not handed on: the server works with the one Init recorded.
        return KvtApiServer::Instance().MessageArrival(msg);
    }
}

}  // namespace

extern "C" VORVANE_EXPORT int32_t VOrvaneServerModuleLoad(ModuleContext* ctx) {
    KVT_LOG("VOrvaneServerModuleLoad", LOG_LEVEL_INFO, "VOrvaneServer Module Load begin");
    if (ctx == nullptr) {
        KVT_LOG("VOrvaneServerModuleLoad", LOG_LEVEL_ERROR, "ctx nullptr");
        return V_FAIL;
    }
    // Loading only installs the callback; the shared buffer, the semaphores and the worker wait
    // for an ORVANE_START message.
    ctx->msgCallback = &MessageArrival;
    KVT_LOG("VOrvaneServerModuleLoad", LOG_LEVEL_INFO,
            "VOrvaneServer Module Load Success, ctx = %p", static_cast<void*>(ctx));
    return V_OK;
}

// Stops nothing itself: a running worker is ended by a stop message or by the destructor of the
// static server.
extern "C" VORVANE_EXPORT int32_t VOrvaneServerModuleUnload(ModuleContext* ctx) {
    KVT_LOG("VOrvaneServerModuleUnload", LOG_LEVEL_INFO, "VOrvaneServer Module UnLoad begin");
    if (ctx == nullptr) {
        KVT_LOG("VOrvaneServerModuleUnload", LOG_LEVEL_ERROR, "ctx nullptr");
        return V_FAIL;
    }
    KVT_LOG("VOrvaneServerModuleUnload", LOG_LEVEL_INFO,
            "VOrvaneServer Module Unload Success, ctx = %p", static_cast<void*>(ctx));
    return V_OK;
}
