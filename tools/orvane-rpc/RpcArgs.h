// The RPC peer's command line, also the grammar of each line of its scripts: a command word,
// its operands and --options, parsed into RpcRequest with every check the text allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_rpc {

enum class RpcVerb { Help, Send, Listen, Ping, Script, Wait, Echo };

// What a send counts as success: its hand-back, or (for a display-service request or a type
// the module refuses) none within the wait.
enum class Expectation { HandBack, None };

constexpr int32_t kDefaultTimeoutMs = 2000;
constexpr int32_t kDefaultPingCount = 1000;

struct RpcRequest {
    RpcVerb verb = RpcVerb::Help;
    int32_t timeoutMs = kDefaultTimeoutMs;  // the longest wait for any one release
    int32_t msgType = 0;                    // send; ping (default 0x2D82)
    int32_t msgLen = 0;                     // header's msgLen: --len, else header plus payload
    std::vector<uint8_t> payload;           // bytes after the header
    int32_t waitMs = 0;                     // send: how long to wait for the hand-back
    Expectation expect = Expectation::HandBack;
    int32_t count = 1;   // listen (0: until a wait times out); ping
    int32_t warmup = 0;  // ping: round trips left out of the figures
    std::string path;    // ping --csv FILE; script FILE (empty: stdin)
    std::string text;    // echo
};

// args excludes the program name. defaultTimeoutMs is what --timeout-ms falls back to (a
// script passes the one of its own command line).
bool ParseRpcArgs(const std::vector<std::string>& args, int32_t defaultTimeoutMs,
                  RpcRequest& request, std::string& error);

}  // namespace orvane_rpc
