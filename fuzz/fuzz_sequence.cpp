// Fuzzes sequences of what the host and the RPC side do to one loaded module: starts, stops,
// platform messages, commands that the real worker thread takes, UI callback changes, planned
// platform faults and a stop or start delivered from inside VWriteMsg. After every step the
// result codes and the module's open objects must agree with what the steps did.
//
// Input: up to kMaxSteps steps, each a step byte followed by that step's own bytes.
#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "BridgeState.h"
#include "FakePlatform.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "HostSide.h"
#include "MessageChoices.h"
#include "PostSink.h"
#include "VOrvaneServerPlugin.h"

namespace {

using namespace fuzz;

constexpr int kMaxSteps = 48;
constexpr int kWorkerTimeoutMs = 10000;  // against a hang only
constexpr size_t kMaxCommandPayload = 64;

enum class Step : uint8_t {
    Connect,
    Disconnect,
    StopMessage,
    PlatformMessage,
    RpcCommand,
    SetUi,
    ArmFault,
    ArmReentry,
    SetResults,
    Count,
};

// Close faults are left out: a failed close rightly leaves its object open, which the check
// after a stop would report. Each operation fails once at most per input: the stop's wake-up is
// retried a few times, and a release that failed every time would rightly leave the worker
// waiting for ever.
constexpr fake::Op kFaults[] = {
    fake::Op::ShmOpen,   fake::Op::ShmData,    fake::Op::SemaphoreCreate,
    fake::Op::SemOpen,   fake::Op::SemAcquire, fake::Op::SemRelease,
    fake::Op::WriteMsg,  fake::Op::IniGetInt,  fake::Op::ThreadCreate,
};
constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

// What a platform that calls back into the module from inside VWriteMsg delivers. Only
// messages that leave the shared buffer alone: the worker posts from it (a copy into it there
// is the shared buffer's known overlap, not a fault).
constexpr int32_t kReentryTypes[] = {VMSG_PLATFORM_DISCONNECT, VMSG_PLATFORM_CONNECT};

class Sequence {
public:
    // Runs the steps on a fake platform that was just reset, and leaves the bridge stopped.
    void Run(FuzzInput& in) {
        fake::SetWriteMsgHook([this](ModuleContext* ctx, MsgHeader*, int32_t) { Reenter(ctx); });
        FUZZ_CHECK_EQ(VOrvaneServerModuleLoad(&m_ctx), V_OK);
        m_ui.Attach(m_ctx, UiMode::Callback, V_OK);
        m_sink.Install(&m_ctx);
        m_sink.SetResult(0);
        m_running = false;
        m_armed.fill(false);
        for (int step = 0; step < kMaxSteps && !in.Done(); ++step) {
            RunStep(in);
            CheckState();
        }
        m_reentryType = 0;
        Stop(Deliver(m_ctx, VMSG_PLATFORM_DISCONNECT));
    }

private:
    void RunStep(FuzzInput& in) {
        switch (static_cast<Step>(in.Byte() % static_cast<uint8_t>(Step::Count))) {
        case Step::Connect: Connect(Deliver(m_ctx, VMSG_PLATFORM_CONNECT)); break;
        case Step::Disconnect: Stop(Deliver(m_ctx, VMSG_PLATFORM_DISCONNECT)); break;
        case Step::StopMessage: {
            Stop(Deliver(m_ctx, VMSG_KVT_STOP, ReadLength(in)));
            break;
        }
        case Step::PlatformMessage: PlatformMessage(in); break;
        case Step::RpcCommand: RpcCommand(in); break;
        case Step::SetUi: {
            static const UiMode kModes[] = {UiMode::Callback, UiMode::NoCallback, UiMode::NoBridge};
            const UiMode mode = kModes[in.Byte() % 3];
            m_ui.Attach(m_ctx, mode, in.Int32());
            break;
        }
        case Step::ArmFault: {
            const size_t fault = in.Byte() % kFaultCount;
            const int nth = 1 + in.Byte() % 4;
            if (!m_armed[fault]) {
                m_armed[fault] = true;
                fake::FailOp(kFaults[fault], "", nth);
            }
            break;
        }
        case Step::ArmReentry:
            m_reentryType = kReentryTypes[in.Byte() % 2];
            break;
        case Step::SetResults: {
            const uint8_t choice = in.Byte();
            m_sink.SetResult((choice & 1) != 0 ? -1 : 0);
            fake::SetIniValue((choice & 2) != 0 ? std::optional<int32_t>(choice >> 2) : std::nullopt);
            break;
        }
        case Step::Count: break;
        }
        AfterReentry();
    }

