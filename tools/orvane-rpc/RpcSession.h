// The RPC peer's commands run against an open channel: send (with its hand-back), listen,
// ping and scripts of those. Prints one line per event, prefixed "rpc:".
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <vector>

#include "RpcArgs.h"
#include "RpcChannel.h"

namespace orvane_rpc {

// orvane-rpc's exit codes, as its --help lists them.
enum RpcExitCode : int {
    kRpcOk = 0,
    kRpcUsage = 1,        // bad command line or script line
    kRpcChannel = 2,      // the buffer or a semaphore cannot be opened or released
    kRpcExpectation = 3,  // no hand-back (or one where none was expected), too few messages
    kRpcFile = 4,         // the script cannot be read or the CSV file cannot be written
};

class RpcSession {
public:
    explicit RpcSession(RpcChannel& channel);

    // Runs one command other than help; a script runs its lines in this session.
    int Run(const RpcRequest& request);

private:
    int Send(const RpcRequest& request);
    int Listen(const RpcRequest& request);
    int Ping(const RpcRequest& request);
    int RunScript(std::istream& script, int32_t timeoutMs);

    // Writes a stamped command and signals the module. Gives the command's sequence number and
    // the moment of the signal, where a round trip starts.
    int Post(int32_t msgType, int32_t msgLen, const std::vector<uint8_t>& payload,
             uint32_t& sequence, std::chrono::steady_clock::time_point& signalled);
    // Waits up to timeoutMs for the hand-back of (msgType, sequence); every other release on
    // the way is printed and counted in otherReleases.
    bool AwaitHandBack(int32_t msgType, uint32_t sequence, int32_t timeoutMs, int& otherReleases);
    // Takes releases already waiting, so that a command never overwrites an unread message.
    void TakeWaiting();
    // Prints what the buffer holds after a release.
    void Report(const char* prefix);

    RpcChannel& m_channel;
    uint32_t m_nextSequence;
    std::vector<uint8_t> m_lastReported;  // to point out a release that found the same bytes
};

}  // namespace orvane_rpc
