// Opening the bridge's objects by hand, with the names and size of the protocol's definition.
#include "RawChannel.h"

#include "OrvaneProtocol.h"

namespace integration {

bool RawChannel::Open() {
    if (m_buffer.Open(ORVANE_SHARED_MEMORY_NAME, ORVANE_BUFFER_SIZE, VSIDE_RPC, nullptr) != 0 ||
        m_buffer.Data() == nullptr) {
        return false;
    }
    m_bytes = static_cast<uint8_t*>(m_buffer.Data());
    return m_toRpc.Open(ORVANE_TO_RPC_SEMAPHORE_NAME, VSIDE_RPC, nullptr) == 0 &&
           m_toModule.Open(ORVANE_TO_MODULE_SEMAPHORE_NAME, VSIDE_RPC, nullptr) == 0;
}

}  // namespace integration
