/* The wire protocol between the platform, the module and the RPC side, in one definition for C
 * (C11) and C++ (C++17): the message header and the two type-specific fields, the module
 * identifiers, the result codes, the names and size of the shared objects, and the table of
 * message types with what the module does with each. Little-endian, as the processor stores it. */
#ifndef ORVANE_PROTOCOL_H
#define ORVANE_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ORVANE_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define ORVANE_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* ---- The shared objects ------------------------------------------------------------------ */

#define ORVANE_SHARED_MEMORY_NAME "THIRDPARTY_SMM"
/* Released by the module: a message for the RPC side, or the hand-back of its command. */
#define ORVANE_TO_RPC_SEMAPHORE_NAME "FROM_PLUGIN_TO_RPC"
/* Released by the RPC side: a command waits at the start of the buffer. */
#define ORVANE_TO_MODULE_SEMAPHORE_NAME "FROM_RPC_TO_PLUGIN"
#define ORVANE_BUFFER_SIZE 10240

/* ---- Messages ---------------------------------------------------------------------------- */

/* The first 24 bytes of every message, in either direction. */
typedef struct MsgHeader {
    uint8_t reserved0[4]; /* never read or written by the module */
    int32_t srcModuleId;
    uint8_t reserved1[4]; /* never read or written by the module */
    int32_t dstModuleId;
    int32_t msgType;
    int32_t msgLen; /* the whole message's length, header included */
} MsgHeader;

/* DS_QUALITY_MODE_RESPONSE: the outcome of a quality-mode request follows the header. */
typedef struct DsQualityModeResponse {
    MsgHeader header;
    int32_t result; /* DS_QUALITY_MODE_RESULT_FAILED marks a failure */
} DsQualityModeResponse;

/* The configuration message (VMSG_KVT_CONFIG): the module fills in enableYuv444. */
typedef struct KvtConfigMessage {
    MsgHeader header;
    uint8_t reserved[7];
    uint8_t enableYuv444; /* 1 or 0 */
} KvtConfigMessage;

ORVANE_STATIC_ASSERT(sizeof(MsgHeader) == 24, "MsgHeader is 24 bytes");
ORVANE_STATIC_ASSERT(offsetof(MsgHeader, srcModuleId) == 4, "srcModuleId at 4");
ORVANE_STATIC_ASSERT(offsetof(MsgHeader, dstModuleId) == 12, "dstModuleId at 12");
ORVANE_STATIC_ASSERT(offsetof(MsgHeader, msgType) == 16, "msgType at 16");
ORVANE_STATIC_ASSERT(offsetof(MsgHeader, msgLen) == 20, "msgLen at 20");
ORVANE_STATIC_ASSERT(offsetof(DsQualityModeResponse, result) == 24, "result at 24");
ORVANE_STATIC_ASSERT(offsetof(KvtConfigMessage, enableYuv444) == 31, "enableYuv444 at 31");

#define DS_QUALITY_MODE_RESULT_FAILED 4

/* Module identifiers (srcModuleId, dstModuleId). A command the module posts, and the command
 * it hands back to the RPC side, carry MODULE_ORVANE_SERVER as source. */
#define MODULE_ORVANE_SERVER 0x300A
#define MODULE_ORVANE_CLIENT 0x300B
#define MODULE_DS 0x120A

/* Result codes of every operation that reports one. */
#define V_OK 0
#define V_FAIL (-10000)
#define V_SEMAPHORE_CREATE_FAIL (-59995) /* never leaves the module */

/* ---- The table of message types ---------------------------------------------------------- */

/* What the module does with a message of the type that the platform delivers to it. */
typedef enum OrvanePlatformHandling {
    ORVANE_PASS_TO_UI = 0,  /* handed unchanged to the host's UI callback: every type not listed */
    ORVANE_START,           /* starts the bridge */
    ORVANE_STOP,            /* stops the bridge */
    ORVANE_LOG_ONLY,        /* its receipt is logged */
    ORVANE_COPY,            /* copied to the RPC side; the copy's result */
    ORVANE_COPY_ANY_RESULT, /* copied to the RPC side; 0 whatever the copy did */
    ORVANE_COPY_CONFIG,     /* enableYuv444 filled in from the ini file, then copied */
    ORVANE_COPY_PASS_ON,    /* copied, then posted on to the Orvane client unless result is 4 */
    ORVANE_COPY_THEN_STOP   /* copied, then the bridge stops */
} OrvanePlatformHandling;

/* What the module does with a command of the type that the RPC side leaves in the buffer. */
typedef enum OrvaneRpcHandling {
    ORVANE_REFUSED = 0,    /* not posted, no hand-back: every type not listed, 0 included */
    ORVANE_POST_TO_CLIENT, /* posted to the Orvane client, then handed back */
    ORVANE_POST_TO_DS      /* posted to the display service; no hand-back, an answer comes */
} OrvaneRpcHandling;

/* bytesCopied of a type whose copy is msgLen bytes long. */
#define ORVANE_COPY_MSGLEN (-1)

/* One row per type or closed range of types: constant (the first value), first, last, whether
 * the constant is the type's name (ranges are known by value), handling of the platform's
 * message, bytes that its copy takes, handling of the RPC side's command. */
