/* The C API as a C11 program includes and calls it, with no module about: every result has a
 * name, a null channel is not open, a command the module would not hand back is refused, and a
 * command and a receive time out. Exits non-zero and names each mismatch. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvane_rpc.h"

#if !defined(_WIN32)
#include <semaphore.h>
#include <sys/mman.h>

/* Linux keeps named objects after their last user: remove this run's. */
static void RemoveObjects(const char* prefix) {
    /* POSIX wants the leading slash in these names. The unlink results are ignored, since a name
       that was never created merely fails to unlink. */
    char name[128];
    snprintf(name, sizeof name, "/%s%s", prefix, ORVANE_SHARED_MEMORY_NAME);
    shm_unlink(name);
    snprintf(name, sizeof name, "/%s%s", prefix, ORVANE_TO_RPC_SEMAPHORE_NAME);
    sem_unlink(name);
    snprintf(name, sizeof name, "/%s%s", prefix, ORVANE_TO_MODULE_SEMAPHORE_NAME);
    sem_unlink(name);
}
#else
/* On Windows a named object goes with its last handle, so there is nothing to remove. */
static void RemoveObjects(const char* prefix) { (void)prefix; }
#endif

static int g_failures = 0;

/* Counts the mismatch and goes on, so one run reports them all. A caller that cannot continue has
   to return by itself, as CheckChannel does without a channel. */
static void Check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

static void CheckResultNames(void) {
    /* Kept by hand: a result code added to the API is checked only once it is listed here. */
    static const int kResults[] = {ORVANE_RPC_OK,        ORVANE_RPC_TIMEOUT,
                                   ORVANE_RPC_NOT_OPEN,  ORVANE_RPC_BAD_ARGUMENT,
                                   ORVANE_RPC_OS_ERROR,  ORVANE_RPC_REFUSED,
                                   ORVANE_RPC_BUSY,      ORVANE_RPC_TOO_SMALL,
                                   ORVANE_RPC_NO_MEMORY, ORVANE_RPC_TORN,
                                   ORVANE_RPC_UNPOSTED};
    const size_t count = sizeof kResults / sizeof kResults[0];
    for (size_t i = 0; i < count; ++i) {
        const char* name = orvane_rpc_result_name(kResults[i]);
        /* 11 is the length of "ORVANE_RPC_", so the text for an unknown result fails here. */
        Check(strncmp(name, "ORVANE_RPC_", 11) == 0, "every result has its name");
        /* Comparing with the earlier entries alone meets each pair once: 55 pairs for 11 codes. */
        for (size_t j = 0; j < i; ++j) {
            Check(strcmp(name, orvane_rpc_result_name(kResults[j])) != 0, "names differ");
        }
    }
    Check(strcmp(orvane_rpc_result_name(1), "unknown result") == 0, "an unknown result");
    Check(strcmp(orvane_rpc_type_name(VMSG_KVT_CONFIG), "VMSG_KVT_CONFIG") == 0, "a type's name");
    /* Callers that print a type's name must be ready for NULL, even for a type the library
       accepts. */
    Check(orvane_rpc_type_name(0x2D83) == NULL, "a type known by value has no name");
}

static void CheckNullChannel(void) {
    size_t size = 0;
    char byte = 0;
    orvane_rpc_counters counters;
    /* The other arguments are harmless, so the null channel alone decides the result. */
    Check(orvane_rpc_send_command(NULL, 0x2D82, NULL, 0, 0) == ORVANE_RPC_NOT_OPEN, "send");
    Check(orvane_rpc_send_ds_request(NULL, NULL, 0, 0) == ORVANE_RPC_NOT_OPEN, "DS request");
    Check(orvane_rpc_receive(NULL, &byte, 1, &size, 0) == ORVANE_RPC_NOT_OPEN, "receive");
    Check(orvane_rpc_get_counters(NULL, &counters) == ORVANE_RPC_NOT_OPEN, "counters");
    Check(orvane_rpc_last_error(NULL, &byte, 1) == 0 && byte == '\0', "no error text");
    /* With no place to store the channel, open reports a bad argument, not a channel that is not
       open. */
    Check(orvane_rpc_open(NULL, NULL, NULL, 0) == ORVANE_RPC_BAD_ARGUMENT, "open to nowhere");
    orvane_rpc_close(NULL);
}

static void CheckChannel(const char* prefix) {
    const orvane_rpc_options options = {prefix, NULL, NULL, NULL};
    orvane_rpc_channel* channel = NULL;
    char error[256] = "";
    /* The error text needs a buffer of its own: without a channel, orvane_rpc_last_error has
       nothing to tell. */
    const int opened = orvane_rpc_open(&options, &channel, error, sizeof error);
    Check(opened == ORVANE_RPC_OK && channel != NULL, "open");
    if (channel == NULL) {
        fprintf(stderr, "  %s: %s\n", orvane_rpc_result_name(opened), error);
        return;
    }
    char message[ORVANE_BUFFER_SIZE];
    size_t size = 0;
    orvane_rpc_counters counters;
    Check(orvane_rpc_send_command(channel, DS_QUALITY_MODE_REQUEST, NULL, 0, 0) ==
              ORVANE_RPC_BAD_ARGUMENT,
          "a DS request is no command with a hand-back");
    /* This type passes the argument check, so the call waits its full 100 ms for a hand-back. */
    Check(orvane_rpc_send_command(channel, 0x2D82, NULL, 0, 100) == ORVANE_RPC_TIMEOUT,
          "a command with no module times out");
    /* Follows the timed-out command on purpose: what we wrote ourselves must not come back as a
       message. */
    Check(orvane_rpc_receive(channel, message, sizeof message, &size, 0) == ORVANE_RPC_TIMEOUT,
          "nothing to receive");
    Check(orvane_rpc_receive(channel, message, sizeof message, NULL, 0) == ORVANE_RPC_BAD_ARGUMENT,
          "receive without a size");
    Check(orvane_rpc_start_callback(channel, NULL, NULL) == ORVANE_RPC_BAD_ARGUMENT,
          "a callback thread without a callback");
    Check(orvane_rpc_stop_callback(channel) == ORVANE_RPC_OK, "stopping no callback thread");
    /* Read after the calls above, so it also shows that a timed-out command and an empty receive
       count as none of these. */
    Check(orvane_rpc_get_counters(channel, &counters) == ORVANE_RPC_OK && counters.messages == 0 &&
              counters.handBacks == 0 && counters.repeats == 0,
          "counters start at zero");
    orvane_rpc_close(channel);
}

int main(void) {
    char prefix[64];
    /* An unseeded rand() gives the same value in each run, so runs differ by the buffer's address,
       where the system randomises it. The text takes at most 29 bytes with its terminator. */
    snprintf(prefix, sizeof prefix, "orpc_c_%ld_", (long)rand() ^ (long)(size_t)&prefix);
    CheckResultNames();
    CheckNullChannel();
    CheckChannel(prefix);
    RemoveObjects(prefix);
    if (g_failures == 0) {
        printf("C API: all checks passed\n");
    }
    /* Returning the count itself would not do: POSIX keeps the low 8 bits, so 256 failures would
       read as success. */
    return g_failures == 0 ? 0 : 1;
}
