// The stress peer: per command it writes the command at the start of the shared buffer,
// releases "FROM_RPC_TO_PLUGIN" and waits for "FROM_PLUGIN_TO_RPC", then checks that the buffer
// shows its own command stamped by the module. Strict batches stop at the first fault; tolerant
// ones and the churn phase's (platform copies overwrite the buffer meanwhile, and the bridge
// stops and starts) count misses and resend.
#include "RpcPeer.h"

#include <chrono>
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

namespace stress {
namespace {

// The host asks for something at least this often; longer means it hangs. A host that has ended
// is noticed sooner, by the parent check between waits and between commands.
constexpr int32_t kIdleTimeoutMs = 120000;
constexpr int32_t kIdleSliceMs = 500;
constexpr int64_t kCommandsPerParentCheck = 1024;
// Checked writes: read-backs before the command is released as it is, and the pause before the
// last one.
constexpr int32_t kMaxChecks = 16;
constexpr auto kSettle = std::chrono::microseconds(50);
static_assert(kCommandLength == kChurnHeadLength, "a hand-back is known by the same head");

// What the buffer shows after a release, to a peer that checks its writes.
enum class Taken {
    No,     // not the hand-back: the buffer holds something else
    Whole,  // the hand-back, the command whole as the worker took it
    Torn,   // the hand-back of the command torn in the buffer, so taken and posted torn
};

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
    void SendChurn();
    bool SendStrict(int64_t sequence);
    // checkedWrites: each attempt is a WriteChecked, every hand-back is checked with TakenAs,
    // and a late hand-back spares the resend.
    void SendTolerant(bool checkedWrites);
    // Makes the numbered command `sequence` the one to send.
    void PrepareNumbered(int64_t sequence);
    // Keeps the stamped head of the command just prepared, by which its hand-back is known.
    void KeepHandBackHead();
    void WriteCommand();
    void WriteChecked();
    Taken TakenAs();
    bool HoldsCommand(const uint8_t* bytes) const;
    bool HandedBack() const;
    BufferView View() const;

