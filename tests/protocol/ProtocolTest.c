/* The protocol's one definition compiled as C11: the table answers for every value the way the
 * module handles it, in both directions. Exits non-zero and names each mismatch. */
#include <stdio.h>
#include <string.h>

#include "OrvaneProtocol.h"

typedef struct Case {
    int32_t type;
    const char* name; /* NULL: no name */
    OrvanePlatformHandling fromPlatform;
    int32_t bytesCopied;
    OrvaneRpcHandling fromRpc;
} Case;

static const Case kCases[] = {
    {0, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x81, "VMSG_PLATFORM_CONNECT", ORVANE_START, 0, ORVANE_REFUSED},
    {0x82, "VMSG_PLATFORM_DISCONNECT", ORVANE_STOP, 0, ORVANE_REFUSED},
    {0x91, "VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT", ORVANE_LOG_ONLY, 0, ORVANE_REFUSED},
    {0x1205, "DS_QUALITY_MODE_REQUEST", ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_DS},
    {0x1206, "DS_QUALITY_MODE_RESPONSE", ORVANE_COPY_PASS_ON, 28, ORVANE_REFUSED},
    {0x2D81, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x2D82, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT},
    {0x2D8A, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT},
    {0x2D8B, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x2D8F, "VMSG_UI_OUT_CONFIG_SET", ORVANE_COPY_ANY_RESULT, 32, ORVANE_POST_TO_CLIENT},
    {0x3006, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x3007, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT},
    {0x3009, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT},
    {0x300A, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x300B, "VMSG_KVT_STOP", ORVANE_COPY_THEN_STOP, ORVANE_COPY_MSGLEN, ORVANE_REFUSED},
    {0x3083, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x3084, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_POST_TO_CLIENT},
    {0x3085, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {0x308A, "VMSG_KVT_NOTIFY", ORVANE_COPY, 40, ORVANE_REFUSED},
    {0x308B, "VMSG_KVT_CONFIG", ORVANE_COPY_CONFIG, 4140, ORVANE_REFUSED},
    {0x308C, "VMSG_KVT_DATA", ORVANE_COPY, ORVANE_COPY_MSGLEN, ORVANE_REFUSED},
    {0x308D, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {-1, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
    {INT32_MIN, NULL, ORVANE_PASS_TO_UI, 0, ORVANE_REFUSED},
};

int main(void) {
    int failures = 0;
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const Case* c = &kCases[i];
        const OrvaneMessageType* row = OrvaneMessageTypeOf(c->type);
        const char* name = row != NULL ? row->name : NULL;
        const int32_t bytes = row != NULL ? row->bytesCopied : 0;
        const int sameName = (name == NULL && c->name == NULL) ||
                             (name != NULL && c->name != NULL && strcmp(name, c->name) == 0);
        if (!sameName || bytes != c->bytesCopied ||
            OrvanePlatformHandlingOf(c->type) != c->fromPlatform ||
            OrvaneRpcHandlingOf(c->type) != c->fromRpc) {
            printf("type 0x%x: the table says %s, %d, %d bytes, %d\n", (unsigned)c->type,
                   name != NULL ? name : "(no name)", (int)OrvanePlatformHandlingOf(c->type),
                   (int)bytes, (int)OrvaneRpcHandlingOf(c->type));
            ++failures;
        }
    }
    /* The constants are the rows' first values, and the header is laid out as on the wire. */
    if (VMSG_KVT_CONFIG != 0x308B || KVT_CMD_CLIENT_FIRST != 0x2D82 || sizeof(MsgHeader) != 24 ||
        ORVANE_BUFFER_SIZE != 10240) {
        printf("a constant differs from the table\n");
        ++failures;
    }
    printf("%d mismatches\n", failures);
    return failures == 0 ? 0 : 1;
}
