// The RPC peer's commands. orvane_rpc writes each command, tells its hand-back from a module
// message and queues the messages; this prints what came, in the order the library gives it.
#include "RpcSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "MsgNames.h"
#include "RpcDecoder.h"
#include "SampleStats.h"
#include "ScriptText.h"

namespace orvane_rpc {
namespace {

using Clock = std::chrono::steady_clock;
using orvane_tools::DescribeModule;
using orvane_tools::DescribeType;

// A receive waits in slices this long, so that releases the library only counts show in time.
constexpr int32_t kReceiveSliceMs = 20;

// Follows the last description in ReportCounted, which has only a count of such releases and no
// bytes to decode.
const char kRepeatNote[] =
    " (the same bytes as at the previous release: a repeat, or a message in between was "
    "overwritten unread)";

// Flushed after each line so that a program reading the pipe sees it at once.
void Say(const std::string& text) {
    std::fprintf(stdout, "rpc: %s\n", text.c_str());
    std::fflush(stdout);
}

// One decimal place: 1234567 ns becomes "1234.6 us".
std::string Micros(int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(nanoseconds) / 1000.0);
    return text;
}

int64_t NanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// Rounds up, so 0.3 ms left gives 1 and a result of 0 means that the deadline has truly been
// reached. Rounding down would end waits early.
int32_t MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int32_t>(left.count()) : 0;
}

// The sample column counts from 0 over the kept samples, without the warmup rounds.
bool WriteCsv(const std::string& path, const std::vector<int64_t>& samples) {
    std::ofstream csv(path);
    csv << "sample,round_trip_ns\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        csv << i << ',' << samples[i] << '\n';
    }
    // Pushes buffered rows out before the state is read, so a failed write shows in the result. A
    // file that did not open is caught here as well, since its stream stays in the failed state.
    csv.flush();
    return static_cast<bool>(csv);
}

// A hand-back, a command returned unposted, or nothing: the outcomes a command's wait can have.
bool HandedBack(int result) { return result == ORVANE_RPC_OK || result == ORVANE_RPC_TORN; }
// Separates the normal ends of a wait, with or without a hand-back, from failures of the channel.
// Send and Ping pass any other result to ChannelFailed.
bool Answered(int result) {
    return HandedBack(result) || result == ORVANE_RPC_UNPOSTED || result == ORVANE_RPC_TIMEOUT;
}

}  // namespace

RpcSession::RpcSession(orvane::RpcChannel& channel) : m_channel(channel) {}

// Script lines come back here through RunScript, which refuses help and script, so a script cannot
// start another one.
int RpcSession::Run(const RpcRequest& request) {
    switch (request.verb) {
    case RpcVerb::Send: return Send(request);
    case RpcVerb::Listen: return Listen(request);
    case RpcVerb::Ping: return Ping(request);
    case RpcVerb::Wait:
        std::this_thread::sleep_for(std::chrono::milliseconds(request.waitMs));
        return kRpcOk;
    case RpcVerb::Echo: Say(request.text); return kRpcOk;
    case RpcVerb::Script: {
        if (request.path.empty()) {
            return RunScript(std::cin, request.timeoutMs);
        }
        std::ifstream script(request.path);
        if (!script) {
            Say("cannot read the script " + request.path);
            return kRpcFile;
        }
        return RunScript(script, request.timeoutMs);
    }
    // Help has nothing to run in a session and falls through to the usage code.
    case RpcVerb::Help: break;
    }
    return kRpcUsage;
}

// Each line goes through the parser of the command line, with timeoutMs as the default that a
// line's own --timeout-ms overrides for that line alone. The first bad line or failing command
// ends the script, after the earlier ones have taken effect.
int RpcSession::RunScript(std::istream& script, int32_t timeoutMs) {
    std::string line;
    int lineNumber = 0;
    while (std::getline(script, line)) {
        ++lineNumber;
        const std::vector<std::string> words = orvane_tools::SplitWords(line);
        if (words.empty()) {
            continue;
        }
        RpcRequest request;
        std::string error;
        if (!ParseRpcArgs(words, timeoutMs, request, error) || request.verb == RpcVerb::Help ||
            request.verb == RpcVerb::Script) {
            // An empty error means that the line parsed well but held help or script.
            Say("script line " + std::to_string(lineNumber) + ": " +
                (error.empty() ? "not a script command" : error));
            return kRpcUsage;
        }
        const int code = Run(request);
        if (code != kRpcOk) {
            return code;
        }
    }
    return kRpcOk;
}

