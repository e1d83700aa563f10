// The stress host's phases: numbered commands through the running bridge under host traffic,
// then connect/disconnect cycles with the peer's objects open and a probe command every few
// cycles, then the churn phase. Resources are counted with the bridge stopped and no host thread
// running, so every checkpoint must match the first.
#include "StressRun.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ModuleLibrary.h"
#include "OrvaneProtocol.h"
#include "PlatformMessage.h"
#include "RpcPeer.h"

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

// How long one command may wait for its hand-back before a strict batch fails.
constexpr int32_t kHandBackMs = 5000;
// The watchdog: the peer answers, or it or the sink moves, at least this often.
constexpr auto kStallLimit = std::chrono::seconds(60);
constexpr int32_t kPollMs = 500;
constexpr auto kPeerExitLimit = std::chrono::seconds(30);
// The churn phase's watchdog: a host thread inside one message, or a peer that writes nothing,
// for this long hangs. A stop waits for the worker, a start for nothing: milliseconds.
constexpr auto kChurnStallLimit = std::chrono::seconds(15);
// The churn's rates. Every copy for the RPC side risks the command in flight, so senders pause
// for most commands to get through; the lifecycle threads keep the bridge running most of the
// time, each stopping it every few milliseconds, at times while another one does too.
constexpr ChurnPace kChurnPace = {std::chrono::microseconds(1000), std::chrono::microseconds(10000),
                                  std::chrono::microseconds(500)};
// A lost command costs its resend's wait; five milliseconds are long past any hand-back.
constexpr int32_t kChurnResendMs = 5;
constexpr int32_t kChurnMaxResends = 20;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

PeerCounts ReadPeerCounts(const ControlBlock& block) {
    PeerCounts counts;
    counts.attempts = block.attempts.load();
    counts.confirmed = block.confirmed.load();
    counts.resent = block.resent.load();
    counts.abandoned = block.abandoned.load();
    counts.repeats = block.repeats.load();
    return counts;
}

PeerCounts Since(const PeerCounts& now, const PeerCounts& before) {
    PeerCounts counts;
    counts.attempts = now.attempts - before.attempts;
    counts.confirmed = now.confirmed - before.confirmed;
    counts.resent = now.resent - before.resent;
    counts.abandoned = now.abandoned - before.abandoned;
    counts.repeats = now.repeats - before.repeats;
    return counts;
}

// Counters that must keep moving; one that stands still for the limit has stalled.
class StallWatch {
public:
    explicit StallWatch(size_t counters) : m_last(counters, -1), m_moved(counters, Clock::now()) {}

    bool Stalled(size_t index, int64_t value) {
        const Clock::time_point now = Clock::now();
        if (value != m_last[index]) {
            m_last[index] = value;
            m_moved[index] = now;
            return false;
        }
        return now - m_moved[index] > kChurnStallLimit;
    }

private:
    std::vector<int64_t> m_last;
    std::vector<Clock::time_point> m_moved;
};

}  // namespace

StressRun::StressRun(const StressOptions& options)
    : m_options(options),
      m_records(nullptr, HostTraffic::UiCallback()),
      m_sink(&m_records.Context()),
      m_churnSink(&m_records.Context()) {}

StressRun::~StressRun() = default;

int StressRun::Run() {
    if (Prepare() && CommandPhase()) {
        CyclePhase();
        ChurnPhase();
    }
    Finish();
    const ResourceCounts* before =
        m_summary.snapshots.empty() ? nullptr : &m_summary.snapshots.front().second;
    for (const auto& [label, counts] : m_summary.snapshots) {
        if (counts != *before) {
            Fail("resources " + label + " differ from before");
        }
    }
    PrintSummary(m_summary);
    return m_summary.failures.empty() ? 0 : 1;
}

bool StressRun::Prepare() {
    // A prefix of this run's own, so runs side by side and objects of other tests never meet.
    m_prefix = "orvstress" + std::to_string(testsupport::CurrentProcessId()) + "_";
    testsupport::SetEnvironmentValue("VIPC_PREFIX", m_prefix.c_str());
    m_summary.prefix = m_prefix;
    m_summary.serverBound = m_options.serverBound;
    m_summary.threads = m_options.threads;
    RemoveIpcObjects(m_prefix);  // left by an earlier run that had this process id
    m_log.Install();
    m_sink.Install();
    return LoadModule() && StartPeer();
}

