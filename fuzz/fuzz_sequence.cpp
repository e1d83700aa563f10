// Fuzzes sequences of what the host and the RPC side do to one loaded module: starts, stops,
// platform messages, commands that the real worker thread takes, UI callback changes, planned
// platform faults, a stop or start delivered from inside VWriteMsg, and races: a few starts,
// stops, messages and commands delivered by two host threads at once. After every step the
// result codes and the module's open objects must agree with what the steps did; after a race,
// with what the last of its starts and stops can have left.
//
// One bridge serves the whole run, as the module's server object lives as long as the process:
// an input says whether it begins with the bridge running, and the bridge is started or stopped
// only when it is in the other state.
//
// Input: [initial state: bit 0 running] then up to kMaxSteps steps, each a step byte followed by
// that step's own bytes. A race: [count] [lead] then count operations, each an operation byte
// (bit 7 gives it to the second host thread) followed by the operation's bytes.
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "BridgeState.h"
#include "FakePlatform.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "HostSide.h"
#include "HostThread.h"
#include "LifecycleLedger.h"
#include "MessageChoices.h"
#include "PostSink.h"
#include "VOrvaneServerPlugin.h"

namespace {

using namespace fuzz;

constexpr int kMaxSteps = 48;
constexpr int kMaxRaceOperations = 8;
constexpr int kWorkerTimeoutMs = 10000;  // against a hang only
constexpr size_t kMaxCommandPayload = 64;
constexpr size_t kMessagePayload = 4;

enum class Step : uint8_t {
    // The operations a race may hold come first.
    Connect,
    Disconnect,
    StopMessage,
    PlatformMessage,
    RpcCommand,
    SetUi,
    ArmFault,
    ArmReentry,
    SetResults,
    Race,
    Count,
};
constexpr uint8_t kRaceKinds = static_cast<uint8_t>(Step::RpcCommand) + 1;

// Close faults are left out: a failed close rightly leaves its object open, which the check
// after a stop would report. Each operation fails once at most per input: the stop's wake-up is
// retried a few times, and a release that failed every time would rightly leave the worker
// waiting for ever.
constexpr fake::Op kFaults[] = {
    fake::Op::ShmOpen,  fake::Op::ShmData,    fake::Op::SemaphoreCreate,
    fake::Op::SemOpen,  fake::Op::SemAcquire, fake::Op::SemRelease,
    fake::Op::WriteMsg, fake::Op::IniGetInt,  fake::Op::ThreadCreate,
};
constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

// What a platform that calls back into the module from inside VWriteMsg delivers: a stop, a
// start, the stop message, and a copy, which must find no lock held across the post.
constexpr int32_t kReentryTypes[] = {VMSG_PLATFORM_DISCONNECT, VMSG_PLATFORM_CONNECT, VMSG_KVT_STOP,
                                     VMSG_KVT_DATA};
constexpr size_t kReentryTypeCount = sizeof kReentryTypes / sizeof kReentryTypes[0];

// One step, read whole before it runs, so that a race's operations are all known before its
// two threads begin.
struct Operation {
    Step step = Step::Count;
    bool second = false;  // delivered by the second host thread
    int32_t type = 0;
    int32_t length = 0;
    uint8_t choice = 0;  // UI mode, fault, reentry type, results; the command's payload size
    uint8_t nth = 0;
    int32_t value = 0;  // what the UI callback answers
    std::array<uint8_t, kMaxCommandPayload> payload{};
};

Operation ReadOperation(FuzzInput& in, Step step) {
    Operation op;
    op.step = step;
    switch (step) {
    case Step::StopMessage: op.length = ReadLength(in); break;
    case Step::PlatformMessage:
        op.type = ReadType(in);
        op.length = ReadLength(in);
        in.Fill(op.payload.data(), kMessagePayload);
        break;
    case Step::RpcCommand:
        op.type = ReadType(in);
        op.length = ReadLength(in);
        op.choice = in.Byte() % kMaxCommandPayload;
        in.Fill(op.payload.data(), op.choice);
        break;
    case Step::SetUi:
        op.choice = in.Byte();
        op.value = in.Int32();
        break;
    case Step::ArmFault:
        op.choice = in.Byte();
        op.nth = in.Byte();
        break;
    case Step::ArmReentry:
    case Step::SetResults: op.choice = in.Byte(); break;
    default: break;
    }
    return op;
}

// Busy work that shifts one side of a race against the other, finely near zero.
void Spin(int lead) {
    for (volatile int i = 0; i < lead * lead; i = i + 1) {
    }
}

// What the fuzzer knows of the bridge between steps.
enum class Bridge {
    Stopped,      // nothing runs or is open
    FailedStart,  // no worker runs; a failed start may have left objects open
    Running,
};

Effect AsEffect(Bridge bridge) {
    switch (bridge) {
    case Bridge::Stopped: return Effect::Stopped;
    case Bridge::FailedStart: return Effect::StartFailed;
    case Bridge::Running: return Effect::Started;
    }
    return Effect::None;
}

Effect StartResult(int32_t result) {
    FUZZ_CHECK(result == V_OK || result == V_FAIL);
    return result == V_OK ? Effect::Started : Effect::StartFailed;
}

Effect StopResult(int32_t result) {
    FUZZ_CHECK_EQ(result, V_OK);
    return Effect::Stopped;
}

class Sequence {
public:
    Sequence() {
        fake::SetWriteMsgHook([this](ModuleContext* ctx, MsgHeader*, int32_t) { Reenter(ctx); });
        FUZZ_CHECK_EQ(VOrvaneServerModuleLoad(&m_ctx), V_OK);
    }

