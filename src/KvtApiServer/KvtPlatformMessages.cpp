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

// Bytes that the copy of a message of type takes, as the protocol's table gives them: a fixed
// count, or ORVANE_COPY_MSGLEN.
int32_t BytesCopied(int32_t type) { return OrvaneMessageTypeOf(type)->bytesCopied; }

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
    const OrvaneMessageType* row = OrvaneMessageTypeOf(msg->msgType);
    if (row == nullptr) {
        return V_OK;
    }
    switch (row->fromPlatform) {
    case ORVANE_COPY_PASS_ON:
        KVT_LOG("KvtApiServer::MessageArrival", LOG_LEVEL_INFO, "Recv %s", row->name);
        return OnDisplayConfigResult(msg);
    case ORVANE_COPY_ANY_RESULT:
        KVT_LOG("KvtApiServer::MessageArrival", LOG_LEVEL_INFO, "Recv %s", row->name);
        OnCopyMessage(msg, row->bytesCopied);
        return V_OK;  // whatever the copy did
    case ORVANE_COPY_THEN_STOP: return OnStopMessage(msg);
    case ORVANE_COPY: return OnCopyMessage(msg, row->bytesCopied);
    case ORVANE_COPY_CONFIG: return OnConfigMessage(msg);
    default: return V_OK;
    }
}

int32_t KvtApiServer::OnConfigMessage(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    if (!LongEnough(msg, BytesCopied(VMSG_KVT_CONFIG), "KvtApiServer::OnConfigMessage")) {
        return V_FAIL;
    }
    // Read afresh for every message, so an edited file takes effect with the next one.
    const int32_t flag = IniGetInt(kIniSection, kIniYuv444Key, kIniNoValue, kIniPath);
    auto* config = reinterpret_cast<KvtConfigMessage*>(msg);
    config->enableYuv444 = flag == 1 ? 1 : 0;
    KVT_LOG("KvtApiServer::OnConfigMessage", LOG_LEVEL_INFO, "kvtConfig->enableYuv444 = %d",
            static_cast<int32_t>(config->enableYuv444));
    return SendMsg(msg, BytesCopied(VMSG_KVT_CONFIG));
}

int32_t KvtApiServer::OnDisplayConfigResult(MsgHeader* msg) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    const int32_t count = BytesCopied(DS_QUALITY_MODE_RESPONSE);
    if (!LongEnough(msg, count, "KvtApiServer::OnDisplayConfigResult")) {
        return V_FAIL;
    }
    // The RPC side gets the response as it arrived, failures included; the stamp comes after.
    const int32_t copied = SendMsg(msg, count);
    if (copied != V_OK) {
        return copied;
    }
    if (reinterpret_cast<const DsQualityModeResponse*>(msg)->result ==
        DS_QUALITY_MODE_RESULT_FAILED) {
        KVT_LOG("KvtApiServer::OnDisplayConfigResult", LOG_LEVEL_ERROR,
                "Set display config failed! ");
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

// The copies that do nothing else: count bytes as the table gives them, a fixed count or the
// message's own msgLen.
int32_t KvtApiServer::OnCopyMessage(MsgHeader* msg, int32_t count) {
    if (msg == nullptr) {
        return V_FAIL;
    }
    if (count == ORVANE_COPY_MSGLEN) {
        return SendMsg(msg, msg->msgLen);
    }
    if (!LongEnough(msg, count, "KvtApiServer::MessageArrival")) {
        return V_FAIL;
    }
    return SendMsg(msg, count);
}