// SendCommand has no length parameter, so it serves only when msgLen equals header plus payload
// and the type is one that is posted to the client. Anything else, such as a --len that disagrees
// with the payload, goes through SendUnchecked, which is given the length.
int RpcSession::SendOnce(const RpcRequest& request, int32_t waitMs) {
    const bool checkable = OrvaneRpcHandlingOf(request.msgType) == ORVANE_POST_TO_CLIENT &&
                           request.msgLen ==
                               static_cast<int32_t>(sizeof(MsgHeader) + request.payload.size());
    if (checkable) {
        return m_channel.SendCommand(request.msgType, request.payload, waitMs);
    }
    return m_channel.SendUnchecked(request.msgType, request.msgLen, request.payload, waitMs);
}

// The description is stored without the prefix so that ReportCounted can name the message again
// for a repeat.
void RpcSession::ReportMessage(const std::string& prefix, const std::vector<uint8_t>& message) {
    m_lastDescription = DescribeBuffer(DecodeBuffer(message.data(), message.size()));
    Say(prefix + m_lastDescription);
}

// Prints one line for each step the library's counters made since the last call: repeats going
// from 2 to 5 give three lines and add 3 to the result. These releases have no queued message, so
// the counters are their only trace.
int RpcSession::ReportCounted(const std::string& prefix) {
    const orvane_rpc_counters counters = m_channel.Counters();
    int reported = 0;
    for (uint64_t i = m_counted.repeats; i < counters.repeats; ++i, ++reported) {
        Say(prefix +
            (m_lastDescription.empty() ? "the buffer as the channel opened it"
                                       : m_lastDescription) +
            kRepeatNote);
    }
    // Also becomes the last description, so that a repeat counted later is reported as this
    // hand-back.
    for (uint64_t i = m_counted.lateHandBacks; i < counters.lateHandBacks; ++i, ++reported) {
        m_lastDescription =
            "hand-back of an RPC command no wait here was for (another peer's, or one whose "
            "wait had ended)";
        Say(prefix + m_lastDescription);
    }
    // Stores the copy taken at the start, not a fresh reading, so counts that rise during the
    // printing are left for the next call.
    m_counted = counters;
    return reported;
}

// Empties the queue without waiting and then adds the counted releases. Queued messages go first
// because the repeat lines refer to the last message described.
int RpcSession::ReportQueued(const std::string& prefix) {
    int reported = 0;
    while (const auto message = m_channel.Receive(0)) {
        ReportMessage(prefix, *message);
        ++reported;
    }
    return reported + ReportCounted(prefix);
}

// Waits for the next release of any sort and returns how many were reported, which may be more
// than one, or 0 after the timeout. A timeout of 50 ms is spent in waits of up to 20 ms, with the
// counters looked at after each.
int RpcSession::ReportNext(int32_t timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int32_t left = MillisecondsLeft(deadline);
        const auto message = m_channel.Receive(std::min(left, kReceiveSliceMs));
        if (message) {
            ReportMessage("", *message);
        }
        const int reported = (message ? 1 : 0) + ReportCounted("");
        // left was taken before the receive, so even a timeout of 0 makes one attempt before
        // giving up.
        if (reported > 0 || left == 0) {
            return reported;
        }
    }
}

int RpcSession::ChannelFailed(int result) {
    const std::string error = m_channel.LastError();
    Say(std::string("cannot send: ") + orvane::RpcChannel::ResultName(result) +
        (error.empty() ? "" : ": " + error));
    return kRpcChannel;
}

