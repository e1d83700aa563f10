// Fuzzes the module's message callback with one platform message per input: any type, any
// msgLen, any bytes, with the bridge running or stopped and any kind of UI callback. The message
// lies in an exact-size heap block, so a read one byte past it is caught, and the outcome is
// checked against what the dispatch and the copy to the RPC side must do with it.
//
// Input: [flags] [type choice] [length choice] [UI result, 4] [header, 24] [payload ...]
// flags: bit 0 bridge running, bits 1-2 UI mode, bits 3-4 ini value, bit 5 VWriteMsg fails.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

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

constexpr uint8_t kLeftByRpcSide = 0xA5;  // what the buffer holds before the message arrives
constexpr size_t kEnableYuv444 = offsetof(KvtConfigMessage, enableYuv444);
constexpr size_t kResult = offsetof(DsQualityModeResponse, result);

struct Choices {
    bool running;
    UiMode uiMode;
    std::optional<int32_t> iniValue;
    bool postFails;
    int32_t uiResult;
};

Choices ReadChoices(FuzzInput& in) {
    const uint8_t flags = in.Byte();
    static const std::optional<int32_t> kIniValues[] = {std::nullopt, 1, 0, 2};
    static const UiMode kUiModes[] = {UiMode::Callback, UiMode::NoCallback, UiMode::NoBridge,
                                      UiMode::Callback};
    Choices choices{};
    choices.running = (flags & 1) != 0;
    choices.uiMode = kUiModes[(flags >> 1) & 3];
    choices.iniValue = kIniValues[(flags >> 3) & 3];
    choices.postFails = (flags & 0x20) != 0;
    return choices;
}

enum class BufferAfter { Untouched, Cleared, Copied };

// What the module must do with one message, worked out from the message's own fields.
struct Expected {
    int32_t result = V_OK;
    BufferAfter buffer = BufferAfter::Untouched;
    int32_t copied = 0;       // bytes copied to the RPC side, when Copied
    bool stamped = false;     // marked as sent from this module to the Orvane client
    bool posted = false;      // passed on through VWriteMsg
    bool configByte = false;  // enableYuv444 written
    bool uiCalled = false;
    bool runningAfter = false;
};

// The count a server-bound type copies: a fixed count needs a message at least that long, a
// msgLen count must fit the buffer. Nothing for the types that copy nothing.
std::optional<int32_t> CopyCount(int32_t type, int32_t len) {
    const int32_t bytes = OrvaneBytesCopiedOf(type);
    if (bytes == 0) {
        return std::nullopt;
    }
    return bytes == ORVANE_COPY_MSGLEN ? len : bytes;
}

Expected Predict(const Choices& choices, const MsgHeader& header, int32_t responseResult) {
    const int32_t type = header.msgType;
    const int32_t len = header.msgLen;
    Expected expected;
    expected.runningAfter = choices.running;
    if (IsControl(type)) {
        expected.runningAfter = type == VMSG_PLATFORM_CONNECT ||
                                (choices.running && type != VMSG_PLATFORM_DISCONNECT);
        return expected;
    }
    if (!IsServerBound(type)) {
        expected.uiCalled = choices.uiMode == UiMode::Callback;
        expected.result = expected.uiCalled ? choices.uiResult : V_FAIL;
        return expected;
    }
    const int32_t count = *CopyCount(type, len);
    const bool byLength = type == VMSG_KVT_STOP || type == VMSG_KVT_DATA;
    const bool refusedShort = !byLength && len < count;
    const bool fits = count >= 0 && count <= kBufferSize && !refusedShort;
    const bool copies = fits && (choices.running || count == 0);
    if (choices.running && fits) {
        expected.buffer = BufferAfter::Copied;
        expected.copied = count;
    } else if (choices.running && count > kBufferSize) {
        expected.buffer = BufferAfter::Cleared;  // cleared before the length was found too long
    }
    expected.configByte = type == VMSG_KVT_CONFIG && !refusedShort;
    switch (type) {
    case DS_QUALITY_MODE_RESPONSE:
        expected.posted = copies && responseResult != DS_QUALITY_MODE_RESULT_FAILED;
        expected.stamped = expected.posted;
        expected.result = expected.posted && !choices.postFails ? V_OK : V_FAIL;
        break;
    case VMSG_UI_OUT_CONFIG_SET: expected.result = V_OK; break;
    case VMSG_KVT_STOP:
        expected.stamped = choices.running;
        expected.result = V_OK;
        expected.runningAfter = false;
        break;
    default: expected.result = copies ? V_OK : V_FAIL; break;
    }
    return expected;
}

