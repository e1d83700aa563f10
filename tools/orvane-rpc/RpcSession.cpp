// The RPC peer's commands. One semaphore, "FROM_PLUGIN_TO_RPC", signals both a module message
// and the hand-back of our command, and a module message overwrites the whole buffer; so every
// wait reads the buffer and tells the two apart by our stamp.
#include "RpcSession.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "MsgNames.h"
#include "RpcDecoder.h"
#include "SampleStats.h"
#include "ScriptText.h"

namespace orvane_rpc {
namespace {

using Clock = std::chrono::steady_clock;
using orvane_tools::DescribeType;

void Say(const std::string& text) {
    std::fprintf(stdout, "rpc: %s\n", text.c_str());
    std::fflush(stdout);
}

std::string Micros(int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(nanoseconds) / 1000.0);
    return text;
}

int32_t MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int32_t>(left.count()) : 0;
}

bool WriteCsv(const std::string& path, const std::vector<int64_t>& samples) {
    std::ofstream csv(path);
    csv << "sample,round_trip_ns\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        csv << i << ',' << samples[i] << '\n';
    }
    csv.flush();
    return static_cast<bool>(csv);
}

}  // namespace

// A random first sequence number, so that two peers on one channel do not take each other's
// hand-backs for their own.
RpcSession::RpcSession(RpcChannel& channel)
    : m_channel(channel), m_nextSequence(std::random_device()()) {}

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
    case RpcVerb::Help: break;
    }
    return kRpcUsage;
}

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

void RpcSession::Report(const char* prefix) {
    std::vector<uint8_t> snapshot = m_channel.Snapshot();
    std::string line = prefix + DescribeBuffer(DecodeBuffer(snapshot.data(), snapshot.size()));
    if (snapshot == m_lastReported) {
        line +=
            " (the same bytes as at the previous release: a repeat, or a message in between "
            "was overwritten unread)";
    }
    Say(line);
    m_lastReported = std::move(snapshot);
}

void RpcSession::TakeWaiting() {
    while (m_channel.WaitForModule(0)) {
        Report("waiting: ");
    }
}

int RpcSession::Post(int32_t msgType, int32_t msgLen, const std::vector<uint8_t>& payload,
                     uint32_t& sequence, Clock::time_point& signalled) {
    sequence = m_nextSequence++;
    m_channel.WriteCommand(BuildCommand(msgType, msgLen, payload, sequence));
    signalled = Clock::now();
    if (m_channel.SignalModule() != 0) {
        Say(std::string("cannot release ") + kToPluginName);
        return kRpcChannel;
    }
    return kRpcOk;
}

bool RpcSession::AwaitHandBack(int32_t msgType, uint32_t sequence, int32_t timeoutMs,
                               int& otherReleases) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_channel.WaitForModule(MillisecondsLeft(deadline))) {
        const std::vector<uint8_t> snapshot = m_channel.Snapshot();
        if (IsHandBackOf(DecodeBuffer(snapshot.data(), snapshot.size()), msgType, sequence)) {
            m_lastReported = snapshot;
            return true;
        }
        Report("");
        ++otherReleases;
    }
    return false;
}

int RpcSession::Send(const RpcRequest& request) {
    TakeWaiting();
    uint32_t sequence = 0;
    Clock::time_point start;
    const std::string what = DescribeType(request.msgType);
    const int posted = Post(request.msgType, request.msgLen, request.payload, sequence, start);
    if (posted != kRpcOk) {
        return posted;
    }
    Say("send " + what + " #" + std::to_string(sequence) + ", msgLen " +
        std::to_string(request.msgLen) + ", " + std::to_string(request.payload.size()) +
        " payload bytes");
    int otherReleases = 0;
    if (AwaitHandBack(request.msgType, sequence, request.waitMs, otherReleases)) {
        Say("hand-back of " + what + " #" + std::to_string(sequence) + " after " +
            Micros(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start)
                       .count()));
        if (request.expect == Expectation::None) {
            Say("expected no hand-back");
            return kRpcExpectation;
        }
        return kRpcOk;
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

int RpcSession::Listen(const RpcRequest& request) {
    int received = 0;
    while (request.count == 0 || received < request.count) {
        if (!m_channel.WaitForModule(request.timeoutMs)) {
            if (request.count == 0) {
                Say("nothing more within " + std::to_string(request.timeoutMs) + " ms");
                return kRpcOk;
            }
            Say("no release within " + std::to_string(request.timeoutMs) + " ms (" +
                std::to_string(received) + " of " + std::to_string(request.count) + ")");
            return kRpcExpectation;
        }
        Report("");
        ++received;
    }
    return kRpcOk;
}

// Each sample runs from the release of "FROM_RPC_TO_PLUGIN" to the return of the wait that
// brings the hand-back: the part of the round trip that the module and the system take.
int RpcSession::Ping(const RpcRequest& request) {
    TakeWaiting();
    std::vector<int64_t> samples;
    samples.reserve(static_cast<size_t>(request.count));
    int otherReleases = 0;
    const int32_t total = request.warmup + request.count;
    for (int32_t round = 0; round < total; ++round) {
        uint32_t sequence = 0;
        Clock::time_point start;
        const int posted = Post(request.msgType, request.msgLen, request.payload, sequence, start);
        if (posted != kRpcOk) {
            return posted;
        }
        if (!AwaitHandBack(request.msgType, sequence, request.timeoutMs, otherReleases)) {
            Say("no hand-back for round " + std::to_string(round) + " within " +
                std::to_string(request.timeoutMs) + " ms: is the module loaded and connected?");
            return kRpcExpectation;
        }
        if (round >= request.warmup) {
            samples.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        }
    }
    const orvane_tools::SampleStats<int64_t> stats = orvane_tools::Summarize(samples);
    std::string line = "ping " + std::to_string(request.count) + " x " +
                       DescribeType(request.msgType) + ": median " + Micros(stats.median) +
                       ", p99 " + Micros(stats.p99) + ", min " + Micros(stats.min);
    if (otherReleases > 0) {
        line += " (" + std::to_string(otherReleases) + " module message(s) came in between)";
    }
    Say(line);
    if (!request.path.empty() && !WriteCsv(request.path, samples)) {
        Say("cannot write " + request.path);
        return kRpcFile;
    }
    return kRpcOk;
}

}  // namespace orvane_rpc