#define ORVANE_MESSAGE_TYPES(X)                                                                    \
    X(VMSG_PLATFORM_CONNECT, 0x81, 0x81, 1, ORVANE_START, 0, ORVANE_REFUSED)                       \
    X(VMSG_PLATFORM_DISCONNECT, 0x82, 0x82, 1, ORVANE_STOP, 0, ORVANE_REFUSED)                     \
    X(VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT, 0x91, 0x91, 1, ORVANE_LOG_ONLY, 0, ORVANE_REFUSED) \
    X(DS_QUALITY_MODE_REQUEST, 0x1205, 0x1205, 1, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_DS)         \
    X(DS_QUALITY_MODE_RESPONSE, 0x1206, 0x1206, 1, ORVANE_COPY_PASS_ON, 28, ORVANE_REFUSED)        \
    X(KVT_CMD_CLIENT_FIRST, 0x2D82, 0x2D8A, 0, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT)        \
    X(VMSG_UI_OUT_CONFIG_SET, 0x2D8F, 0x2D8F, 1, ORVANE_COPY_ANY_RESULT, 32,                       \
      ORVANE_POST_TO_CLIENT)                                                                       \
    X(KVT_CMD_SESSION_FIRST, 0x3007, 0x3009, 0, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT)       \
    X(VMSG_KVT_STOP, 0x300B, 0x300B, 1, ORVANE_COPY_THEN_STOP, ORVANE_COPY_MSGLEN, ORVANE_REFUSED) \
    X(KVT_CMD_CLIENT_3084, 0x3084, 0x3084, 0, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT)         \
    X(VMSG_KVT_NOTIFY, 0x308A, 0x308A, 1, ORVANE_COPY, 40, ORVANE_REFUSED)                         \
    X(VMSG_KVT_CONFIG, 0x308B, 0x308B, 1, ORVANE_COPY_CONFIG, 4140, ORVANE_REFUSED)                \
    X(VMSG_KVT_DATA, 0x308C, 0x308C, 1, ORVANE_COPY, ORVANE_COPY_MSGLEN, ORVANE_REFUSED)

/* A named constant for each row, of the type msgType has. */
#ifdef __cplusplus
#define ORVANE_TYPE_CONSTANT(constant, first, last, named, platform, bytes, rpc) \
    constexpr int32_t constant = first;
ORVANE_MESSAGE_TYPES(ORVANE_TYPE_CONSTANT)
#else
#define ORVANE_TYPE_CONSTANT(constant, first, last, named, platform, bytes, rpc) constant = first,
enum { ORVANE_MESSAGE_TYPES(ORVANE_TYPE_CONSTANT) };
#endif
#undef ORVANE_TYPE_CONSTANT

typedef struct OrvaneMessageType {
    int32_t first;
    int32_t last;
    const char* name; /* NULL for a range known by value */
    OrvanePlatformHandling fromPlatform;
    int32_t bytesCopied; /* of a copy: a fixed count, or ORVANE_COPY_MSGLEN */
    OrvaneRpcHandling fromRpc;
} OrvaneMessageType;

#define ORVANE_TYPE_ROW(constant, first, last, named, platform, bytes, rpc) \
    {first, last, (named) ? #constant : NULL, platform, bytes, rpc},

/* The table's rows in order of value; count receives their number. */
static inline const OrvaneMessageType* OrvaneMessageTypes(size_t* count) {
    static const OrvaneMessageType rows[] = {ORVANE_MESSAGE_TYPES(ORVANE_TYPE_ROW)};
    *count = sizeof rows / sizeof rows[0];
    return rows;
}

#undef ORVANE_TYPE_ROW

/* The row of type, or NULL for a type that the table does not list. */
static inline const OrvaneMessageType* OrvaneMessageTypeOf(int32_t type) {
    size_t count = 0;
    const OrvaneMessageType* rows = OrvaneMessageTypes(&count);
    for (size_t i = 0; i < count; ++i) {
        if (type >= rows[i].first && type <= rows[i].last) {
            return &rows[i];
        }
    }
    return NULL;
}

/* What the module does with a message of type from the platform. */
static inline OrvanePlatformHandling OrvanePlatformHandlingOf(int32_t type) {
    const OrvaneMessageType* row = OrvaneMessageTypeOf(type);
    return row != NULL ? row->fromPlatform : ORVANE_PASS_TO_UI;
}

/* The bytes that a copy of type takes: a fixed count, ORVANE_COPY_MSGLEN, or 0 for a type that
 * is not copied. */
static inline int32_t OrvaneBytesCopiedOf(int32_t type) {
    const OrvaneMessageType* row = OrvaneMessageTypeOf(type);
    return row != NULL ? row->bytesCopied : 0;
}

/* What the module does with a command of type from the RPC side. */
static inline OrvaneRpcHandling OrvaneRpcHandlingOf(int32_t type) {
    const OrvaneMessageType* row = OrvaneMessageTypeOf(type);
    return row != NULL ? row->fromRpc : ORVANE_REFUSED;
}

#endif /* ORVANE_PROTOCOL_H */
