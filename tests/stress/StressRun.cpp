// The stress host's phases: numbered commands through the running bridge under host traffic,
// then connect/disconnect cycles with the peer's objects open and a probe command every few
// cycles. Resources are counted with the bridge stopped and no host thread running, so every
// checkpoint must match the first.
#include "StressRun.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "MsgHeader.h"
#include "RpcPeer.h"
#include "VOrvaneServerPlugin.h"

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

// How long one command may wait for its hand-back before a strict batch fails.
constexpr int32_t kHandBackMs = 5000;
// The watchdog: the peer answers, or it or the sink moves, at least this often.
constexpr auto kStallLimit = std::chrono::seconds(60);
constexpr int32_t kPollMs = 500;
constexpr auto kPeerExitLimit = std::chrono::seconds(30);

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

PeerCounts ReadPeerCounts(const ControlBlock& block)
{
    PeerCounts counts;
    counts.attempts = block.attempts.load();
    counts.confirmed = block.confirmed.load();
    counts.resent = block.resent.load();
    counts.abandoned = block.abandoned.load();
    return counts;
}

}  // namespace

StressRun::StressRun(const StressOptions& options)
    : m_options(options),
      m_bridge(std::make_unique<UiBridge>()),
      m_ctx(std::make_unique<ModuleContext>()),
      m_sink(m_ctx.get())
{
    m_bridge->callbackVOrvane2Qt = HostTraffic::UiCallback();
    m_ctx->uiBridge = m_bridge.get();
}

StressRun::~StressRun() = default;

int StressRun::Run()
{
    if (Prepare() && CommandPhase()) {
        CyclePhase();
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

bool StressRun::Prepare()
{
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

bool StressRun::LoadModule()
{
    const std::string path = m_options.modulePath.empty()
                                 ? orvane_host::ModuleLibrary::DefaultPath()
                                 : m_options.modulePath;
    m_summary.modulePath = path;
    std::string error;
    if (!m_library.Open(path, error)) {
        return Fail("cannot load the module: " + error);
    }
    const VOrvaneModuleEntry load = m_library.Entry(VORVANE_LOAD_SYMBOL);
    m_unload = m_library.Entry(VORVANE_UNLOAD_SYMBOL);
    if (load == nullptr || m_unload == nullptr) {
        return Fail("the module lacks an entry point");
    }
    if (load(m_ctx.get()) != V_OK || m_ctx->msgCallback == nullptr) {
        return Fail("the module's load did not register its callback");
    }
    return true;
}

bool StressRun::StartPeer()
{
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

bool StressRun::CommandPhase()
{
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
    HostTraffic traffic(*m_ctx,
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

bool StressRun::CyclePhase()
{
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

bool StressRun::Probe()
{
    ++m_summary.probes;
    return RunBatch(1, false);
}

void StressRun::Finish()
{
    if (m_peerStarted) {
        m_control.Post(PeerRequest::Quit);
        AwaitPeer("peer exit");
        const testsupport::ChildExit exit = m_peer.Wait(kPeerExitLimit);
        if (!exit.Succeeded()) {
            Fail("the peer ended with exit code " + std::to_string(exit.exitCode) +
                 (exit.timedOut ? " (killed at the time limit)" : ""));
        }
    }
    if (m_unload != nullptr && m_unload(m_ctx.get()) != V_OK) {
        Fail("the module's unload failed");
    }
    m_library.Close();  // the module's teardown runs here, and may still log
    m_sink.Uninstall();
    m_log.Uninstall();
    m_summary.ipcRemoved = RemoveIpcObjects(m_prefix);
    m_summary.ipcLeft = CountResources(m_prefix).ipcObjects;
    if (m_summary.ipcLeft != 0) {
        Fail("IPC objects left after the cleanup");
    }
}

bool StressRun::Deliver(int32_t type)
{
    MsgHeader msg{};
    msg.msgType = type;
    msg.msgLen = static_cast<int32_t>(sizeof msg);
    const int32_t result = m_ctx->msgCallback(m_ctx.get(), &msg);
    if (result != V_OK) {
        char text[96];
        std::snprintf(text, sizeof text, "control message 0x%x: result %d",
                      static_cast<unsigned>(type), static_cast<int>(result));
        return Fail(text);
    }
    return true;
}

bool StressRun::RunBatch(int64_t count, bool tolerant)
{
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

bool StressRun::AwaitPeer(const char* what)
{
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

void StressRun::TakeSnapshot(const char* label)
{
    m_summary.snapshots.emplace_back(label, CountResources(m_prefix));
}

bool StressRun::Fail(const std::string& problem)
{
    m_summary.failures.push_back(problem);
    return false;
}

}  // namespace stress
