// The peer's own process: opens the buffer and both semaphores from the RPC side, as an
// RPC-side program does, then runs its actions in order and exits with the index of the first
// that failed. What went wrong goes to standard error, which the test's output shows.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Peer.h"
#include "TestMessages.h"

namespace integration {
namespace {

class RpcSide {
public:
    // False when an object cannot be opened.
    bool Open() {
        return m_buffer.Open(ORVANE_SHARED_MEMORY_NAME, kBufferSize, VSIDE_RPC, nullptr) == 0 &&
               m_buffer.Data() != nullptr &&
               m_fromPlugin.Open(ORVANE_TO_RPC_SEMAPHORE_NAME, VSIDE_RPC, nullptr) == 0 &&
               m_toPlugin.Open(ORVANE_TO_MODULE_SEMAPHORE_NAME, VSIDE_RPC, nullptr) == 0 &&
               m_ack.Open(kAckSemaphore, VSIDE_RPC, nullptr) == 0 &&
               m_go.Open(kGoSemaphore, VSIDE_RPC, nullptr) == 0;
    }

    // Runs one action; false, with the reason in m_failure, when it did not go as asked.
    bool Run(const std::string& action) {
        const size_t colon = action.find(':');
        const std::string verb = action.substr(0, colon);
        const std::string operand = colon == std::string::npos ? "" : action.substr(colon + 1);
        if (verb == "send") {
            return SendCommand(operand);
        }
        if (verb == "handback") {
            return CheckReturned(Stamped(m_lastCommand, MODULE_ORVANE_CLIENT));
        }
        if (verb == "returned") {
            return CheckReturned(m_lastCommand);
        }
        if (verb == "none") {
            return Fails(m_fromPlugin.Acquire(std::stoi(operand)) != 0, "a release came");
        }
        if (verb == "capture") {
            return CaptureTo(operand);
        }
        if (verb == "rewrite") {
            return SendRewriting(std::stoi(operand));
        }
        if (verb == "amid") {
            return SendAmidMessages(std::stoi(operand));
        }
        if (verb == "steal") {
            return StealWakeUps();
        }
        if (verb == "ack") {
            return Fails(m_ack.Release() == 0, "cannot release the ack semaphore");
        }
        if (verb == "go") {
            return Fails(m_go.Acquire(kWaitMs) == 0, "no go from the test");
        }
        return Fails(false, "unknown action");
    }

    const std::string& Failure() const { return m_failure; }

private:
    bool Fails(bool ok, const char* why) {
        if (!ok) {
            m_failure = why;
        }
        return ok;
    }

    uint8_t* Buffer() { return static_cast<uint8_t*>(m_buffer.Data()); }

    Bytes Snapshot() { return Bytes(Buffer(), Buffer() + kBufferSize); }

    bool SendCommand(const std::string& operand) {
        const size_t colon = operand.find(':');
        const int32_t type = std::stoi(operand.substr(0, colon));
        const int32_t msgLen = std::stoi(operand.substr(colon + 1));
        WriteCommand(type, msgLen);
        return Fails(m_toPlugin.Release() == 0, "cannot release FROM_RPC_TO_PLUGIN");
    }

    void WriteCommand(int32_t type, int32_t msgLen) {
        m_lastCommand = PeerCommand(type, msgLen, ++m_sequence);
        std::memcpy(Buffer(), m_lastCommand.data(), m_lastCommand.size());
    }

    bool SendRewriting(int count) {
        for (int i = 0; i < count; ++i) {
            WriteCommand(kRaceCommandType, kRaceCommandLen);
            if (m_toPlugin.Release() != 0) {
                return Fails(false, "cannot release FROM_RPC_TO_PLUGIN");
            }
            // A little later each time, so some rewrites land after the module's checks.
            const auto rewriteAt = std::chrono::steady_clock::now() +
                                   std::chrono::microseconds(i % 16);
            while (std::chrono::steady_clock::now() < rewriteAt) {
            }
            auto* header = reinterpret_cast<MsgHeader*>(Buffer());
            header->msgLen = INT32_MAX;
            header->dstModuleId = MODULE_DS;
            if (m_fromPlugin.Acquire(kWaitMs) != 0) {
                return Fails(false, "no hand-back");
            }
        }
        return true;
    }

    // Nothing orders the peer's own write against a host copy, which would tear the command
    // before the module reads it (the protocol's limit, not the module's). So each host copy
    // is let on by "go" only once the command is written, and the next command waits until
    // that copy has landed: what the copy can still meet is the module taking and posting it.
    bool SendAmidMessages(int count) {
        constexpr int32_t kHandBackWaitMs = 5;
        for (int i = 0; i < count; ++i) {
            while (m_fromPlugin.Acquire(0) == 0) {
            }
            WriteCommand(kRaceCommandType, kRaceCommandLen);
            if (m_toPlugin.Release() != 0 || m_go.Release() != 0) {
                return Fails(false, "cannot release FROM_RPC_TO_PLUGIN or go");
            }
            auto* header = reinterpret_cast<const MsgHeader*>(Buffer());
            do {
                if (m_fromPlugin.Acquire(kWaitMs) != 0) {
                    return Fails(false, "the host's copy never came");
                }
            } while (header->msgType != VMSG_KVT_DATA);
            m_fromPlugin.Acquire(kHandBackWaitMs);  // the hand-back, when it comes after the copy
        }
        return true;
    }

    bool StealWakeUps() {
        if (m_ack.Release() != 0) {
            return Fails(false, "cannot release the ack semaphore");
        }
        while (m_go.Acquire(0) != 0) {
            m_toPlugin.Acquire(kWaitMs);
        }
        return true;
    }

    bool CheckReturned(const Bytes& expected) {
        if (m_fromPlugin.Acquire(kWaitMs) != 0) {
            return Fails(false, "no release of FROM_PLUGIN_TO_RPC");
        }
        return Fails(std::memcmp(Buffer(), expected.data(), expected.size()) == 0,
                     "the buffer does not hold the command as expected");
    }

    bool CaptureTo(const std::string& path) {
        if (m_fromPlugin.Acquire(kWaitMs) != 0) {
            return Fails(false, "no release of FROM_PLUGIN_TO_RPC");
        }
        const Bytes snapshot = Snapshot();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(snapshot.data()),
                   static_cast<std::streamsize>(snapshot.size()));
        file.close();
        return Fails(static_cast<bool>(file), "cannot write the capture");
    }

    VShareMemory m_buffer;
    VSystemSemaphore m_fromPlugin;
    VSystemSemaphore m_toPlugin;
    VSystemSemaphore m_ack;
    VSystemSemaphore m_go;
    uint32_t m_sequence = 0;
    Bytes m_lastCommand;
    std::string m_failure;
};

int PeerRole(const std::vector<std::string>& actions) {
    RpcSide side;
    if (!side.Open()) {
        std::fprintf(stderr, "rpc-peer: cannot open the channel\n");
        return kPeerChannelFailed;
    }
    for (size_t i = 0; i < actions.size(); ++i) {
        if (!side.Run(actions[i])) {
            std::fprintf(stderr, "rpc-peer: action %zu '%s': %s\n", i, actions[i].c_str(),
                         side.Failure().c_str());
            return kPeerFirstAction + static_cast<int>(i);
        }
    }
    return 0;
}

const bool kPeerRoleRegistered = testsupport::RegisterChildRole("rpc-peer", &PeerRole);

}  // namespace
}  // namespace integration
