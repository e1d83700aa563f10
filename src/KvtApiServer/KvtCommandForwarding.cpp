// Commands from the RPC side to the platform: the worker stamps the command where it lies in
// the shared buffer, posts it to its module, and hands the buffer back for client commands.
#include "KvtApiServer.h"
#include "KvtLog.h"
#include "VModule.h"

namespace {

enum class Route { None, OrvaneClient, DisplayService };

Route RouteOf(int32_t type) {
    if (type == DS_QUALITY_MODE_REQUEST) {
        return Route::DisplayService;
    }
    if ((type >= KVT_CMD_CLIENT_FIRST && type <= KVT_CMD_CLIENT_LAST) ||
        type == VMSG_UI_OUT_CONFIG_SET ||
        (type >= KVT_CMD_SESSION_FIRST && type <= KVT_CMD_SESSION_LAST) ||
        type == KVT_CMD_CLIENT_3084) {
        return Route::OrvaneClient;
    }
    return Route::None;
}

// A posted command must lie whole inside the buffer: the platform reads msgLen bytes of it.
bool ValidCommandLength(int32_t len) {
    return len >= static_cast<int32_t>(sizeof(MsgHeader)) &&
           len <= static_cast<int32_t>(KVT_SHARE_MEMORY_SIZE);
}

}  // namespace

int32_t KvtApiServer::HandleCmd() {
    if (m_buf == nullptr) {
        return V_FAIL;
    }
    auto* cmd = reinterpret_cast<MsgHeader*>(m_buf);
    // The RPC side may write while we read: each field is read once.
    const int32_t type = cmd->msgType;
    if (type == 0) {
        return V_FAIL;
    }
    KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "KvtApiServer::HandleCmd() type: 0x%x",
            static_cast<unsigned>(type));
    const Route route = RouteOf(type);
    if (route == Route::None) {
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "Unknow message type: %d", type);
        return V_FAIL;
    }
    const int32_t len = cmd->msgLen;
    const bool valid = ValidCommandLength(len);
    if (!valid) {
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_ERROR, "Invalid command length: %d", len);
    }
    if (route == Route::DisplayService) {
        if (!valid) {
            return V_FAIL;
        }
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "Recv DS_QUALITY_MODE_REQUEST");
        return SendMsg2DsModule(cmd);
    }
    int32_t result = V_FAIL;
    if (valid) {
        result = SendMsg2OrvaneClient(cmd, false);
        if (result != V_OK) {
            KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "Transfer message to client failed!");
        }
    }
    // The hand-back tells the RPC side the buffer is free again, whether or not it was posted.
    if (m_fromPluginSemaphore && m_fromPluginSemaphore->Release() != 0) {
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_ERROR, "m_fromPluginSemaphore Release failed.");
    }
    return result;
}

int32_t KvtApiServer::SendMsg2OrvaneClient(MsgHeader* msg, bool skip_post) {
    if (m_ctx == nullptr || msg == nullptr) {
        return V_FAIL;
    }
    msg->srcModuleId = MODULE_ORVANE_SERVER;
    msg->dstModuleId = MODULE_ORVANE_CLIENT;
    if (skip_post) {
        return V_OK;
    }
    if (VWriteMsg(m_ctx, msg, 0) != 0) {
        KVT_LOG("KvtApiServer::SendMsg2OrvaneClient", LOG_LEVEL_INFO, "VWriteMsg error");
        return V_FAIL;
    }
    return V_OK;
}

int32_t KvtApiServer::SendMsg2DsModule(MsgHeader* msg) {
    if (msg == nullptr || m_ctx == nullptr) {
        return V_FAIL;
    }
    msg->srcModuleId = MODULE_ORVANE_SERVER;
    msg->dstModuleId = MODULE_DS;
    return VWriteMsg(m_ctx, msg, 0) == 0 ? V_OK : V_FAIL;
}
