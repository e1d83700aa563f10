// Opening the channel's three named objects from the RPC side, and the buffer accesses the
// peer makes. The names' prefix (VIPC_PREFIX) is applied by the IPC library itself.
#include "RpcChannel.h"

#include <cstring>

#include "RpcDecoder.h"

namespace orvane_rpc {

bool RpcChannel::Open(std::string& error) {
    if (m_memory.Open(kBufferName, kBufferSize, VSIDE_RPC, nullptr) != 0 ||
        m_memory.Data() == nullptr) {
        error = std::string("cannot open the shared buffer ") + kBufferName;
        return false;
    }
    m_buffer = static_cast<uint8_t*>(m_memory.Data());
    if (m_fromPlugin.Open(kFromPluginName, VSIDE_RPC, nullptr) != 0) {
        error = std::string("cannot open the semaphore ") + kFromPluginName;
        return false;
    }
    if (m_toPlugin.Open(kToPluginName, VSIDE_RPC, nullptr) != 0) {
        error = std::string("cannot open the semaphore ") + kToPluginName;
        return false;
    }
    return true;
}

void RpcChannel::WriteCommand(const std::vector<uint8_t>& command) {
    std::memset(m_buffer, 0, kBufferSize);
    std::memcpy(m_buffer, command.data(), command.size());
}

std::vector<uint8_t> RpcChannel::Snapshot() const {
    return std::vector<uint8_t>(m_buffer, m_buffer + kBufferSize);
}

int32_t RpcChannel::SignalModule() { return m_toPlugin.Release(); }

bool RpcChannel::WaitForModule(int32_t timeoutMs) { return m_fromPlugin.Acquire(timeoutMs) == 0; }

}  // namespace orvane_rpc
