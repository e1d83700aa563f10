/* An RPC side in C: sends one command and waits for its hand-back, then prints the module's
 * messages until the bridge stops. */
#include <stdio.h>
#include <string.h>

#include "orvane_rpc.h"

enum { WAIT_MS = 10000, TRIES = 5 };

/* Prints the failed call's result and the system's text, and closes the channel. */
static int fail(orvane_rpc_channel* channel, const char* call, int result) {
    char text[256];
    orvane_rpc_last_error(channel, text, sizeof text);
    fprintf(stderr, "%s: %s %s\n", call, orvane_rpc_result_name(result), text);
    orvane_rpc_close(channel);
    return 1;
}

int main(void) {
    char error[256];
    orvane_rpc_channel* channel = NULL;
    int result = orvane_rpc_open(NULL, &channel, error, sizeof error);
    if (result != ORVANE_RPC_OK) {
        fprintf(stderr, "orvane_rpc_open: %s %s\n", orvane_rpc_result_name(result), error);
        return 1;
    }

    /* Timed out: the module is not running yet, or one of its messages overwrote the command
     * (that message is queued). Torn: a copy overlapped the command. Either way, send again. */
    const char payload[] = "hello";
    for (int tries = 1;; ++tries) {
        result = orvane_rpc_send_command(channel, 0x2D82, payload, sizeof payload, WAIT_MS);
        if (result == ORVANE_RPC_OK || tries == TRIES ||
            (result != ORVANE_RPC_TIMEOUT && result != ORVANE_RPC_TORN)) {
            break;
        }
        printf("command 0x2d82: %s, sending again\n", orvane_rpc_result_name(result));
    }
    if (result != ORVANE_RPC_OK) {
        return fail(channel, "orvane_rpc_send_command", result);
    }
    printf("command 0x2d82 handed back\n");
    fflush(stdout);

    unsigned char message[ORVANE_BUFFER_SIZE];
    size_t size = 0;
    for (;;) {
        result = orvane_rpc_receive(channel, message, sizeof message, &size, WAIT_MS);
        if (result != ORVANE_RPC_OK) {
            return fail(channel, "orvane_rpc_receive", result); /* TIMEOUT: nothing came */
        }
        MsgHeader header;
        memcpy(&header, message, sizeof header);
        const char* name = orvane_rpc_type_name(header.msgType);
        printf("message %s: %u bytes\n", name != NULL ? name : "(unnamed)", (unsigned)size);
        fflush(stdout);
        if (orvane_rpc_is_stop_message(message, size)) {
            break;
        }
    }
    printf("the bridge stopped\n");
    orvane_rpc_close(channel);
    return 0;
}
