// The message header that every platform message, every posted message and every command in
// the shared buffer begins with, the two type-specific fields the bridge touches, and the
// identifiers and result codes shared with the host platform and the RPC side.
#pragma once

#include <cstddef>
#include <cstdint>

// The first 24 bytes of every message. Little-endian, as the processor stores it.
struct MsgHeader {
    uint8_t reserved0[4];  // not interpreted
    int32_t srcModuleId;
    uint8_t reserved1[4];  // not interpreted
    int32_t dstModuleId;
    int32_t msgType;
    int32_t msgLen;  // the whole message's length, header included
};

// DS_QUALITY_MODE_RESPONSE: the outcome of a quality-mode request follows the header.
struct DsQualityModeResponse {
    MsgHeader header;
    int32_t result;  // DS_QUALITY_MODE_RESULT_FAILED marks a failure
};

// The configuration message (VMSG_KVT_CONFIG): the bridge fills in enableYuv444 from the ini file.
struct KvtConfigMessage {
    MsgHeader header;
    uint8_t reserved[7];
    uint8_t enableYuv444;  // 1 or 0
};

static_assert(sizeof(MsgHeader) == 24, "MsgHeader is 24 bytes");
static_assert(offsetof(MsgHeader, srcModuleId) == 4, "srcModuleId at 4");
static_assert(offsetof(MsgHeader, dstModuleId) == 12, "dstModuleId at 12");
static_assert(offsetof(MsgHeader, msgType) == 16, "msgType at 16");
static_assert(offsetof(MsgHeader, msgLen) == 20, "msgLen at 20");
static_assert(offsetof(DsQualityModeResponse, result) == 24, "result at 24");
static_assert(offsetof(KvtConfigMessage, enableYuv444) == 31, "enableYuv444 at 31");

// Module identifiers (srcModuleId / dstModuleId).
constexpr int32_t MODULE_ORVANE_SERVER = 0x300A;
constexpr int32_t MODULE_ORVANE_CLIENT = 0x300B;
constexpr int32_t MODULE_DS = 0x120A;

// Message types from the platform.
constexpr int32_t VMSG_PLATFORM_CONNECT = 0x81;
constexpr int32_t VMSG_PLATFORM_DISCONNECT = 0x82;
constexpr int32_t VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT = 0x91;
constexpr int32_t DS_QUALITY_MODE_RESPONSE = 0x1206;
constexpr int32_t VMSG_UI_OUT_CONFIG_SET = 0x2D8F;  // also a command from the RPC side
constexpr int32_t VMSG_KVT_STOP = 0x300B;           // copied to the RPC side, then the bridge stops
constexpr int32_t VMSG_KVT_NOTIFY = 0x308A;         // 40 bytes copied
constexpr int32_t VMSG_KVT_CONFIG = 0x308B;         // enableYuv444 filled in, 4140 bytes copied
constexpr int32_t VMSG_KVT_DATA = 0x308C;           // msgLen bytes copied

// Commands from the RPC side.
constexpr int32_t DS_QUALITY_MODE_REQUEST = 0x1205;        // to the display-service module
constexpr int32_t KVT_CMD_CLIENT_FIRST = 0x2D82;           // 0x2D82..0x2D8A to the Orvane client
constexpr int32_t KVT_CMD_CLIENT_LAST = 0x2D8A;
constexpr int32_t KVT_CMD_SESSION_FIRST = 0x3007;          // 0x3007..0x3009 to the Orvane client
constexpr int32_t KVT_CMD_SESSION_LAST = 0x3009;
constexpr int32_t KVT_CMD_CLIENT_3084 = 0x3084;            // to the Orvane client

constexpr int32_t DS_QUALITY_MODE_RESULT_FAILED = 4;

// Fixed byte counts copied to the RPC side for the fixed-size platform messages.
constexpr int32_t DS_QUALITY_MODE_RESPONSE_COPY_LEN = 28;
constexpr int32_t VMSG_UI_OUT_CONFIG_SET_COPY_LEN = 32;
constexpr int32_t VMSG_KVT_NOTIFY_COPY_LEN = 40;
constexpr int32_t VMSG_KVT_CONFIG_COPY_LEN = 4140;

// Result codes of every operation that reports one.
constexpr int32_t V_OK = 0;
constexpr int32_t V_FAIL = -10000;
constexpr int32_t V_SEMAPHORE_CREATE_FAIL = -59995;  // never leaves the server object
