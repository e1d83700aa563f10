// The stress peer: per command it writes the command at the start of the shared buffer,
// releases "FROM_RPC_TO_PLUGIN" and waits for "FROM_PLUGIN_TO_RPC", then checks that the buffer
// shows its own command stamped by the module. Strict batches stop at the first fault; tolerant
// ones (platform copies overwrite the buffer meanwhile) count misses and resend.
#include "RpcPeer.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ChildProcess.h"
#include "ControlChannel.h"
#include "ParentProcess.h"

namespace stress {
namespace {

// The host asks for something at least this often; longer means it hangs. A host that has ended
// is noticed sooner, by the parent check between waits and between commands.
constexpr int32_t kIdleTimeoutMs = 120000;
constexpr int32_t kIdleSliceMs = 500;
constexpr int64_t kCommandsPerParentCheck = 1024;

struct BufferView {
    int32_t type = 0;
    int32_t length = 0;
    int32_t source = 0;
    int32_t destination = 0;
    int64_t sequence = 0;
};

class RpcPeer {
public:
    bool OpenControl(std::string& error) { return m_control.Open(VSIDE_RPC, error); }
    bool OpenBridge(std::string& error);
    // Answers the host's requests until it says quit. A peer without the bridge's objects
    // reports that and refuses every batch, so the host learns why instead of waiting.
    int Serve(bool bridgeOpen);
    void Fail(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    bool AwaitRequest();
    bool HostGone() const { return ParentProcessId() != m_host; }
    void SendBatch();
    bool SendStrict(int64_t sequence);
    void SendTolerant(int64_t sequence);
    void WriteCommand(int64_t sequence);
    bool HandedBack(int64_t sequence) const;
    BufferView View() const;

    ControlChannel m_control;
    VShareMemory m_buffer;
    VSystemSemaphore m_fromPlugin;
    VSystemSemaphore m_toPlugin;
    uint8_t* m_bytes = nullptr;
    const int m_host = ParentProcessId();
};

bool RpcPeer::OpenBridge(std::string& error)
{
    if (m_buffer.Open(kBridgeBufferName, kBridgeBufferSize, VSIDE_RPC, nullptr) != 0 ||
        m_buffer.Data() == nullptr) {
        error = std::string("cannot open the shared buffer ") + kBridgeBufferName;
        return false;
    }
    m_bytes = static_cast<uint8_t*>(m_buffer.Data());
    if (m_fromPlugin.Open(kFromPluginName, VSIDE_RPC, nullptr) != 0 ||
        m_toPlugin.Open(kToPluginName, VSIDE_RPC, nullptr) != 0) {
        error = "cannot open the bridge's semaphores";
        return false;
    }
    return true;
}

int RpcPeer::Serve(bool bridgeOpen)
{
    ControlBlock& block = m_control.Block();
    block.ready.store(bridgeOpen ? 1 : 0);
    m_control.Answer();
    for (;;) {
        if (!AwaitRequest()) {
            return 3;
        }
        const auto request = static_cast<PeerRequest>(block.request.load());
        if (request == PeerRequest::Quit) {
            m_control.Answer();
            return block.failed.load() != 0 ? 1 : 0;
        }
        if (request == PeerRequest::SendBatch) {
            SendBatch();
        } else {
            Fail("unknown request %d", static_cast<int>(request));
        }
        m_control.Answer();
    }
}

bool RpcPeer::AwaitRequest()
{
    for (int32_t waited = 0; waited < kIdleTimeoutMs; waited += kIdleSliceMs) {
        if (m_control.AwaitHost(kIdleSliceMs)) {
            return true;
        }
        if (HostGone()) {
            std::fprintf(stderr, "rpc-peer: the host has ended, so does the peer\n");
            return false;
        }
    }
    std::fprintf(stderr, "rpc-peer: no request from the host for %d s, giving up\n",
                 kIdleTimeoutMs / 1000);
    return false;
}

void RpcPeer::SendBatch()
{
    ControlBlock& block = m_control.Block();
    if (block.failed.load() != 0) {
        return;  // the channel's state is unknown after a fault; the host stops at the answer
    }
    const int64_t count = block.batchSize.load();
    const bool tolerant = block.tolerant.load() != 0;
    for (int64_t i = 0; i < count; ++i) {
        if (i % kCommandsPerParentCheck == kCommandsPerParentCheck - 1 && HostGone()) {
            Fail("the host ended during the batch");
            return;
        }
        const int64_t sequence = block.nextSequence.load();
        if (tolerant) {
            SendTolerant(sequence);
        } else if (!SendStrict(sequence)) {
            return;
        }
        block.nextSequence.store(sequence + 1);
    }
    // Nothing but our hand-backs releases "FROM_PLUGIN_TO_RPC" in a strict batch: one more
    // release would be a second hand-back of some command.
    if (!tolerant && m_fromPlugin.Acquire(0) == 0) {
        Fail("an extra release of %s after command %" PRId64 " had been handed back",
             kFromPluginName, block.nextSequence.load() - 1);
    }
}

bool RpcPeer::SendStrict(int64_t sequence)
{
    const int32_t handBackMs = m_control.Block().handBackMs.load();
    WriteCommand(sequence);
    m_toPlugin.Release();
    if (m_fromPlugin.Acquire(handBackMs) != 0) {
        Fail("command %" PRId64 ": no hand-back within %d ms", sequence, handBackMs);
        return false;
    }
    if (!HandedBack(sequence)) {
        const BufferView seen = View();
        Fail("command %" PRId64 ": after the hand-back the buffer holds type 0x%x, msgLen %d, "
             "sequence %" PRId64 ", srcModuleId 0x%x, dstModuleId 0x%x",
             sequence, static_cast<unsigned>(seen.type), seen.length, seen.sequence,
             static_cast<unsigned>(seen.source), static_cast<unsigned>(seen.destination));
        return false;
    }
    m_control.Block().confirmed.fetch_add(1);
    return true;
}

// Platform copies clear the buffer and release "FROM_PLUGIN_TO_RPC" too, so every release is
// only a chance to see the stamped command; the attempt ends at its deadline.
void RpcPeer::SendTolerant(int64_t sequence)
{
    ControlBlock& block = m_control.Block();
    const auto window = std::chrono::milliseconds(block.handBackMs.load());
    const int32_t maxResends = block.maxResends.load();
    for (int32_t attempt = 0; attempt <= maxResends && !HostGone(); ++attempt) {
        if (attempt > 0) {
            block.resent.fetch_add(1);
        }
        WriteCommand(sequence);
        m_toPlugin.Release();
        const auto deadline = std::chrono::steady_clock::now() + window;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_fromPlugin.Acquire(static_cast<int32_t>(left.count())) != 0) {
                break;
            }
            if (HandedBack(sequence)) {
                block.confirmed.fetch_add(1);
                return;
            }
        }
    }
    block.abandoned.fetch_add(1);
}

void RpcPeer::WriteCommand(int64_t sequence)
{
    uint8_t command[kCommandLength] = {};
    MsgHeader header{};
    header.msgType = kCommandType;
    header.msgLen = kCommandLength;
    std::memcpy(command, &header, sizeof header);
    std::memcpy(command + kSequenceOffset, &sequence, sizeof sequence);
    std::memcpy(m_bytes, command, sizeof command);
    m_control.Block().attempts.fetch_add(1);
}

bool RpcPeer::HandedBack(int64_t sequence) const
{
    const BufferView seen = View();
    return seen.type == kCommandType && seen.length == kCommandLength &&
           seen.sequence == sequence && seen.source == MODULE_ORVANE_SERVER &&
           seen.destination == MODULE_ORVANE_CLIENT;
}

BufferView RpcPeer::View() const
{
    MsgHeader header{};
    BufferView view;
    std::memcpy(&header, m_bytes, sizeof header);
    std::memcpy(&view.sequence, m_bytes + kSequenceOffset, sizeof view.sequence);
    view.type = header.msgType;
    view.length = header.msgLen;
    view.source = header.srcModuleId;
    view.destination = header.dstModuleId;
    return view;
}

void RpcPeer::Fail(const char* format, ...)
{
    ControlBlock& block = m_control.Block();
    va_list args;
    va_start(args, format);
    std::vsnprintf(block.failure, sizeof block.failure, format, args);
    va_end(args);
    block.failed.store(1);
    std::fprintf(stderr, "rpc-peer: %s\n", block.failure);
}

}  // namespace

int RunRpcPeer(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        std::fprintf(stderr, "rpc-peer: takes no arguments\n");
        return 2;
    }
    RpcPeer peer;
    std::string error;
    if (!peer.OpenControl(error)) {
        std::fprintf(stderr, "rpc-peer: %s\n", error.c_str());
        return 2;
    }
    const bool bridgeOpen = peer.OpenBridge(error);
    if (!bridgeOpen) {
        peer.Fail("%s", error.c_str());
    }
    return peer.Serve(bridgeOpen);
}

namespace {
const bool kPeerRegistered = testsupport::RegisterChildRole(kPeerRole, RunRpcPeer);
}  // namespace

}  // namespace stress
