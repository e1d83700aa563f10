// Commands from the RPC side to the platform: the worker takes the command out of the shared
// buffer, stamps it there as well, posts its own copy to the command's module, and hands the
// buffer back for client commands.
#include <cstring>

#include "KvtApiServer.h"
#include "KvtLog.h"
#include "VModule.h"

namespace {

using Route = OrvaneRpcHandling;

int32_t DestinationOf(Route route) {
    return route == ORVANE_POST_TO_DS ? MODULE_DS : MODULE_ORVANE_CLIENT;
}

// A posted command must lie whole inside the buffer: the platform reads msgLen bytes of it.
bool ValidCommandLength(int32_t len) {
    return len >= static_cast<int32_t>(sizeof(MsgHeader)) &&
           len <= static_cast<int32_t>(KVT_SHARE_MEMORY_SIZE);
}

// What the worker read of a command, each field once.
struct TakenCommand {
    int32_t type = 0;
    int32_t len = 0;
    Route route = ORVANE_REFUSED;
    bool valid = false;  // routed, and of a length that can be posted
};

// Reads type and length once, and copies a command that can be posted into copy, with the
// values it checked written over whatever the RPC side may have changed meanwhile. With a
// context to post to, the command is stamped where it lies too: the RPC side finds it so after
// the hand-back. The caller keeps host copies away from the buffer meanwhile.
TakenCommand TakeCommand(uint8_t* shared, uint8_t* copy, bool stampInPlace) {
    TakenCommand taken;
    auto* cmd = reinterpret_cast<MsgHeader*>(shared);
    taken.type = cmd->msgType;
    taken.route = OrvaneRpcHandlingOf(taken.type);
    if (taken.route == ORVANE_REFUSED) {
        return taken;
    }
    taken.len = cmd->msgLen;
    taken.valid = ValidCommandLength(taken.len);
    if (!taken.valid) {
        return taken;
    }
    std::memcpy(copy, shared, static_cast<size_t>(taken.len));
    auto* own = reinterpret_cast<MsgHeader*>(copy);
    own->msgType = taken.type;
    own->msgLen = taken.len;
    if (stampInPlace) {
        cmd->srcModuleId = MODULE_ORVANE_SERVER;
        cmd->dstModuleId = DestinationOf(taken.route);
    }
    return taken;
}

}  // namespace

int32_t KvtApiServer::HandleCmd() {
    TakenCommand taken;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_buf == nullptr) {
            return V_FAIL;
        }
        taken = TakeCommand(m_buf, m_command, m_ctx != nullptr);
    }
    // Unlocked from here on: the platform may deliver into the module from inside VWriteMsg.
    if (taken.type == 0) {
        return V_FAIL;
    }
    KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "KvtApiServer::HandleCmd() type: 0x%x",
            static_cast<unsigned>(taken.type));
    if (taken.route == ORVANE_REFUSED) {
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "Unknow message type: %d", taken.type);
        return V_FAIL;
    }
    if (!taken.valid) {
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_ERROR, "Invalid command length: %d",
                taken.len);
    }
    auto* command = reinterpret_cast<MsgHeader*>(m_command);
    if (taken.route == ORVANE_POST_TO_DS) {
        if (!taken.valid) {
            return V_FAIL;
        }
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO, "Recv DS_QUALITY_MODE_REQUEST");
        return SendMsg2DsModule(command);
    }
    int32_t result = V_FAIL;
    if (taken.valid) {
        result = SendMsg2OrvaneClient(command, false);
        if (result != V_OK) {
            KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_INFO,
                    "Transfer message to client failed!");
        }
    }
    // The hand-back tells the RPC side the buffer is free again, whether or not it was posted.
    if (m_fromPluginSemaphore && m_fromPluginSemaphore->Release() != 0) {
        KVT_LOG("KvtApiServer::HandleCmd", LOG_LEVEL_ERROR,
                "m_fromPluginSemaphore Release failed.");
    }
    return result;
}

int32_t KvtApiServer::SendMsg2OrvaneClient(MsgHeader* msg, bool skip_post) {
    ModuleContext* const ctx = m_ctx;
    if (ctx == nullptr || msg == nullptr) {
        return V_FAIL;
    }
    msg->srcModuleId = MODULE_ORVANE_SERVER;
    msg->dstModuleId = MODULE_ORVANE_CLIENT;
    if (skip_post) {
        return V_OK;
    }
    if (VWriteMsg(ctx, msg, 0) != 0) {
        KVT_LOG("KvtApiServer::SendMsg2OrvaneClient", LOG_LEVEL_INFO, "VWriteMsg error");
        return V_FAIL;
    }
    return V_OK;
}

int32_t KvtApiServer::SendMsg2DsModule(MsgHeader* msg) {
    ModuleContext* const ctx = m_ctx;
    if (msg == nullptr || ctx == nullptr) {
        return V_FAIL;
    }
    msg->srcModuleId = MODULE_ORVANE_SERVER;
    msg->dstModuleId = MODULE_DS;
    return VWriteMsg(ctx, msg, 0) == 0 ? V_OK : V_FAIL;
}
