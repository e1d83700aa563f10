// Platform messages for the RPC side: each of the six server-bound types is copied into the
// shared buffer; the configuration message gets its YUV 4:4:4 flag from the ini file first, the
// display-service response is passed on to the Orvane client, and the stop message ends the bridge.
#include "KvtApiServer.h"
#include "KvtLog.h"
#include "VIni.h"

namespace {

constexpr const char* kIniSection = "KVTX";
constexpr const char* kIniYuv444Key = "KVTX_YUV444_FLAG";
constexpr const char* kIniPath = "C:\\Program Files\\Velmor\\KVTServer\\kvtx.ini";
constexpr int32_t kIniNoValue = -1;

// A fixed-count copy reads that many bytes of the message: a shorter one is refused before any
// byte past its header is read or written.
bool LongEnough(const MsgHeader* msg, int32_t count, const char* func) {
    if (msg->msgLen >= count) {
        return true;
    }
    KVT_LOG(func, LOG_LEVEL_ERROR, "Message too short: type 0x%x, msgLen %d",
            static_cast<unsigned>(msg->msgType), msg->msgLen);
    return false;
}

}  // namespace

int32_t KvtApiServer::MessageArrival(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    switch (msg->msgType) {
    case DS_QUALITY_MODE_RESPONSE:
        KVT_LOG("KvtApiServer::MessageArrival", LOG_LEVEL_INFO, "Recv DS_QUALITY_MODE_RESPONSE");
        return OnDisplayConfigResult(msg);
    case VMSG_UI_OUT_CONFIG_SET:
        KVT_LOG("KvtApiServer::MessageArrival", LOG_LEVEL_INFO, "Recv VMSG_UI_OUT_CONFIG_SET");
        if (LongEnough(msg, VMSG_UI_OUT_CONFIG_SET_COPY_LEN, "KvtApiServer::MessageArrival")) {
            SendMsg(msg, VMSG_UI_OUT_CONFIG_SET_COPY_LEN);
        }
        return V_OK;  // whatever the copy did
    case VMSG_KVT_STOP:
        return OnStopMessage(msg);
    case VMSG_KVT_NOTIFY:
        return OnNotifyMessage(msg);
    case VMSG_KVT_CONFIG:
        return OnConfigMessage(msg);
    case VMSG_KVT_DATA:
        return OnDataMessage(msg);
    default:
        return V_OK;
    }
}

int32_t KvtApiServer::OnConfigMessage(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    if (!LongEnough(msg, VMSG_KVT_CONFIG_COPY_LEN, "KvtApiServer::OnConfigMessage")) {
        return V_FAIL;
    }
    // Read afresh for every message, so an edited file takes effect with the next one.
    const int32_t flag = IniGetInt(kIniSection, kIniYuv444Key, kIniNoValue, kIniPath);
    auto* config = reinterpret_cast<KvtConfigMessage*>(msg);
    config->enableYuv444 = flag == 1 ? 1 : 0;
    KVT_LOG("KvtApiServer::OnConfigMessage", LOG_LEVEL_INFO, "kvtConfig->enableYuv444 = %d",
            static_cast<int32_t>(config->enableYuv444));
    return SendMsg(msg, VMSG_KVT_CONFIG_COPY_LEN);
}

int32_t KvtApiServer::OnDisplayConfigResult(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    if (!LongEnough(msg, DS_QUALITY_MODE_RESPONSE_COPY_LEN, "KvtApiServer::OnDisplayConfigResult")) {
        return V_FAIL;
    }
    // The RPC side gets the response as it arrived, failures included; the stamp comes after.
    const int32_t copied = SendMsg(msg, DS_QUALITY_MODE_RESPONSE_COPY_LEN);
    if (copied != V_OK) {
        return copied;
    }
    if (reinterpret_cast<const DsQualityModeResponse*>(msg)->result == DS_QUALITY_MODE_RESULT_FAILED) {
        KVT_LOG("KvtApiServer::OnDisplayConfigResult", LOG_LEVEL_ERROR, "Set display config failed! ");
        return V_FAIL;
    }
    return SendMsg2OrvaneClient(msg, false);
}

int32_t KvtApiServer::OnStopMessage(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    SendMsg(msg, msg->msgLen);
    // Marks the header while the bridge runs; posts nothing.
    SendMsg2OrvaneClient(msg, true);
    return UnInit();
}

int32_t KvtApiServer::OnNotifyMessage(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    if (!LongEnough(msg, VMSG_KVT_NOTIFY_COPY_LEN, "KvtApiServer::OnNotifyMessage")) {
        return V_FAIL;
    }
    return SendMsg(msg, VMSG_KVT_NOTIFY_COPY_LEN);
}

int32_t KvtApiServer::OnDataMessage(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    return SendMsg(msg, msg->msgLen);
}
