// The RPC side's end of the bridge's channel: the shared buffer and the two semaphores,
// opened with the RPC side's VSide (created when the module has not made them yet).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VIpc.h"

namespace orvane_rpc {

class RpcChannel {
public:
    // Opens the buffer and both semaphores. On failure error names the object.
    bool Open(std::string& error);

    // Clears the whole buffer and writes command at its start. Only after what the module
    // sent was taken: a copy of the module's overwrites the buffer at any time, and so would
    // this write overwrite a message not read yet.
    void WriteCommand(const std::vector<uint8_t>& command);
    // A copy of the buffer as it is now (the module may write it at any time).
    std::vector<uint8_t> Snapshot() const;

    // Releases "FROM_RPC_TO_PLUGIN": the module's worker reads the command. 0 on success.
    int32_t SignalModule();
    // Takes one release of "FROM_PLUGIN_TO_RPC"; false when none came within timeoutMs.
    bool WaitForModule(int32_t timeoutMs);

private:
    VShareMemory m_memory;
    VSystemSemaphore m_fromPlugin;
    VSystemSemaphore m_toPlugin;
    uint8_t* m_buffer = nullptr;
};

}  // namespace orvane_rpc
