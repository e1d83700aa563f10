// The bridge's three objects opened by hand from the RPC side, through the platform's IPC
// stand-in, for the tests' peers that break the hand-off rules on purpose (which orvane_rpc
// exists to prevent) or look at bytes the library does not hand out. Every such peer opens them
// here; the normal exchange goes through orvane_rpc.
#pragma once

#include <cstdint>

#include "VIpc.h"

namespace integration {

class RawChannel {
public:
    // Opens the buffer and both semaphores under this process's VIPC_PREFIX; false when one
    // cannot be opened.
    bool Open();

    uint8_t* Buffer() const { return m_bytes; }
    VSystemSemaphore& ToRpc() { return m_toRpc; }        // "FROM_PLUGIN_TO_RPC"
    VSystemSemaphore& ToModule() { return m_toModule; }  // "FROM_RPC_TO_PLUGIN"

private:
    VShareMemory m_buffer;
    VSystemSemaphore m_toRpc;
    VSystemSemaphore m_toModule;
    uint8_t* m_bytes = nullptr;
};

}  // namespace integration
