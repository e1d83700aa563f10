// Uses every installed header: the names and size of the shared objects, the message header,
// the host's records and the module's entry points. Prints them on one line.
#include <cstddef>
#include <cstdio>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"
#include "VOrvaneServerPlugin.h"

static_assert(sizeof(MsgHeader) == 24, "the installed message header");
static_assert(offsetof(ModuleContext, msgCallback) == 360, "the installed context record");
static_assert(sizeof(VOrvaneModuleEntry) == sizeof(void*), "the installed entry points");

int main() {
    std::printf("consumer: %s of %d bytes, %s, %s; entry points %s, %s\n",
                ORVANE_SHARED_MEMORY_NAME, ORVANE_BUFFER_SIZE, ORVANE_TO_RPC_SEMAPHORE_NAME,
                ORVANE_TO_MODULE_SEMAPHORE_NAME, VORVANE_LOAD_SYMBOL, VORVANE_UNLOAD_SYMBOL);
    return 0;
}
