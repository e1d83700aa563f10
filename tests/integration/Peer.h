// The RPC side of a test, in a process of its own: this test executable started again in the
// role "rpc-peer", which opens the channel with orvane_rpc, as an RPC-side program does, and runs
// a list of actions in order. The test builds the list with the functions below and reads the
// outcome from the peer's exit: which action failed, or none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestChannel.h"

namespace integration {

using PeerActions = std::vector<std::string>;

// The command PeerCommand(type, msgLen, n), where n counts the peer's sends from 1 (orvane_rpc
// puts its own number in bytes 0..3: see Renumbered). The action after it sends it and says
// what the send waits for: one of the next three.
std::string Send(int32_t type, int32_t msgLen = 24);
// Its hand-back: the buffer then holds the command stamped from this module to the Orvane
// client and otherwise unchanged (orvane_rpc checks that).
std::string HandBack();
// A release that finds the command exactly as it was sent: handed back without being posted.
std::string ReturnedUnposted();
// No release of "FROM_PLUGIN_TO_RPC" may come within ms (after a send: for it).
std::string NoRelease(int32_t ms);
// Waits for a message and writes the whole buffer, as it then is, to the file at path.
std::string Capture(const std::string& path);
// The races below write the buffer by hand, as orvane_rpc never would.
// Sends count client commands of 64 bytes one after the other, each numbered like Send. Within
// microseconds after each release the peer rewrites the command's msgLen to INT32_MAX and its
// destination to the display service, then waits for the hand-back.
std::string SendRewriting(int count);
// Sends count client commands of 64 bytes while the host copies a data message into the
// buffer: after writing each, the peer releases "go" (the host then copies once) and
// "FROM_RPC_TO_PLUGIN", and writes the next only after the copy has landed.
std::string SendAmidMessages(int count);
// Waits on "FROM_RPC_TO_PLUGIN" like the worker does, taking every release it gets, until the
// test releases "go" (and then once more "FROM_RPC_TO_PLUGIN" to end the last wait).
std::string StealWakeUps();
// Releases the channel's "ack" semaphore / waits for its "go" semaphore.
std::string Ack();
std::string AwaitGo();

class PeerProcess {
public:
    // Starts the peer on channel's prefix.
    PeerProcess(const TestChannel& channel, PeerActions actions);
    // Waits for the peer to end (killing it after a time limit). Empty when it ran every
    // action; else which action failed, or why it did not run or end.
    std::string Finish();

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

private:
    PeerActions m_actions;
    testsupport::ChildProcess m_child;
    bool m_started = false;
};

// The peer's exit codes: 0 when every action ran, kPeerChannelFailed when the channel cannot be
// opened, kPeerFirstAction + i when action i (from 0) failed.
constexpr int kPeerChannelFailed = 2;
constexpr int kPeerFirstAction = 10;

// Reads a file the peer wrote; empty when there is none.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace integration
