// The stress peer, on orvane_rpc: per command the library writes it, signals the module and
// waits for its hand-back, which it checks is the command stamped and otherwise as written.
// Strict batches stop at the first fault; tolerant ones and the churn phase's (platform copies
// overwrite the buffer meanwhile, and the bridge stops and starts) count misses and resend.
#include "RpcPeer.h"

#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ChildProcess.h"
#include "ChurnCommand.h"
#include "ControlChannel.h"
#include "ParentProcess.h"
#include "orvane_rpc.hpp"

namespace stress {
namespace {

// The host asks for something at least this often; longer means it hangs. A host that has ended
// is noticed sooner, by the parent check between waits and between commands.
constexpr int32_t kIdleTimeoutMs = 120000;
constexpr int32_t kIdleSliceMs = 500;
constexpr int64_t kCommandsPerParentCheck = 1024;

using Bytes = orvane::RpcChannel::Bytes;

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
    void SendChurn();
    bool SendStrict(int64_t sequence);
    // Sends the command of type with m_payload until it is handed back whole, at most
    // maxResends times more.
    void SendTolerant(int32_t type, int64_t sequence);
    // Whether a release came since before that was not a hand-back (a strict batch has none).
    bool OtherRelease(const orvane_rpc_counters& before) const;
    // The library's releases that brought nothing new, for the host's figures.
    void ReportRepeats();
    void DropMessages();

    ControlChannel m_control;
    orvane::RpcChannel m_rpc;
    const int m_host = ParentProcessId();
    Bytes m_payload;  // of the command to send, sent again for every attempt
};

bool RpcPeer::OpenBridge(std::string& error) {
    if (m_rpc.Open() != ORVANE_RPC_OK) {
        error = m_rpc.OpenError();
        return false;
    }
    return true;
}

int RpcPeer::Serve(bool bridgeOpen) {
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
        } else if (request == PeerRequest::SendChurn) {
            SendChurn();
        } else {
            Fail("unknown request %d", static_cast<int>(request));
        }
        m_control.Answer();
    }
}

bool RpcPeer::AwaitRequest() {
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

void RpcPeer::SendBatch() {
    ControlBlock& block = m_control.Block();
    if (block.failed.load() != 0) {
        return;  // the channel's state is unknown after a fault; the host stops at the answer
    }
    const int64_t count = block.batchSize.load();
    const bool tolerant = block.tolerant.load() != 0;
    m_payload.resize(sizeof(int64_t));
    for (int64_t i = 0; i < count; ++i) {
        if (i % kCommandsPerParentCheck == kCommandsPerParentCheck - 1 && HostGone()) {
            Fail("the host ended during the batch");
            return;
        }
        const int64_t sequence = block.nextSequence.load();
        std::memcpy(m_payload.data(), &sequence, sizeof sequence);
        if (tolerant) {
            SendTolerant(kCommandType, sequence);
        } else if (!SendStrict(sequence)) {
            return;
        }
        block.nextSequence.store(sequence + 1);
    }
    if (tolerant) {
        DropMessages();
        return;
    }
    // Nothing but our hand-backs releases "FROM_PLUGIN_TO_RPC" in a strict batch: one more
    // release would be a second hand-back of some command.
    const orvane_rpc_counters before = m_rpc.Counters();
    if (m_rpc.Receive(0) || OtherRelease(before)) {
        Fail("an extra release of FROM_PLUGIN_TO_RPC after command %" PRId64
             " had been handed back",
             block.nextSequence.load() - 1);
    }
    ReportRepeats();
}

// The churn phase: the host threads stop and start the bridge and copy messages into the buffer
// all the while, so every command is sent as tolerant ones are.
void RpcPeer::SendChurn() {
    ControlBlock& block = m_control.Block();
    if (block.failed.load() != 0) {
        return;
    }
    const int64_t count = block.batchSize.load();
    std::vector<uint8_t> command(kChurnMaxLength);
    for (int64_t sequence = 0; sequence < count && !HostGone(); ++sequence) {
        const int32_t length = BuildChurnCommand(sequence, command.data());
        m_payload.assign(command.begin() + sizeof(MsgHeader), command.begin() + length);
        SendTolerant(ChurnCommandType(sequence), sequence);
        block.churnFinished.store(sequence + 1);
    }
    DropMessages();
}

bool RpcPeer::SendStrict(int64_t sequence) {
    ControlBlock& block = m_control.Block();
    const int32_t handBackMs = block.handBackMs.load();
    const orvane_rpc_counters before = m_rpc.Counters();
    block.attempts.fetch_add(1);
    const int result = m_rpc.SendCommand(kCommandType, m_payload, handBackMs);
    if (result == ORVANE_RPC_TIMEOUT) {
        Fail("command %" PRId64 ": no hand-back within %d ms", sequence, handBackMs);
        return false;
    }
    if (result != ORVANE_RPC_OK) {
        Fail("command %" PRId64 ": %s %s", sequence, orvane::RpcChannel::ResultName(result),
             m_rpc.LastError().c_str());
        return false;
    }
    if (OtherRelease(before)) {
        Fail("command %" PRId64 ": a release that was not its hand-back came", sequence);
        return false;
    }
    block.confirmed.fetch_add(1);
    return true;
}

// Platform copies clear the buffer and release "FROM_PLUGIN_TO_RPC" too, so a command can be
// lost or its hand-back overwritten: each attempt ends at its deadline and the command is sent
// again. One posted torn (a copy met the write, which the library's checks missed) is sent again
// at once; the torn post it leaves is the protocol's, and the host is told which command it was.
void RpcPeer::SendTolerant(int32_t type, int64_t sequence) {
    ControlBlock& block = m_control.Block();
    const int32_t window = block.handBackMs.load();
    const int32_t maxResends = block.maxResends.load();
    for (int32_t attempt = 0; attempt <= maxResends && !HostGone(); ++attempt) {
        if (attempt > 0) {
            block.resent.fetch_add(1);
        }
        block.attempts.fetch_add(1);
        const int result = m_rpc.SendCommand(type, m_payload, window);
        if (result == ORVANE_RPC_OK) {
            block.confirmed.fetch_add(1);
            return;
        }
        if (result == ORVANE_RPC_TORN) {
            const int32_t index = block.tornSeen.fetch_add(1);
            if (index < kMaxTornReports) {
                block.tornReports[index] = sequence;
            }
        }
    }
    block.abandoned.fetch_add(1);
}

bool RpcPeer::OtherRelease(const orvane_rpc_counters& before) const {
    const orvane_rpc_counters after = m_rpc.Counters();
    return after.messages != before.messages || after.repeats != before.repeats ||
           after.lateHandBacks != before.lateHandBacks;
}

void RpcPeer::ReportRepeats() { m_control.Block().repeats.store(m_rpc.Counters().repeats); }

// What the host threads copied over is theirs to check, not the peer's; the next batch starts
// with none queued.
void RpcPeer::DropMessages() {
    while (m_rpc.Receive(0)) {
    }
    ReportRepeats();
}

void RpcPeer::Fail(const char* format, ...) {
    ControlBlock& block = m_control.Block();
    va_list args;
    va_start(args, format);
    std::vsnprintf(block.failure, sizeof block.failure, format, args);
    va_end(args);
    block.failed.store(1);
    std::fprintf(stderr, "rpc-peer: %s\n", block.failure);
}

}  // namespace

int RunRpcPeer(const std::vector<std::string>& args) {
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
