// Parsing of the RPC peer's commands. Options are collected first and checked against the
// command afterwards, so --timeout-ms may stand before or after the command word.
#include "RpcArgs.h"

#include <utility>

#include "MsgNames.h"
#include "OrvaneProtocol.h"
#include "ScriptText.h"

namespace orvane_rpc {
namespace {

using orvane_tools::ParseInt32;
using orvane_tools::ParseTypeOrNumber;

// One hour, 3600000 ms, the upper bound for --timeout-ms, --wait-ms and the wait command.
constexpr int32_t kMaxWaitMs = 3600 * 1000;
// Applies to --count and --warmup separately. Ping adds the two, and 200000000 at most still fits
// an int32_t.
constexpr int32_t kMaxCount = 100 * 1000 * 1000;

// One row of the command table: ParseRpcArgs takes from it which options and how many operands a
// command may have.
struct VerbInfo {
    const char* name;
    RpcVerb verb;
    const char* options;  // the --options it takes besides --timeout-ms, blank-separated
    size_t minOperands;
    size_t maxOperands;
};

// Each options string needs a blank at both ends, because the lookup searches for the option with
// a blank on either side. A lone blank means that nothing besides --timeout-ms is taken. The echo
// command has no row, as it is handled before the lookup.
constexpr VerbInfo kVerbs[] = {
    {"send", RpcVerb::Send, " --len --payload --wait-ms --expect ", 1, 1},
    {"listen", RpcVerb::Listen, " --count ", 0, 0},
    {"ping", RpcVerb::Ping, " --count --type --len --payload --warmup --csv ", 0, 0},
    {"script", RpcVerb::Script, " ", 0, 1},
    {"wait", RpcVerb::Wait, " ", 1, 1},
};

// The pointer leads into the constant table and stays valid for the whole run; null means an
// unknown word.
const VerbInfo* FindVerb(const std::string& word) {
    for (const VerbInfo& candidate : kVerbs) {
        if (word == candidate.name) {
            return &candidate;
        }
    }
    return nullptr;
}

// Both bounds are inclusive. A number out of range has already been stored in value when false is
// returned, so the request must be dropped then. For example 3600001 for --wait-ms fails with the
// range 0..3600000 in the message.
bool ParseBounded(const std::string& option, const std::string& text, int32_t low, int32_t high,
                  int32_t& value, std::string& error) {
    if (!ParseInt32(text, value) || value < low || value > high) {
        error = "bad value '" + text + "' for " + option + " (" + std::to_string(low) + ".." +
                std::to_string(high) + ")";
        return false;
    }
    return true;
}

// Relies on request.verb being set already, since the lower bound of --count depends on it.
// Whether the command takes the option at all is checked by the caller.
bool ApplyOption(const std::string& option, const std::string& value, RpcRequest& request,
                 bool& msgLenGiven, std::string& error) {
    if (option == "--timeout-ms") {
        return ParseBounded(option, value, 0, kMaxWaitMs, request.timeoutMs, error);
    }
    if (option == "--wait-ms") {
        return ParseBounded(option, value, 0, kMaxWaitMs, request.waitMs, error);
    }
    if (option == "--count") {
        // Ping needs at least one sample to summarize, while 0 tells listen to go on until a wait
        // times out.
        return ParseBounded(option, value, request.verb == RpcVerb::Ping ? 1 : 0, kMaxCount,
                            request.count, error);
    }
    if (option == "--warmup") {
        return ParseBounded(option, value, 0, kMaxCount, request.warmup, error);
    }
    if (option == "--len") {
        // A separate flag is needed because every int32_t is a legal --len, which leaves no value
        // free to mean "not given".
        msgLenGiven = true;  // any value, so that a refused length can be tried
        return ParseBounded(option, value, INT32_MIN, INT32_MAX, request.msgLen, error);
    }
    if (option == "--type") {
        if (!ParseTypeOrNumber(value, request.msgType)) {
            error = "bad message type '" + value + "'";
            return false;
        }
        return true;
    }
    if (option == "--payload") {
        if (!orvane_tools::ParseHexBytes(value, request.payload) ||
            request.payload.size() > static_cast<size_t>(ORVANE_BUFFER_SIZE) - sizeof(MsgHeader)) {
            error = "bad --payload '" + value + "': hex bytes, at most " +
                    std::to_string(ORVANE_BUFFER_SIZE - static_cast<int32_t>(sizeof(MsgHeader)));
            return false;
        }
        return true;
    }
    if (option == "--expect") {
        if (value != "hand-back" && value != "none") {
            error = "--expect takes hand-back or none";
            return false;
        }
        request.expect = value == "none" ? Expectation::None : Expectation::HandBack;
        return true;
    }
    if (option == "--csv") {
        request.path = value;
        return true;
    }
    // An option added to the table without a branch above ends here, although the table allows it.
    error = "unknown option " + option;
    return false;
}

}  // namespace

// Makes one pass that sorts the arguments into command word, options and operands, then checks
// them against the command's row. Defaults that depend on other options are filled in last. Help
// and echo return from within the pass, so what follows them is not checked.
bool ParseRpcArgs(const std::vector<std::string>& args, int32_t defaultTimeoutMs,
                  RpcRequest& request, std::string& error) {
    request = RpcRequest();
    request.timeoutMs = defaultTimeoutMs;
    // The type ping sends without --type; send replaces it with its operand.
    request.msgType = KVT_CMD_CLIENT_FIRST;
    const VerbInfo* info = nullptr;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            request.verb = RpcVerb::Help;
            return true;
        }
        // The remaining words are joined with single blanks and not looked at as options, so "echo
        // a --help" prints "a --help".
        if (info == nullptr && arg == "echo") {
            request.verb = RpcVerb::Echo;
            for (size_t k = i + 1; k < args.size(); ++k) {
                request.text += (k > i + 1 ? " " : "") + args[k];
            }
            return true;
        }
        // A bare "--" or a word such as "-1" is not an option and counts as the command word or an
        // operand. The value after an option is taken unseen, which lets "--len -1" through.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            options.emplace_back(arg, args[++i]);
        } else if (info == nullptr) {
            info = FindVerb(arg);
            if (info == nullptr) {
                error = "unknown command '" + arg + "'";
                return false;
            }
        } else {
            operands.push_back(arg);
        }
    }
    if (info == nullptr) {
        error = "no command given";
        return false;
    }
    request.verb = info->verb;
    // This check is what makes operands[0] below valid for send and wait, whose rows demand
    // exactly one operand.
    if (operands.size() < info->minOperands || operands.size() > info->maxOperands) {
        error = std::string("wrong number of operands for '") + info->name + "'";
        return false;
    }
    // Set before the options are applied so that --count can replace it.
    if (request.verb == RpcVerb::Ping) {
        request.count = kDefaultPingCount;
    }
    request.waitMs = -1;  // until --wait-ms or the timeout fills it in
    bool msgLenGiven = false;
    for (const auto& [option, value] : options) {
        // The added blanks make only whole names match: "--co" is not found within " --count ".
        const bool allowed = option == "--timeout-ms" ||
                             std::string(info->options).find(" " + option + " ") !=
                                 std::string::npos;
        if (!allowed) {
            error = "'" + std::string(info->name) + "' takes no option " + option;
            return false;
        }
        if (!ApplyOption(option, value, request, msgLenGiven, error)) {
            return false;
        }
    }
    if (request.verb == RpcVerb::Send && !ParseTypeOrNumber(operands[0], request.msgType)) {
        error = "bad message type '" + operands[0] + "'";
        return false;
    }
    if (request.verb == RpcVerb::Wait &&
        !ParseBounded("wait", operands[0], 0, kMaxWaitMs, request.waitMs, error)) {
        return false;
    }
    if (request.verb == RpcVerb::Script && !operands.empty()) {
        request.path = operands[0];
    }
    // Has to wait until all options are applied, as --payload may stand anywhere on the line.
    if (!msgLenGiven) {
        request.msgLen = static_cast<int32_t>(sizeof(MsgHeader) + request.payload.size());
    }
    // Only the -1 from above is negative here, so "--wait-ms 0" keeps its zero, while
    // "--timeout-ms 500" alone gives a wait of 500.
    if (request.waitMs < 0) {
        request.waitMs = request.timeoutMs;
    }
    return true;
}

}  // namespace orvane_rpc
