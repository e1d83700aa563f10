// The peer's own process: opens the channel with orvane_rpc, as an RPC-side program does, then
// runs its actions in order and exits with the index of the first that failed. What went wrong
// goes to standard error, which the test's output shows. The races that break the hand-off rules
// on purpose write the buffer by hand (RawChannel): the library exists to prevent them.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "Peer.h"
#include "RawChannel.h"
#include "TestMessages.h"
#include "orvane_rpc.hpp"

namespace integration {
namespace {

// A command to send, and its number among the peer's sends.
struct PendingSend {
    int32_t type;
    int32_t msgLen;
    uint32_t sequence;
};

class RpcSide {
public:
    // False when the channel or a test semaphore cannot be opened.
    bool Open() {
        if (m_rpc.Open() != ORVANE_RPC_OK) {
            std::fprintf(stderr, "rpc-peer: %s\n", m_rpc.OpenError().c_str());
            return false;
        }
        return m_ack.Open(kAckSemaphore, VSIDE_RPC, nullptr) == 0 &&
               m_go.Open(kGoSemaphore, VSIDE_RPC, nullptr) == 0;
    }

    // Runs one action; false, with the reason in m_failure, when it did not go as asked. A send
    // is made by the action after it, which says what the send waits for.
    bool Run(const std::string& action) {
        const size_t colon = action.find(':');
        const std::string verb = action.substr(0, colon);
        const std::string operand = colon == std::string::npos ? "" : action.substr(colon + 1);
        if (m_pending && verb != "handback" && verb != "returned" && verb != "none") {
            return Fails(false, "a send must be followed by what it expects");
        }
        if (verb == "send") {
            const size_t split = operand.find(':');
            m_pending = PendingSend{std::stoi(operand.substr(0, split)),
                                    std::stoi(operand.substr(split + 1)), ++m_sequence};
            return true;
        }
        if (verb == "handback") {
            return SendPending(ORVANE_RPC_OK, kWaitMs);
        }
        if (verb == "returned") {
            return SendPending(ORVANE_RPC_UNPOSTED, kWaitMs);
        }
        if (verb == "none") {
            return m_pending ? SendPending(ORVANE_RPC_TIMEOUT, std::stoi(operand))
                             : NothingFor(std::stoi(operand));
        }
        if (verb == "capture") {
            return CaptureTo(operand);
        }
        if (verb == "rewrite") {
            return OpenRaw() && SendRewriting(std::stoi(operand));
        }
        if (verb == "amid") {
            return OpenRaw() && SendAmidMessages(std::stoi(operand));
        }
        if (verb == "steal") {
            return OpenRaw() && StealWakeUps();
        }
        if (verb == "ack") {
            return Fails(m_ack.Release() == 0, "cannot release the ack semaphore");
        }
        if (verb == "go") {
            return Fails(m_go.Acquire(kWaitMs) == 0, "no go from the test");
        }
        return Fails(false, "unknown action");
    }

    bool Finished() { return Fails(!m_pending, "a send must be followed by what it expects"); }

    const std::string& Failure() const { return m_failure; }

private:
    bool Fails(bool ok, const std::string& why) {
        if (!ok) {
            m_failure = why;
        }
        return ok;
    }

    // Sends the pending command through the library and waits up to waitMs: the library must
    // answer expected, and no other release may come meanwhile. A command the module takes as
    // a client's or the display service's goes through the library's checks; any other
    // (a refused type or length) unchecked.
    bool SendPending(int expected, int32_t waitMs) {
        const PendingSend send = *m_pending;
        m_pending.reset();
        const Bytes command = PeerCommand(send.type, send.msgLen, send.sequence);
        const Bytes payload(command.begin() + sizeof(MsgHeader), command.end());
        const bool whole = send.msgLen == static_cast<int32_t>(command.size());
        const orvane_rpc_counters before = m_rpc.Counters();
        int result = ORVANE_RPC_OK;
        if (whole && OrvaneRpcHandlingOf(send.type) == ORVANE_POST_TO_CLIENT) {
            result = m_rpc.SendCommand(send.type, payload, waitMs);
        } else if (whole && OrvaneRpcHandlingOf(send.type) == ORVANE_POST_TO_DS) {
            result = m_rpc.SendDsRequest(payload, waitMs);
            if (result == ORVANE_RPC_OK) {
                m_rpc.Receive(waitMs, &result);  // no hand-back comes: a time-out
            }
        } else {
            result = m_rpc.SendUnchecked(send.type, send.msgLen, payload, waitMs);
        }
        if (result != expected) {
            return Fails(false, std::string("the send gave ") +
                                    orvane::RpcChannel::ResultName(result) + ", not " +
                                    orvane::RpcChannel::ResultName(expected));
        }
        return NoOtherRelease(before);
    }

    bool NothingFor(int32_t ms) {
        const orvane_rpc_counters before = m_rpc.Counters();
        int result = ORVANE_RPC_OK;
        return Fails(!m_rpc.Receive(ms, &result) && result == ORVANE_RPC_TIMEOUT,
                     "a release came") &&
               NoOtherRelease(before);
    }