bool StressRun::LoadModule() {
    const std::string path = m_options.modulePath.empty()
                                 ? orvane_hostlib::ModuleLibrary::DefaultPath()
                                 : m_options.modulePath;
    m_summary.modulePath = path;
    const std::string error = m_module.OpenAndLoad(path, m_records.Context());
    return error.empty() || Fail(error);
}

bool StressRun::StartPeer() {
    std::string error;
    if (!m_control.Open(VSIDE_MODULE, error)) {
        return Fail(error);
    }
    if (!testsupport::StartChildRole(m_peer, kPeerRole, {}, {{"VIPC_PREFIX", m_prefix}})) {
        return Fail("cannot start the peer process");
    }
    m_peerStarted = true;
    if (!AwaitPeer("peer start")) {
        return false;
    }
    if (m_control.Block().ready.load() != 1) {
        return Fail(std::string("peer: ") + m_control.Block().failure);
    }
    return true;
}

bool StressRun::CommandPhase() {
    // Some runtimes (ThreadSanitizer's) start a thread of their own with the first thread that
    // the process creates; one created and joined here keeps that out of the counts.
    std::thread([] {}).join();
    TakeSnapshot("before");
    if (!Deliver(VMSG_PLATFORM_CONNECT)) {
        return false;
    }
    // Local traffic leaves the shared buffer alone. The two directions share one buffer, and a
    // server-bound copy clears it at any moment, a command not yet read or handed back
    // included: with such traffic the protocol itself loses commands, which no module change
    // can prevent without changing what the RPC side speaks. So that mode is measured only.
    HostTraffic traffic(m_records.Context(),
                        m_options.serverBound ? TrafficKind::ServerBound : TrafficKind::Local,
                        std::chrono::microseconds(m_options.pauseMicros));
    traffic.Start(static_cast<int>(m_options.threads));
    const Clock::time_point start = Clock::now();
    const bool answered = RunBatch(m_options.commands, m_options.serverBound);
    m_summary.commandSeconds = SecondsSince(start);
    m_summary.traffic = traffic.Stop();
    const bool stopped = Deliver(VMSG_PLATFORM_DISCONNECT);

    const ControlBlock& block = m_control.Block();
    m_summary.commands = block.nextSequence.load();
    m_summary.commandPeer = ReadPeerCounts(block);
    m_summary.commandSink = m_sink.CloseBatch(block.nextSequence.load());
    m_summary.logFailures = m_log.Failures();
    m_summary.firstLogFailure = m_log.FirstFailure();
    bool ok = answered && stopped;
    if (!m_summary.traffic.Clean()) {
        ok = Fail("host traffic: " + m_summary.traffic.firstProblem +
                  " (or the UI callback's count is off)");
    }
    // With server-bound traffic the losses are the protocol's, and they are only counted.
    if (!m_options.serverBound) {
        if (!m_summary.commandSink.Clean() ||
            m_summary.commandSink.delivered != m_options.commands) {
            ok = Fail("command phase: the sink did not get every command once, in order");
        }
        if (m_summary.logFailures != 0) {
            ok = Fail("command phase: failure lines in the log");
        }
    }
    TakeSnapshot("after commands");
    return ok;
}

bool StressRun::CyclePhase() {
    const Clock::time_point start = Clock::now();
    const int64_t logFailuresBefore = m_log.Failures();
    bool ok = true;
    for (int64_t cycle = 1; ok && cycle <= m_options.cycles; ++cycle) {
        ok = Deliver(VMSG_PLATFORM_CONNECT);
        if (ok && cycle % m_options.probeEvery == 0) {
            ok = Probe();
        }
        ok = Deliver(VMSG_PLATFORM_DISCONNECT) && ok;
        m_summary.cyclesRun = cycle;
    }
    m_summary.cycleSeconds = SecondsSince(start);
    m_summary.probeSink = m_sink.CloseBatch(m_control.Block().nextSequence.load());
    if (!m_summary.probeSink.Clean() || m_summary.probeSink.delivered != m_summary.probes) {
        ok = Fail("cycle phase: the sink did not get every probe once, in order");
    }
    if (m_log.Failures() != logFailuresBefore) {
        ok = Fail("cycle phase: failure lines in the log");
    }
    m_summary.logFailures = m_log.Failures();
    m_summary.firstLogFailure = m_log.FirstFailure();
    TakeSnapshot("after cycles");
    return ok;
}