// Whether each of count bytes is value: one compare of the block with itself shifted by one,
// where a loop would have the fuzzer's instrumentation trace every byte of the buffer.
bool AllBytesAre(const uint8_t* bytes, size_t count, uint8_t value) {
    return count == 0 || (bytes[0] == value && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

void CheckBuffer(const Expected& expected, const std::vector<uint8_t>& sent, int releasesBefore) {
    const uint8_t* buffer = fake::SharedMemory(kSharedMemoryName);
    FUZZ_CHECK(buffer != nullptr);
    FUZZ_CHECK_EQ(fake::SharedMemorySize(kSharedMemoryName), kBufferSize);
    switch (expected.buffer) {
    case BufferAfter::Untouched:
        FUZZ_CHECK(AllBytesAre(buffer, kBufferSize, kLeftByRpcSide));
        break;
    case BufferAfter::Cleared: FUZZ_CHECK(AllBytesAre(buffer, kBufferSize, 0)); break;
    case BufferAfter::Copied:
        FUZZ_CHECK(std::equal(buffer, buffer + expected.copied, sent.begin()));
        FUZZ_CHECK(AllBytesAre(buffer + expected.copied, kBufferSize - expected.copied, 0));
        break;
    }
    const int released = fake::ReleaseCount(kFromPluginName) - releasesBefore;
    FUZZ_CHECK_EQ(released, expected.buffer == BufferAfter::Copied ? 1 : 0);
}

// The message as the RPC side must receive it: enableYuv444 is written before the copy.
std::vector<uint8_t> AsSent(const Expected& expected, const Choices& choices,
                            std::vector<uint8_t> message) {
    if (expected.configByte) {
        message[kEnableYuv444] = choices.iniValue == 1 ? 1 : 0;
    }
    return message;
}

// The module writes no byte of a message but enableYuv444 and, after the copy, the two module
// fields.
void CheckMessage(const Expected& expected, std::vector<uint8_t> want, ExactMessage& message) {
    if (expected.stamped) {
        auto* header = reinterpret_cast<MsgHeader*>(want.data());
        header->srcModuleId = MODULE_ORVANE_SERVER;
        header->dstModuleId = MODULE_ORVANE_CLIENT;
    }
    FUZZ_CHECK(std::equal(want.begin(), want.end(), message.Bytes()));
}

// One host and one bridge for the whole run, as the module's server object lives as long as the
// process. The bridge is started or stopped only when an input wants the other state: starting
// and joining a worker for every input would cost far more than the message itself.
class Host {
public:
    Host() { FUZZ_CHECK_EQ(VOrvaneServerModuleLoad(&m_ctx), V_OK); }

    ModuleContext& Context() { return m_ctx; }
    UiHost& Ui() { return m_ui; }
    PostSink& Sink() { return m_sink; }

    void Want(bool running) {
        if (running == m_running) {
            return;
        }
        const int32_t type = running ? VMSG_PLATFORM_CONNECT : VMSG_PLATFORM_DISCONNECT;
        FUZZ_CHECK_EQ(Deliver(m_ctx, type), V_OK);
        Left(running);
    }
    // What the message left: checked, then taken as the state the next input starts from.
    void Left(bool running) {
        if (running) {
            // A new worker settles into its wait within the input that started it, so what it
            // allocates on the way is that input's (libFuzzer compares allocations per input).
            FUZZ_CHECK(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPluginName) == 1; }));
            CheckBridgeRunning();
        } else {
            CheckBridgeStopped();
        }
        m_running = running;
    }

private:
    ModuleContext m_ctx{};
    UiHost m_ui;
    PostSink m_sink;
    bool m_running = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host* const host = new Host();  // lives as long as the module's server
    ModuleContext& ctx = host->Context();
    UiHost& ui = host->Ui();
    PostSink& sink = host->Sink();

    FuzzInput in(data, size);
    Choices choices = ReadChoices(in);
    const uint8_t typeChoice = in.Byte();
    const uint8_t lengthChoice = in.Byte();
    choices.uiResult = in.Int32();
    MsgHeader header{};
    in.Fill(&header, sizeof header);
    header.msgType = ChooseType(typeChoice, header.msgType);
    header.msgLen = ChooseLength(lengthChoice, header.msgLen);

    fake::SetIniValue(choices.iniValue);
    sink.Install(&ctx);
    sink.SetResult(choices.postFails ? -1 : 0);
    ui.Attach(ctx, choices.uiMode, choices.uiResult);
    host->Want(choices.running);
    if (choices.running) {
        std::memset(fake::SharedMemory(kSharedMemoryName), kLeftByRpcSide, kBufferSize);
    }

    ExactMessage message(header, in.Rest(), in.Remaining());
    const std::vector<uint8_t> before(message.Bytes(), message.Bytes() + message.Size());
    int32_t responseResult = 0;  // a message too short to hold it is refused unread
    if (before.size() >= kResult + sizeof responseResult) {
        std::memcpy(&responseResult, before.data() + kResult, sizeof responseResult);
    }
    const Expected expected = Predict(choices, header, responseResult);
    const int releasesBefore = fake::ReleaseCount(kFromPluginName);
    ui.ResetCalls();

    const int32_t result = Deliver(ctx, message.Header());

    FUZZ_CHECK_EQ(result, expected.result);
    FUZZ_CHECK_EQ(ui.Calls(), expected.uiCalled ? 1 : 0);
    if (expected.uiCalled) {
        FUZZ_CHECK(ui.LastContext() == &ctx && ui.LastMessage() == message.Header());
    }
    FUZZ_CHECK_EQ(sink.Count(), expected.posted ? 1 : 0);
    if (expected.posted) {
        const std::vector<uint8_t> posted = sink.Last();
        FUZZ_CHECK(std::equal(posted.begin(), posted.end(), message.Bytes()));
    }
    const std::vector<uint8_t> sent = AsSent(expected, choices, before);
    if (choices.running) {
        CheckBuffer(expected, sent, releasesBefore);
    }
    CheckMessage(expected, sent, message);
    host->Left(expected.runningAfter);
    // Everything this input left on the fake's records goes with it.
    fake::ClearRecords();
    return 0;
}
