// The test's side of the peer: the action texts, starting the peer and reading its exit.
#include <chrono>
#include <fstream>
#include <iterator>

#include "Peer.h"

namespace integration {
namespace {

// Room for every action's own waits, which are bounded by kWaitMs each.
constexpr std::chrono::seconds kPeerTimeLimit(60);

}  // namespace

// RpcSide::Run cuts the text at its first colon into verb and operand, then cuts this operand
// again: Send(7, 24) gives "send:7:24", read back as type 7 and msgLen 24.
std::string Send(int32_t type, int32_t msgLen) {
    return "send:" + std::to_string(type) + ":" + std::to_string(msgLen);
}
std::string HandBack() { return "handback"; }
std::string ReturnedUnposted() { return "returned"; }
std::string NoRelease(int32_t ms) { return "none:" + std::to_string(ms); }
// The path may itself hold colons, since Run splits only at the first one.
std::string Capture(const std::string& path) { return "capture:" + path; }
std::string SendRewriting(int count) { return "rewrite:" + std::to_string(count); }
std::string SendAmidMessages(int count) { return "amid:" + std::to_string(count); }
std::string StealWakeUps() { return "steal"; }
std::string Ack() { return "ack"; }
std::string AwaitGo() { return "go"; }

PeerProcess::PeerProcess(const TestChannel& channel, PeerActions actions)
    : m_actions(std::move(actions)) {
    // The actions travel to the child as its arguments; m_actions stays here so that Finish can
    // name the one that failed.
    m_started =
        testsupport::StartChildRole(m_child, "rpc-peer", m_actions, channel.ChildEnvironment());
}

std::string PeerProcess::Finish() {
    const testsupport::ChildExit exit = m_child.Wait(kPeerTimeLimit);
    if (!m_started || !exit.started) {
        return "the peer did not start: " + exit.error;
    }
    if (exit.timedOut) {
        return "the peer did not end in time";
    }
    const int code = exit.exitCode;
    if (code == 0) {
        return std::string();
    }
    if (code == kPeerChannelFailed) {
        return "the peer could not open the channel";
    }
    // PeerRole exits with kPeerFirstAction plus the index, so 12 means action 2. A code below 10
    // wraps to a huge size_t here, which is why the next test also checks code itself. A send left
    // without its follow-up is reported as the last action.
    const size_t action = static_cast<size_t>(code - kPeerFirstAction);
    if (code >= kPeerFirstAction && action < m_actions.size()) {
        return "the peer failed at action " + std::to_string(action) + " '" + m_actions[action] +
               "'";
    }
    return "the peer ended with exit code " + std::to_string(code);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that did not open yields the end iterator at once, hence an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

}  // namespace integration