// Reports older messages first, then sends, then reports what arrived during the wait, and only
// then gives the outcome. The result is judged against request.expect: a hand-back fails with
// None, and its absence fails with HandBack.
int RpcSession::Send(const RpcRequest& request) {
    ReportQueued("waiting: ");
    const std::string what = DescribeType(request.msgType) + " #" + std::to_string(++m_sent);
    Say("send " + what + ", msgLen " + std::to_string(request.msgLen) + ", " +
        std::to_string(request.payload.size()) + " payload bytes");
    const Clock::time_point start = Clock::now();
    const int result = SendOnce(request, request.waitMs);
    // Taken before anything is printed, so the time of the output is not part of it.
    const int64_t took = NanosecondsSince(start);
    if (!Answered(result)) {
        return ChannelFailed(result);
    }
    // Must run before m_lastDescription is replaced below, or repeats from the wait would be
    // described as this command's hand-back.
    int otherReleases = ReportQueued("");
    if (HandedBack(result)) {
        m_lastDescription = "hand-back of RPC command " + what;
        Say("hand-back of " + what + " after " + Micros(took) +
            (result == ORVANE_RPC_TORN ? " (posted torn: a copy of the module's met the write)"
                                       : ""));
        if (request.expect == Expectation::None) {
            Say("expected no hand-back");
            return kRpcExpectation;
        }
        return kRpcOk;
    }
    if (result == ORVANE_RPC_UNPOSTED) {
        // Worded like DescribeBuffer's line for an RPC command, so both ways of finding one read
        // alike in the transcript.
        m_lastDescription = "RPC command " + what + " still in the buffer, not handed back (src " +
                            DescribeModule(0) + ", dst " + DescribeModule(0) + ")";
        Say(m_lastDescription);
        ++otherReleases;
    }
    std::string line = "no hand-back within " + std::to_string(request.waitMs) + " ms";
    if (otherReleases > 0) {
        line += " (" + std::to_string(otherReleases) +
                " module message(s) came meanwhile; each overwrites the buffer, so one may have "
                "hidden the hand-back)";
    }
    if (request.expect == Expectation::None) {
        Say(line + ", as expected");
        return kRpcOk;
    }
    Say(line + ": is the module loaded and connected?");
    return kRpcExpectation;
}

// The timeout starts afresh for each release, so the whole run can last much longer than
// timeoutMs. With a count of 3, two reports of 2 releases each end it with 4 received, which is a
// success.
int RpcSession::Listen(const RpcRequest& request) {
    int received = 0;
    while (request.count == 0 || received < request.count) {
        const int reported = ReportNext(request.timeoutMs);
        if (reported == 0) {
            // Without a count, silence is the normal end; with one, it means that releases are
            // missing.
            if (request.count == 0) {
                Say("nothing more within " + std::to_string(request.timeoutMs) + " ms");
                return kRpcOk;
            }
            Say("no release within " + std::to_string(request.timeoutMs) + " ms (" +
                std::to_string(received) + " of " + std::to_string(request.count) + ")");
            return kRpcExpectation;
        }
        received += reported;
    }
    return kRpcOk;
}

// Each sample runs from the start of a send to its return with the hand-back: the library's
// checked write and the part of the round trip that the module and the system take.
int RpcSession::Ping(const RpcRequest& request) {
    // Takes older messages out first, so they are not counted as having come between the rounds.
    ReportQueued("waiting: ");
    std::vector<int64_t> samples;
    samples.reserve(static_cast<size_t>(request.count));
    int otherReleases = 0;
    const int32_t total = request.warmup + request.count;
    for (int32_t round = 0; round < total; ++round) {
        // Shares the counter with Send, so a send after a ping continues the numbering.
        ++m_sent;
        const Clock::time_point start = Clock::now();
        const int result = SendOnce(request, request.timeoutMs);
        const int64_t took = NanosecondsSince(start);
        if (!Answered(result)) {
            return ChannelFailed(result);
        }
        // Done outside the timed span, and also when the hand-back is missing, so that what came
        // instead is shown before the error.
        otherReleases += ReportQueued("");
        if (!HandedBack(result)) {
            Say("no hand-back for round " + std::to_string(round) + " within " +
                std::to_string(request.timeoutMs) + " ms: is the module loaded and connected?");
            return kRpcExpectation;
        }
        // With a warmup of 2 and a count of 3, rounds 0 and 1 are dropped and 2, 3 and 4 are kept.
        if (round >= request.warmup) {
            samples.push_back(took);
        }
    }
    // Each failing round has returned by now, so samples holds exactly count entries, and the
    // parser makes that at least one.
    const orvane_tools::SampleStats<int64_t> stats = orvane_tools::Summarize(samples);
    std::string line = "ping " + std::to_string(request.count) + " x " +
                       DescribeType(request.msgType) + ": median " + Micros(stats.median) +
                       ", p99 " + Micros(stats.p99) + ", min " + Micros(stats.min);
    if (otherReleases > 0) {
        line += " (" + std::to_string(otherReleases) + " module message(s) came in between)";
    }
    Say(line);
    // The summary is printed before the file is written, so a bad --csv path costs the exit code
    // but not the figures.
    if (!request.path.empty() && !WriteCsv(request.path, samples)) {
        Say("cannot write " + request.path);
        return kRpcFile;
    }
    return kRpcOk;
}

}  // namespace orvane_rpc
