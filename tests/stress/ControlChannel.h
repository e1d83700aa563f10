// The stress program's own channel between host and peer, beside the bridge: a control block in
// shared memory and one semaphore for each direction. The host opens it first and clears it.
#pragma once

#include <cstdint>
#include <string>

#include "StressWire.h"
#include "VIpc.h"

namespace stress {

class ControlChannel {
public:
    // VSIDE_MODULE for the host, which starts with a cleared block and no releases left over;
    // VSIDE_RPC for the peer, which meets what the host made. error names the object that failed.
    bool Open(VSide side, std::string& error);

    ControlBlock& Block() { return *m_block; }

    // Host: sets the request and wakes the peer.
    void Post(PeerRequest request);
    // Host: true once the peer answered within timeoutMs.
    bool AwaitPeer(int32_t timeoutMs);

    // Peer: true once the host posted a request within timeoutMs.
    bool AwaitHost(int32_t timeoutMs);
    // Peer: tells the host the request is done (or has failed).
    void Answer();

private:
    VShareMemory m_region;
    VSystemSemaphore m_toPeer;
    VSystemSemaphore m_toHost;
    ControlBlock* m_block = nullptr;
};

}  // namespace stress