    ControlChannel m_control;
    VShareMemory m_buffer;
    VSystemSemaphore m_fromPlugin;
    VSystemSemaphore m_toPlugin;
    uint8_t* m_bytes = nullptr;
    const int m_host = ParentProcessId();
    // The command to send, written again for every attempt.
    std::vector<uint8_t> m_command = std::vector<uint8_t>(kChurnMaxLength);
    size_t m_commandLength = 0;
    int64_t m_sequence = 0;
    std::vector<uint8_t> m_seen = std::vector<uint8_t>(kChurnMaxLength);  // TakenAs's copy
    uint8_t m_handBackHead[kChurnHeadLength] = {};
};

bool RpcPeer::OpenBridge(std::string& error) {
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
    for (int64_t i = 0; i < count; ++i) {
        if (i % kCommandsPerParentCheck == kCommandsPerParentCheck - 1 && HostGone()) {
            Fail("the host ended during the batch");
            return;
        }
        const int64_t sequence = block.nextSequence.load();
        PrepareNumbered(sequence);
        if (tolerant) {
            SendTolerant(false);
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

// The churn phase: the host threads stop and start the bridge and copy messages into the buffer
// all the while, so every command is sent as tolerant ones are. Each attempt writes the same
// bytes, so a resend that meets the worker still reading the buffer changes nothing it reads.
void RpcPeer::SendChurn() {
    ControlBlock& block = m_control.Block();
    if (block.failed.load() != 0) {
        return;
    }
    const int64_t count = block.batchSize.load();
    for (int64_t sequence = 0; sequence < count && !HostGone(); ++sequence) {
        m_commandLength = static_cast<size_t>(BuildChurnCommand(sequence, m_command.data()));
        m_sequence = sequence;
        KeepHandBackHead();
        SendTolerant(true);
        block.churnFinished.store(sequence + 1);
    }
}

bool RpcPeer::SendStrict(int64_t sequence) {
    const int32_t handBackMs = m_control.Block().handBackMs.load();
    WriteCommand();
    m_toPlugin.Release();
    if (m_fromPlugin.Acquire(handBackMs) != 0) {
        Fail("command %" PRId64 ": no hand-back within %d ms", sequence, handBackMs);
        return false;
    }
    if (!HandedBack()) {
        const BufferView seen = View();
        Fail("command %" PRId64
             ": after the hand-back the buffer holds type 0x%x, msgLen %d, "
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
void RpcPeer::SendTolerant(bool checkedWrites) {
    ControlBlock& block = m_control.Block();
    const auto window = std::chrono::milliseconds(block.handBackMs.load());
    const int32_t maxResends = block.maxResends.load();
    bool torn = false;  // the last attempt's hand-back showed it torn
    for (int32_t attempt = 0; attempt <= maxResends && !HostGone(); ++attempt) {
        if (attempt > 0) {
            // The worker stamps the command where it lies as it takes it: a hand-back that
            // came after the deadline shows still, unless a copy has overwritten it.
            if (checkedWrites && !torn && TakenAs() == Taken::Whole) {
                block.confirmed.fetch_add(1);
                return;
            }
            torn = false;
            block.resent.fetch_add(1);
        }
        if (checkedWrites) {
            WriteChecked();
        } else {
            WriteCommand();
        }
        m_toPlugin.Release();
        const auto deadline = std::chrono::steady_clock::now() + window;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                m_fromPlugin.Acquire(static_cast<int32_t>(left.count())) != 0) {
                break;
            }
            const Taken taken = checkedWrites ? TakenAs() : HandedBack() ? Taken::Whole : Taken::No;
            if (taken == Taken::Whole) {
                block.confirmed.fetch_add(1);
                return;
            }
            if (taken == Taken::Torn) {
                torn = true;
                break;  // posted torn: sent again at once
            }
        }
    }
    block.abandoned.fetch_add(1);
}

void RpcPeer::PrepareNumbered(int64_t sequence) {
    MsgHeader header{};
    header.msgType = kCommandType;
    header.msgLen = kCommandLength;
    std::memset(m_command.data(), 0, kCommandLength);
    std::memcpy(m_command.data(), &header, sizeof header);
    std::memcpy(m_command.data() + kSequenceOffset, &sequence, sizeof sequence);
    m_commandLength = kCommandLength;
    m_sequence = sequence;
    KeepHandBackHead();
}

void RpcPeer::KeepHandBackHead() {
    std::memcpy(m_handBackHead, m_command.data(), sizeof m_handBackHead);
    StampPostedHeader(m_handBackHead);
}

// One plain copy: in the command phase host traffic keeps off the buffer, or (server-bound) what
// it costs is only measured.
void RpcPeer::WriteCommand() {
    std::memcpy(m_bytes, m_command.data(), m_commandLength);
    m_control.Block().attempts.fetch_add(1);
}

// Two writers besides this one can meet a write of the command. A worker still to take an
// earlier release would read the buffer while it changes: so first the releases that it has not
// taken are taken back. A copy of the module's that overlaps the write can leave the command's
// header over the copy's zeros, which the worker would post: so the header goes first (a copy
// that starts after it leaves its own header, which the worker ignores), and the command is read
// back and written again until it reads back whole with no copy ended since the last read (every
// copy releases "FROM_PLUGIN_TO_RPC" once it is done; one under way during a read may have
// written behind it), and once more after a pause. The releases taken here are copies', or a
// late hand-back, which the resend earns again. What is left: a copy held up through the pause
// (its thread descheduled in the middle of it), which TakenAs finds out unless another copy comes
// before the hand-back is read; and a worker that took a release long ago and has still not read
// the buffer.
void RpcPeer::WriteChecked() {
    ControlBlock& block = m_control.Block();
    while (m_toPlugin.Acquire(0) == 0) {
    }
    bool write = true;
    bool settled = false;  // the last read came after the pause
    for (int32_t check = 0; check < kMaxChecks; ++check) {
        if (write) {
            while (m_fromPlugin.Acquire(0) == 0) {
            }
            std::memcpy(m_bytes, m_command.data(), kChurnHeadLength);
            std::memcpy(m_bytes + kChurnHeadLength, m_command.data() + kChurnHeadLength,
                        m_commandLength - kChurnHeadLength);
            block.attempts.fetch_add(1);
        }
        write = !HoldsCommand(m_bytes);
        if (write) {
            block.rewritten.fetch_add(1);
            settled = false;
        } else if (m_fromPlugin.Acquire(0) == 0) {
            settled = false;
        } else if (settled) {
            return;
        } else {
            // Once more after a pause: a copy held up by a fault or an interrupt shows by then.
            const auto until = std::chrono::steady_clock::now() + kSettle;
            while (std::chrono::steady_clock::now() < until) {
            }
            settled = true;
        }
    }
}

// Between the worker's taking of a command (under the module's lock, its stamp in place
// included) and the next copy, nothing writes the buffer: so after the hand-back it shows what
// the worker took and posted, unless a copy has come since, which leaves its own head. A command
// torn there was posted torn; the host learns which, by a hash of those bytes, and it is resent.
Taken RpcPeer::TakenAs() {
    std::memcpy(m_seen.data(), m_bytes, m_commandLength);
    if (std::memcmp(m_seen.data(), m_handBackHead, sizeof m_handBackHead) != 0) {
        return Taken::No;
    }
    if (HoldsCommand(m_seen.data())) {
        return Taken::Whole;
    }
    ControlBlock& block = m_control.Block();
    const int32_t index = block.tornSeen.fetch_add(1);
    if (index < kMaxTornReports) {
        block.tornReports[index] = {m_sequence, HashBytes(m_seen.data(), m_commandLength)};
    }
    return Taken::Torn;
}

// The command as written, but for the two module fields, which the worker stamps where the
// command lies when it takes an earlier attempt of it.
bool RpcPeer::HoldsCommand(const uint8_t* bytes) const {
    constexpr size_t kSource = offsetof(MsgHeader, srcModuleId);
    constexpr size_t kDestination = offsetof(MsgHeader, dstModuleId);
    constexpr size_t kField = sizeof(int32_t);
    const uint8_t* command = m_command.data();
    return std::memcmp(bytes, command, kSource) == 0 &&
           std::memcmp(bytes + kSource + kField, command + kSource + kField,
                       kDestination - kSource - kField) == 0 &&
           std::memcmp(bytes + kDestination + kField, command + kDestination + kField,
                       m_commandLength - kDestination - kField) == 0;
}

// The command's header and sequence number with the module's stamp. Its bytes 0..3 and 8..11,
// which the module never writes, keep a copied-in message from ever passing for it.
bool RpcPeer::HandedBack() const {
    return std::memcmp(m_bytes, m_handBackHead, sizeof m_handBackHead) == 0;
}

BufferView RpcPeer::View() const {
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