    void PlatformMessage(FuzzInput& in) {
        MsgHeader header{};
        header.msgType = ReadType(in);
        header.msgLen = ReadLength(in);
        header.srcModuleId = 0x1111;
        header.dstModuleId = 0x2222;
        const uint8_t payload[] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
        ExactMessage message(header, payload, sizeof payload);
        m_ui.ResetCalls();
        const int32_t result = Deliver(m_ctx, message.Header());
        const int32_t type = header.msgType;
        if (type == VMSG_PLATFORM_CONNECT) {
            Connect(result);
        } else if (type == VMSG_PLATFORM_DISCONNECT || type == VMSG_KVT_STOP) {
            Stop(result);
        } else if (IsControl(type) || type == VMSG_UI_OUT_CONFIG_SET) {
            FUZZ_CHECK_EQ(result, V_OK);
        } else if (IsServerBound(type)) {
            FUZZ_CHECK(result == V_OK || result == V_FAIL);
        } else {
            FUZZ_CHECK_EQ(m_ui.Calls(), m_ui.HasCallback() ? 1 : 0);
            FUZZ_CHECK_EQ(result, m_ui.HasCallback() ? m_ui.Result() : V_FAIL);
        }
    }

    // Writes a command at the start of the buffer as the RPC side does and signals it; a running
    // worker takes it before the next step.
    void RpcCommand(FuzzInput& in) {
        MsgHeader header{};
        header.msgType = ReadType(in);
        header.msgLen = ReadLength(in);
        const size_t payload = in.Byte() % kMaxCommandPayload;
        if (uint8_t* buffer = fake::SharedMemory(kSharedMemoryName)) {
            std::memcpy(buffer, &header, sizeof header);
            in.Fill(buffer + sizeof header, payload);
        } else {
            in.Skip(payload);  // no buffer before the first start: the bytes mean the same anyway
        }
        fake::Release(kToPluginName);
        if (!m_running) {
            return;
        }
        const bool taken = fake::WaitUntil(
            [] {
                // Back in its wait with the release taken, or ended by a stop from inside VWriteMsg.
                return (fake::SemaphoreCount(kToPluginName) == 0 && fake::SemaphoreWaiters(kToPluginName) == 1) ||
                       fake::RunningWorkerThreads() == 0;
            },
            kWorkerTimeoutMs);
        FUZZ_CHECK(taken);
    }

    // Runs inside VWriteMsg, on the worker or on this thread, at most once per arming.
    void Reenter(ModuleContext* ctx) {
        const int32_t type = m_reentryType.exchange(0);
        if (type == 0) {
            return;
        }
        m_reentryResult = Deliver(*ctx, type);
        m_reentered = type;
    }

    void AfterReentry() {
        const int32_t type = m_reentered.exchange(0);
        if (type == VMSG_PLATFORM_DISCONNECT) {
            Stop(m_reentryResult);
        } else if (type == VMSG_PLATFORM_CONNECT) {
            // Only posts while running reach the hook, so this start finds the bridge running.
            FUZZ_CHECK_EQ(m_reentryResult.load(), V_OK);
        }
    }

    void Connect(int32_t result) {
        FUZZ_CHECK(result == V_OK || result == V_FAIL);
        m_running = m_running || result == V_OK;
    }

    void Stop(int32_t result) {
        FUZZ_CHECK_EQ(result, V_OK);
        m_running = false;
        // A stop on the worker lets the worker end by itself.
        FUZZ_CHECK(fake::WaitUntil([] { return fake::RunningWorkerThreads() == 0; },
                                   kWorkerTimeoutMs));
        CheckBridgeStopped();
    }

    void CheckState() const {
        if (m_running) {
            CheckBridgeRunning();
        } else {
            FUZZ_CHECK_EQ(fake::RunningWorkerThreads(), 0);
        }
    }

    ModuleContext m_ctx{};
    UiHost m_ui;
    PostSink m_sink;
    bool m_running = false;
    std::array<bool, kFaultCount> m_armed{};
    std::atomic<int32_t> m_reentryType{0};  // armed, taken by the hook
    std::atomic<int32_t> m_reentered{0};    // delivered by the hook, not yet accounted for
    std::atomic<int32_t> m_reentryResult{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sequence* const sequence = new Sequence();  // lives as long as the module's server
    fake::Reset();
    FuzzInput in(data, size);
    sequence->Run(in);
    return 0;
}
