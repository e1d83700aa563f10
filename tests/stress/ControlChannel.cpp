// Opening the stress control objects through the platform's IPC stand-in, so the host and the
// peer name them exactly as they name the bridge's objects (VIPC_PREFIX applies to both).
#include "ControlChannel.h"

#include <new>

namespace stress {

bool ControlChannel::Open(VSide side, std::string& error) {
    if (m_region.Open(kControlBufferName, kControlBufferSize, side, nullptr) != 0 ||
        m_region.Data() == nullptr) {
        error = std::string("cannot open the control region ") + kControlBufferName;
        return false;
    }
    if (side == VSIDE_MODULE) {
        m_block = new (m_region.Data()) ControlBlock{};
    } else {
        m_block = static_cast<ControlBlock*>(m_region.Data());
    }
    if (m_toPeer.Open(kToPeerName, side, nullptr) != 0) {
        error = std::string("cannot open the semaphore ") + kToPeerName;
        return false;
    }
    if (m_toHost.Open(kToHostName, side, nullptr) != 0) {
        error = std::string("cannot open the semaphore ") + kToHostName;
        return false;
    }
    return true;
}

void ControlChannel::Post(PeerRequest request) {
    m_block->request.store(static_cast<int32_t>(request));
    m_toPeer.Release();
}

bool ControlChannel::AwaitPeer(int32_t timeoutMs) { return m_toHost.Acquire(timeoutMs) == 0; }

bool ControlChannel::AwaitHost(int32_t timeoutMs) { return m_toPeer.Acquire(timeoutMs) == 0; }

void ControlChannel::Answer() { m_toHost.Release(); }

}  // namespace stress