    // Runs the steps from the state the input asks for, and leaves the bridge as they left it.
    void Run(FuzzInput& in) {
        const bool wantRunning = (in.Byte() & 1) != 0;
        m_ui.Attach(m_ctx, UiMode::Callback, V_OK);
        m_sink.Install(&m_ctx);
        m_sink.SetResult(0);
        fake::SetIniValue(std::nullopt);
        m_armed.fill(false);
        if (wantRunning && m_bridge != Bridge::Running) {
            Apply(StartResult(Deliver(m_ctx, VMSG_PLATFORM_CONNECT)));
            FUZZ_CHECK(m_bridge == Bridge::Running);
        } else if (!wantRunning && m_bridge != Bridge::Stopped) {
            Apply(StopResult(Deliver(m_ctx, VMSG_PLATFORM_DISCONNECT)));
        }
        for (int step = 0; step < kMaxSteps && !in.Done(); ++step) {
            RunStep(in);
            CheckState();
        }
        m_reentryType = 0;
        if (m_bridge == Bridge::Running) {
            // Into its wait, so that all the worker does for this input is done within it.
            FUZZ_CHECK(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPluginName) == 1; },
                                       kWorkerTimeoutMs));
        }
        fake::ClearRecords();
    }

private:
    void RunStep(FuzzInput& in) {
        const auto step = static_cast<Step>(in.Byte() % static_cast<uint8_t>(Step::Count));
        m_ui.ResetCalls();
        m_uiBound = 0;
        if (step == Step::Race) {
            Race(in);
        } else {
            RunOne(ReadOperation(in, step));
        }
        FUZZ_CHECK_EQ(m_ui.Calls(), m_ui.HasCallback() ? m_uiBound.load() : 0);
    }

    void RunOne(const Operation& op) {
        switch (op.step) {
        case Step::SetUi: {
            static const UiMode kModes[] = {UiMode::Callback, UiMode::NoCallback, UiMode::NoBridge};
            m_ui.Attach(m_ctx, kModes[op.choice % 3], op.value);
            break;
        }
        case Step::ArmFault: {
            const size_t fault = op.choice % kFaultCount;
            if (!m_armed[fault]) {
                m_armed[fault] = true;
                fake::FailOp(kFaults[fault], "", 1 + op.nth % 4);
            }
            break;
        }
        case Step::ArmReentry: m_reentryType = kReentryTypes[op.choice % kReentryTypeCount]; break;
        case Step::SetResults:
            m_sink.SetResult((op.choice & 1) != 0 ? -1 : 0);
            fake::SetIniValue((op.choice & 2) != 0 ? std::optional<int32_t>(op.choice >> 2)
                                                   : std::nullopt);
            break;
        default: Apply(Perform(op)); break;
        }
        const Reentry reentry = TakeReentry();
        if (reentry.type == VMSG_PLATFORM_CONNECT) {
            // Only posts while running reach the hook, so this start finds the bridge running.
            FUZZ_CHECK_EQ(reentry.result, V_OK);
        }
        Apply(reentry.effect);
    }

    // Delivers one of the operations a race may hold and checks its result; what it did to the
    // bridge is left to the caller.
    Effect Perform(const Operation& op) {
        switch (op.step) {
        case Step::Connect: return StartResult(Deliver(m_ctx, VMSG_PLATFORM_CONNECT));
        case Step::Disconnect: return StopResult(Deliver(m_ctx, VMSG_PLATFORM_DISCONNECT));
        case Step::StopMessage: return StopResult(Deliver(m_ctx, VMSG_KVT_STOP, op.length));
        case Step::PlatformMessage: return PlatformMessage(op);
        case Step::RpcCommand: RpcCommand(op); return Effect::None;
        default: return Effect::None;
        }
    }

    Effect PlatformMessage(const Operation& op) {
        MsgHeader header{};
        header.msgType = op.type;
        header.msgLen = op.length;
        header.srcModuleId = 0x1111;
        header.dstModuleId = 0x2222;
        ExactMessage message(header, op.payload.data(), kMessagePayload);
        const int32_t result = Deliver(m_ctx, message.Header());
        const int32_t type = op.type;
        if (type == VMSG_PLATFORM_CONNECT) {
            return StartResult(result);
        }
        if (type == VMSG_PLATFORM_DISCONNECT || type == VMSG_KVT_STOP) {
            return StopResult(result);
        }
        if (IsControl(type) || type == VMSG_UI_OUT_CONFIG_SET) {
            FUZZ_CHECK_EQ(result, V_OK);
        } else if (IsServerBound(type)) {
            FUZZ_CHECK(result == V_OK || result == V_FAIL);
        } else {
            FUZZ_CHECK_EQ(result, m_ui.HasCallback() ? m_ui.Result() : V_FAIL);
            ++m_uiBound;
        }
        return Effect::None;
    }

    // Writes a command at the start of the buffer as the RPC side does and signals it; a running
    // worker takes it before the operation ends.
    void RpcCommand(const Operation& op) {
        MsgHeader header{};
        header.msgType = op.type;
        header.msgLen = op.length;
        // No buffer before the first start: the command means the same without it.
        if (uint8_t* buffer = fake::SharedMemory(kSharedMemoryName)) {
            std::memcpy(buffer, &header, sizeof header);
            std::memcpy(buffer + sizeof header, op.payload.data(), op.choice);
        }
        fake::Release(kToPluginName);
        const bool taken = fake::WaitUntil(
            [] {
                // Back in its wait with the release taken (or drained by a start), or no worker:
                // none ran, or a stop (perhaps from inside VWriteMsg) ended it.
                return (fake::SemaphoreCount(kToPluginName) == 0 &&
                        fake::SemaphoreWaiters(kToPluginName) == 1) ||
                       fake::RunningWorkerThreads() == 0;
            },
            kWorkerTimeoutMs);
        FUZZ_CHECK(taken);
    }

    // [count] [lead] then the operations. A positive lead holds the second thread back, a
    // negative one this thread.
    void Race(FuzzInput& in) {
        const int count = 1 + in.Byte() % kMaxRaceOperations;
        const int lead = static_cast<int8_t>(in.Byte());
        std::vector<Operation> mine;
        std::vector<Operation> theirs;
        for (int i = 0; i < count; ++i) {
            const uint8_t choice = in.Byte();
            const auto step = static_cast<Step>((choice & 0x7F) % kRaceKinds);
            // The RPC side is one peer, played by this thread.
            const bool second = (choice & 0x80) != 0 && step != Step::RpcCommand;
            (second ? theirs : mine).push_back(ReadOperation(in, step));
        }
        m_ledger.Clear(AsEffect(m_bridge));
        m_host.RunTogether([&] { RaceSide(mine, lead < 0 ? -lead : 0); },
                           [&] { RaceSide(theirs, lead > 0 ? lead : 0); });
        const Reentry reentry = TakeReentry();
        if (reentry.type != 0) {
            m_ledger.Add(reentry.effect, reentry.begin, reentry.end);
        }
        Settle(m_ledger.PossibleEnds());
    }

    void RaceSide(const std::vector<Operation>& ops, int lead) {
        Spin(lead);
        for (const Operation& op : ops) {
            const uint64_t begin = m_ledger.Tick();
            const Effect effect = Perform(op);
            m_ledger.Add(effect, begin, m_ledger.Tick());
        }
    }

    // After a race: the bridge must be in one of the states its last start or stop can have
    // left, whole: running with everything open and one worker, or no worker at all.
    void Settle(const Ends& ends) {
        const auto running = [] {
            return fake::OpenMappings() == 1 && fake::OpenSemaphores() == 2 &&
                   fake::RunningWorkerThreads() == 1;
        };
        // A worker that a stop from inside its own VWriteMsg ended may still finish its pass.
        FUZZ_CHECK(fake::WaitUntil(
            [&] { return fake::RunningWorkerThreads() == 0 || (ends.running && running()); },
            kWorkerTimeoutMs));
        if (fake::RunningWorkerThreads() != 0) {
            CheckBridgeRunning();
            m_bridge = Bridge::Running;
            return;
        }
        FUZZ_CHECK(ends.stopped || ends.failedStart);
        m_bridge = ends.failedStart ? Bridge::FailedStart : Bridge::Stopped;
        if (m_bridge == Bridge::Stopped) {
            CheckBridgeStopped();
        }
    }

    // Runs inside VWriteMsg, on the worker or on a host thread, at most once per arming.
    void Reenter(ModuleContext* ctx) {
        const int32_t type = m_reentryType.exchange(0);
        if (type == 0) {
            return;
        }
        m_reentryBegin = m_ledger.Tick();
        m_reentryResult = Deliver(*ctx, type);
        m_reentryEnd = m_ledger.Tick();
        m_reentered = type;
    }

    struct Reentry {
        int32_t type = 0;  // none delivered
        int32_t result = 0;
        Effect effect = Effect::None;
        uint64_t begin = 0;
        uint64_t end = 0;
    };

    // The delivery from inside VWriteMsg since the last call, with its result checked.
    Reentry TakeReentry() {
        Reentry reentry;
        reentry.type = m_reentered.exchange(0);
        if (reentry.type == 0) {
            return reentry;
        }
        reentry.result = m_reentryResult;
        switch (reentry.type) {
        case VMSG_PLATFORM_CONNECT: reentry.effect = StartResult(reentry.result); break;
        case VMSG_KVT_DATA: FUZZ_CHECK(reentry.result == V_OK || reentry.result == V_FAIL); break;
        default: reentry.effect = StopResult(reentry.result); break;
        }
        reentry.begin = m_reentryBegin;
        reentry.end = m_reentryEnd;
        return reentry;
    }

    void Apply(Effect effect) {
        switch (effect) {
        case Effect::None: break;
        case Effect::Started: m_bridge = Bridge::Running; break;
        case Effect::StartFailed:
            // A start while running changes nothing, and answers that it succeeded.
            FUZZ_CHECK(m_bridge != Bridge::Running);
            m_bridge = Bridge::FailedStart;
            break;
        case Effect::Stopped:
            m_bridge = Bridge::Stopped;
            // A stop on the worker lets the worker end by itself.
            FUZZ_CHECK(fake::WaitUntil([] { return fake::RunningWorkerThreads() == 0; },
                                       kWorkerTimeoutMs));
            CheckBridgeStopped();
            break;
        }
    }

    void CheckState() const {
        switch (m_bridge) {
        case Bridge::Running: CheckBridgeRunning(); break;
        case Bridge::Stopped: CheckBridgeStopped(); break;
        case Bridge::FailedStart: FUZZ_CHECK_EQ(fake::RunningWorkerThreads(), 0); break;
        }
    }

    ModuleContext m_ctx{};
    UiHost m_ui;
    PostSink m_sink;
    HostThread m_host;
    LifecycleLedger m_ledger;
    Bridge m_bridge = Bridge::Stopped;
    std::array<bool, kFaultCount> m_armed{};
    std::atomic<int> m_uiBound{0};          // messages handed to the UI layer in this step
    std::atomic<int32_t> m_reentryType{0};  // armed, taken by the hook
    std::atomic<int32_t> m_reentered{0};    // delivered by the hook, not yet accounted for
    std::atomic<int32_t> m_reentryResult{0};
    std::atomic<uint64_t> m_reentryBegin{0};
    std::atomic<uint64_t> m_reentryEnd{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sequence* const sequence = new Sequence();  // lives as long as the module's server
    FuzzInput in(data, size);
    sequence->Run(in);
    return 0;
}
