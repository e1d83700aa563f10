// The RPC peer's commands run on an open orvane_rpc channel: send (with its hand-back), listen,
// ping and scripts of those. Prints one line per event, prefixed "rpc:".
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "RpcArgs.h"
#include "orvane_rpc.hpp"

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
    explicit RpcSession(orvane::RpcChannel& channel);

    // Runs one command other than help; a script runs its lines in this session.
    int Run(const RpcRequest& request);

private:
    int Send(const RpcRequest& request);
    int Listen(const RpcRequest& request);
    int Ping(const RpcRequest& request);
    int RunScript(std::istream& script, int32_t timeoutMs);

    // Writes the request's command and waits up to waitMs for its hand-back: through the
    // library's checks when the command is one they pass, else unchecked. The library's result.
    int SendOnce(const RpcRequest& request, int32_t waitMs);
    // Prints every message the library has queued and every release it only counted; returns
    // how many.
    int ReportQueued(const std::string& prefix);
    // Waits up to timeoutMs for releases that bring something and prints them; returns how
    // many (0: none came).
    int ReportNext(int32_t timeoutMs);
    void ReportMessage(const std::string& prefix, const std::vector<uint8_t>& message);
    // Prints the releases that the library counted since the last look: those that found the
    // buffer as it was (repeats) and hand-backs that no wait of ours took.
    int ReportCounted(const std::string& prefix);
    // The channel failed: prints why. kRpcChannel.
    int ChannelFailed(int result);

    orvane::RpcChannel& m_channel;
    uint32_t m_sent = 0;              // commands sent, which numbers them
    std::string m_lastDescription;    // of the last release: a repeat shows these bytes again
    orvane_rpc_counters m_counted{};  // the library's counters at the last look
};

}  // namespace orvane_rpc
