// The module's face toward the host: the two exported entry points and the message callback
// that dispatches every platform message by its type.
#include "VOrvaneServerPlugin.h"

#include "KvtApiServer.h"
#include "KvtLog.h"

namespace {

bool IsServerBound(int32_t type) {
    switch (type) {
    case DS_QUALITY_MODE_RESPONSE:
    case VMSG_UI_OUT_CONFIG_SET:
    case VMSG_KVT_STOP:
    case VMSG_KVT_NOTIFY:
    case VMSG_KVT_CONFIG:
    case VMSG_KVT_DATA:
        return true;
    default:
        return false;
    }
}

// Every type the module does not claim goes to the host's UI layer, read afresh each time.
int32_t PassToUi(ModuleContext* ctx, MsgHeader* msg) {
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
    const int32_t type = msg->msgType;
    switch (type) {
    case VMSG_PLATFORM_CONNECT:
        KVT_LOG("MessageArrival", LOG_LEVEL_INFO,
                "VOrvaneServer Receive Message: VMSG_PLATFORM_CONNECT");
        if (KvtApiServer::Instance().Init(ctx) != V_OK) {
            KVT_LOG("MessageArrival", LOG_LEVEL_ERROR, "failed to start KvtApiServer thread");
            return V_FAIL;
        }
        return V_OK;
    case VMSG_PLATFORM_DISCONNECT:
        KVT_LOG("MessageArrival", LOG_LEVEL_INFO,
                "VOrvaneServer Receive Message: VMSG_PLATFORM_DISCONNECT");
        KvtApiServer::Instance().UnInit();
        return V_OK;
    case VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT:
        KVT_LOG("MessageArrival", LOG_LEVEL_INFO,
                "VOrvaneServer Receive Message: VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT");
        return V_OK;
    default:
        if (IsServerBound(type)) {
            return KvtApiServer::Instance().MessageArrival(msg);
        }
        return PassToUi(ctx, msg);
    }
}

}  // namespace

extern "C" VORVANE_EXPORT int32_t VOrvaneServerModuleLoad(ModuleContext* ctx) {
    KVT_LOG("VOrvaneServerModuleLoad", LOG_LEVEL_INFO, "VOrvaneServer Module Load begin");
    if (ctx == nullptr) {
        KVT_LOG("VOrvaneServerModuleLoad", LOG_LEVEL_ERROR, "ctx nullptr");
        return V_FAIL;
    }
    ctx->msgCallback = &MessageArrival;
    KVT_LOG("VOrvaneServerModuleLoad", LOG_LEVEL_INFO, "VOrvaneServer Module Load Success, ctx = %p",
            static_cast<void*>(ctx));
    return V_OK;
}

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