bool StressRun::ChurnPhase() {
    if (m_options.churn == 0) {
        return true;
    }
    m_summary.churnRan = true;
    m_summary.churnThreads = m_options.churnThreads;
    ControlBlock& block = m_control.Block();
    const PeerCounts peerBefore = ReadPeerCounts(block);
    const int64_t logFailuresBefore = m_log.Failures();
    m_sink.Uninstall();
    m_churnSink.Install(m_options.churn);
    bool ok = Deliver(VMSG_PLATFORM_CONNECT);
    ChurnTraffic traffic(m_records.Context(), kChurnPace);
    traffic.Start(static_cast<int>(m_options.threads), static_cast<int>(m_options.churnThreads));
    const Clock::time_point start = Clock::now();
    block.handBackMs.store(kChurnResendMs);
    block.maxResends.store(kChurnMaxResends);
    block.batchSize.store(m_options.churn);
    m_control.Post(PeerRequest::SendChurn);
    ok = AwaitChurn(traffic, true) && ok;
    m_summary.churnSeconds = SecondsSince(start);
    traffic.RequestStop();
    ok = AwaitChurn(traffic, false) && ok;
    if (!m_hung) {
        m_summary.churnTraffic = traffic.Join();
        m_summary.churnJoined = true;
        ok = Deliver(VMSG_PLATFORM_DISCONNECT) && ok;
    }
    m_summary.churnFinished = block.churnFinished.load();
    const int32_t tornSeen = std::min(block.tornSeen.load(), kMaxTornReports);
    const std::vector<int64_t> tornInBuffer(block.tornReports, block.tornReports + tornSeen);
    m_summary.churnPosts = m_churnSink.Close(m_summary.churnFinished, tornInBuffer);
    m_summary.churnPeer = Since(ReadPeerCounts(block), peerBefore);
    m_summary.churnLogFailures = m_log.Failures() - logFailuresBefore;
    if (m_hung) {
        AbandonAfterHang();  // the thread cannot be joined, nor traffic destroyed
    }
    m_churnSink.Uninstall();
    m_sink.Install();
    if (block.failed.load() != 0) {
        ok = Fail(std::string("peer: ") + block.failure);
    }
    if (m_summary.churnPosts.torn != 0) {
        ok = Fail("churn phase: torn posts");
    }
    if (m_summary.churnPosts.outOfRange != 0) {
        ok = Fail("churn phase: posts out of range");
    }
    if (m_summary.churnTraffic.wrongResults != 0) {
        ok = Fail("churn phase: host threads got results their messages never give");
    }
    // Lost, repeated and (found so in the buffer) torn commands are the protocol's, with one
    // buffer for both directions and no lock between the processes; they are counted, not failed.
    TakeSnapshot("after churn");
    return ok;
}

bool StressRun::Probe() {
    ++m_summary.probes;
    return RunBatch(1, false);
}

void StressRun::Finish() {
    if (m_peerStarted) {
        m_control.Post(PeerRequest::Quit);
        AwaitPeer("peer exit");
        const testsupport::ChildExit exit = m_peer.Wait(kPeerExitLimit);
        if (!exit.Succeeded()) {
            Fail("the peer ended with exit code " + std::to_string(exit.exitCode) +
                 (exit.timedOut ? " (killed at the time limit)" : ""));
        }
    }
    if (m_module.IsOpen() && m_module.Unload(m_records.Context()) != V_OK) {
        Fail("the module's unload failed");
    }
    m_module.Close();  // the module's teardown runs here, and may still log
    m_sink.Uninstall();
    m_log.Uninstall();
    m_summary.ipcRemoved = RemoveIpcObjects(m_prefix);
    m_summary.ipcLeft = CountResources(m_prefix).ipcObjects;
    if (m_summary.ipcLeft != 0) {
        Fail("IPC objects left after the cleanup");
    }
}

