/* An RPC side in C on the installed orvane_rpc: its header, the protocol's header it includes, and
 * calls into the library. Prints a result's and a type's name on one line. */
#include <stdio.h>

#include "orvane_rpc.h"

int main(void) {
    printf("rpc consumer: %s, %s, buffer of %d bytes\n", orvane_rpc_result_name(ORVANE_RPC_TORN),
           orvane_rpc_type_name(DS_QUALITY_MODE_RESPONSE), ORVANE_BUFFER_SIZE);
    return 0;
}