    // Releases that brought a message, nothing new, or a hand-back no wait took.
    bool NoOtherRelease(const orvane_rpc_counters& before) {
        const orvane_rpc_counters after = m_rpc.Counters();
        return Fails(after.messages == before.messages && after.repeats == before.repeats &&
                         after.lateHandBacks == before.lateHandBacks,
                     "a release came");
    }

    // The message through the library, then the whole buffer as it is, by hand: the library
    // hands out only the bytes that the module copies, and the zeros after them show that the
    // copy cleared the rest. Nothing writes the buffer until the test lets the next copy on.
    bool CaptureTo(const std::string& path) {
        const std::optional<Bytes> message = m_rpc.Receive(kWaitMs);
        if (!message) {
            return Fails(false, "no message");
        }
        if (!OpenRaw()) {
            return false;
        }
        const Bytes snapshot(m_raw.Buffer(), m_raw.Buffer() + kBufferSize);
        if (!std::equal(message->begin(), message->end(), snapshot.begin())) {
            return Fails(false, "the buffer does not hold the message received");
        }
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(snapshot.data()),
                   static_cast<std::streamsize>(snapshot.size()));
        file.close();
        return Fails(static_cast<bool>(file), "cannot write the capture");
    }

    bool OpenRaw() { return m_rawOpen || Fails(m_rawOpen = m_raw.Open(), "cannot open by hand"); }

    void WriteCommand(int32_t type, int32_t msgLen) {
        const Bytes command = PeerCommand(type, msgLen, ++m_sequence);
        std::memcpy(m_raw.Buffer(), command.data(), command.size());
    }

    // By hand: the library never changes a command after its signal.
    bool SendRewriting(int count) {
        for (int i = 0; i < count; ++i) {
            WriteCommand(kRaceCommandType, kRaceCommandLen);
            if (m_raw.ToModule().Release() != 0) {
                return Fails(false, "cannot release FROM_RPC_TO_PLUGIN");
            }
            // A little later each time, so some rewrites land after the module's checks.
            const auto rewriteAt = std::chrono::steady_clock::now() +
                                   std::chrono::microseconds(i % 16);
            while (std::chrono::steady_clock::now() < rewriteAt) {
            }
            auto* header = reinterpret_cast<MsgHeader*>(m_raw.Buffer());
            header->msgLen = INT32_MAX;
            header->dstModuleId = MODULE_DS;
            if (m_raw.ToRpc().Acquire(kWaitMs) != 0) {
                return Fails(false, "no hand-back");
            }
        }
        return true;
    }

    // By hand, to let each host copy on ("go") between the write and the signal, which the
    // library does not stop for. Nothing orders the peer's own write against a host copy, which
    // would tear the command before the module reads it (the protocol's limit, not the
    // module's). So each host copy is let on by "go" only once the command is written, and the
    // next command waits until that copy has landed: what the copy can still meet is the module
    // taking and posting it.
    bool SendAmidMessages(int count) {
        constexpr int32_t kHandBackWaitMs = 5;
        for (int i = 0; i < count; ++i) {
            while (m_raw.ToRpc().Acquire(0) == 0) {
            }
            WriteCommand(kRaceCommandType, kRaceCommandLen);
            if (m_raw.ToModule().Release() != 0 || m_go.Release() != 0) {
                return Fails(false, "cannot release FROM_RPC_TO_PLUGIN or go");
            }
            auto* header = reinterpret_cast<const MsgHeader*>(m_raw.Buffer());
            do {
                if (m_raw.ToRpc().Acquire(kWaitMs) != 0) {
                    return Fails(false, "the host's copy never came");
                }
            } while (header->msgType != VMSG_KVT_DATA);
            m_raw.ToRpc().Acquire(kHandBackWaitMs);  // the hand-back, when it comes after the copy
        }
        return true;
    }

    // By hand: waits on "FROM_RPC_TO_PLUGIN" as the worker does, which no RPC side may.
    bool StealWakeUps() {
        if (m_ack.Release() != 0) {
            return Fails(false, "cannot release the ack semaphore");
        }
        while (m_go.Acquire(0) != 0) {
            m_raw.ToModule().Acquire(kWaitMs);
        }
        return true;
    }

    orvane::RpcChannel m_rpc;
    RawChannel m_raw;
    bool m_rawOpen = false;
    VSystemSemaphore m_ack;
    VSystemSemaphore m_go;
    uint32_t m_sequence = 0;
    std::optional<PendingSend> m_pending;
    std::string m_failure;
};

int PeerRole(const std::vector<std::string>& actions) {
    RpcSide side;
    if (!side.Open()) {
        std::fprintf(stderr, "rpc-peer: cannot open the channel\n");
        return kPeerChannelFailed;
    }
    for (size_t i = 0; i <= actions.size(); ++i) {
        const bool ran = i < actions.size() ? side.Run(actions[i]) : side.Finished();
        if (!ran) {
            const size_t failed = i < actions.size() ? i : actions.size() - 1;
            std::fprintf(stderr, "rpc-peer: action %zu '%s': %s\n", failed, actions[failed].c_str(),
                         side.Failure().c_str());
            return kPeerFirstAction + static_cast<int>(failed);
        }
    }
    return 0;
}

const bool kPeerRoleRegistered = testsupport::RegisterChildRole("rpc-peer", &PeerRole);

}  // namespace
}  // namespace integration