void StressRun::AbandonAfterHang() {
    m_summary.ipcRemoved = RemoveIpcObjects(m_prefix);
    m_summary.ipcLeft = CountResources(m_prefix).ipcObjects;
    PrintSummary(m_summary);
    // The peer notices that its host has ended and ends too.
    std::_Exit(1);
}

bool StressRun::Deliver(int32_t type) {
    MsgHeader msg = orvane_hostlib::ControlMessage(type);
    const int32_t result = orvane_hostlib::Deliver(m_records.Context(), &msg);
    if (result != V_OK) {
        char text[96];
        std::snprintf(text, sizeof text, "control message 0x%x: result %d",
                      static_cast<unsigned>(type), static_cast<int>(result));
        return Fail(text);
    }
    return true;
}

bool StressRun::RunBatch(int64_t count, bool tolerant) {
    ControlBlock& block = m_control.Block();
    block.tolerant.store(tolerant ? 1 : 0);
    block.handBackMs.store(tolerant ? static_cast<int32_t>(m_options.resendMs) : kHandBackMs);
    block.maxResends.store(static_cast<int32_t>(m_options.maxResends));
    block.batchSize.store(count);
    m_control.Post(PeerRequest::SendBatch);
    if (!AwaitPeer("command batch")) {
        return false;
    }
    if (block.failed.load() != 0) {
        return Fail(std::string("peer: ") + block.failure);
    }
    return true;
}

bool StressRun::AwaitPeer(const char* what) {
    const ControlBlock& block = m_control.Block();
    int64_t progress = -1;
    Clock::time_point lastMove = Clock::now();
    while (!m_control.AwaitPeer(kPollMs)) {
        const int64_t now = block.attempts.load() + m_sink.Posts();
        if (now != progress) {
            progress = now;
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > kStallLimit) {
            m_peerStarted = false;  // no use asking it to quit; the child is killed at the end
            return Fail(std::string(what) + ": no answer and no progress from the peer");
        }
    }
    return true;
}

bool StressRun::AwaitChurn(const ChurnTraffic& traffic, bool untilPeerAnswers) {
    const ControlBlock& block = m_control.Block();
    const size_t threads = static_cast<size_t>(traffic.Threads());
    StallWatch watch(threads + 1);  // the host threads, then the peer
    for (;;) {
        if (untilPeerAnswers) {
            if (m_control.AwaitPeer(kPollMs)) {
                return true;
            }
        } else if (traffic.Running() == 0) {
            return true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        for (size_t i = 0; i < threads; ++i) {
            const int index = static_cast<int>(i);
            const int32_t inside = traffic.Inside(index);
            if (inside != 0 && watch.Stalled(i, traffic.Delivered(index))) {
                ++m_summary.churnHangs;
                m_hung = true;
                char text[160];
                std::snprintf(text, sizeof text,
                              "churn phase: hang: host thread %d (%s) inside type 0x%x for %lld s",
                              index, traffic.IsLifecycle(index) ? "start/stop" : "server-bound",
                              static_cast<unsigned>(inside),
                              static_cast<long long>(kChurnStallLimit.count()));
                return Fail(text);
            }
        }
        if (untilPeerAnswers && watch.Stalled(threads, block.attempts.load())) {
            ++m_summary.churnHangs;
            m_peerStarted = false;  // no use asking it to quit; the child is killed at the end
            return Fail("churn phase: hang: the peer has written no command for " +
                        std::to_string(kChurnStallLimit.count()) + " s and not answered");
        }
    }
}

void StressRun::TakeSnapshot(const char* label) {
    m_summary.snapshots.emplace_back(label, CountResources(m_prefix));
}

bool StressRun::Fail(const std::string& problem) {
    m_summary.failures.push_back(problem);
    return false;
}

}  // namespace stress
