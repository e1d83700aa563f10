// The module's face toward the host: load and unload, the message callback's checks, and the
// dispatch of every type to the bridge, the log only, or the host's UI callback.
#include <ostream>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

// What reached the host's UI callback.
struct UiCalls {
    int count = 0;
    ModuleContext* ctx = nullptr;
    MsgHeader* msg = nullptr;
    // An input and not a record: a test sets it before delivering, and the callback returns it to
    // the module.
    int32_t result = 0;
};
// Global because the callback is a plain function pointer with no argument for test state. SetUp
// resets it so that counts do not carry over between tests.
UiCalls g_ui;

int32_t RecordingUiCallback(ModuleContext* ctx, MsgHeader* msg) {
    ++g_ui.count;
    g_ui.ctx = ctx;
    g_ui.msg = msg;
    return g_ui.result;
}

class EntryTest : public ModuleTest {
protected:
    void SetUp() override {
        // The base setup must run first, since it creates the bridge, zeroes it and loads the
        // module; only then is there a slot to fill.
        ModuleTest::SetUp();
        g_ui = UiCalls{};
        bridge->callbackVOrvane2Qt = &RecordingUiCallback;
    }
};

TEST_F(EntryTest, LoadRegistersTheCallbackEveryTime) {
    ModuleContext other{};
    EXPECT_EQ(VOrvaneServerModuleLoad(&other), V_OK);
    EXPECT_EQ(other.msgCallback, ctx.msgCallback);
    ASSERT_NE(other.msgCallback, nullptr);
    // Clearing the pointer and loading again shows that load writes it each time and does not skip
    // a context it has already seen.
    other.msgCallback = nullptr;
    EXPECT_EQ(VOrvaneServerModuleLoad(&other), V_OK);
    EXPECT_EQ(other.msgCallback, ctx.msgCallback);
    // rfind with position 0 is a starts-with test; the rest of the line is an address that changes
    // from run to run.
    EXPECT_EQ(fake::LogTexts().back().rfind("VOrvaneServer Module Load Success, ctx = ", 0), 0u);
    EXPECT_EQ(fake::CallCount(), 0);  // load starts nothing
}

TEST_F(EntryTest, NullContextIsRefusedAtLoadAndUnload) {
    EXPECT_EQ(VOrvaneServerModuleLoad(nullptr), V_FAIL);
    EXPECT_EQ(VOrvaneServerModuleUnload(nullptr), V_FAIL);
    auto records = fake::LogRecords();
    // Two lines for each call: the begin line is written before the null check, then the error
    // follows.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].text, "VOrvaneServer Module Load begin");
    EXPECT_EQ(records[0].func, "VOrvaneServerModuleLoad");
    EXPECT_EQ(records[1].text, "ctx nullptr");
    EXPECT_EQ(records[1].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(records[2].text, "VOrvaneServer Module UnLoad begin");
    EXPECT_EQ(records[3].func, "VOrvaneServerModuleUnload");
}

TEST_F(EntryTest, UnloadLeavesARunningBridgeRunning) {
    ASSERT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
    const MsgCallback registered = ctx.msgCallback;
    EXPECT_EQ(VOrvaneServerModuleUnload(&ctx), V_OK);
    EXPECT_EQ(ctx.msgCallback, registered);

    // The command has to be in the buffer before the release below, because the worker reads it as
    // soon as it wakes.
    WriteCommand(0x2D82, 24);
    fake::Release(kToPlugin);
    // Waits, with a limit, for the worker to hand the buffer back. The test relies on that release
    // coming after the post, so the posted messages can be counted without a further wait.
    EXPECT_TRUE(fake::Acquire(kFromPlugin, 5000));
    EXPECT_EQ(fake::PostedMessages().size(), 1u);
}

TEST_F(EntryTest, NullPointersAreRefusedWithOneLine) {
    auto msg = MakeMessage(0x2D82, 24);
    EXPECT_EQ(ctx.msgCallback(nullptr, Header(msg)), V_FAIL);
    EXPECT_EQ(ctx.msgCallback(&ctx, nullptr), V_FAIL);
    auto records = fake::LogRecords();
    // One record per refused call, so neither null gets as far as the dispatch, which would add
    // lines or reach the UI callback.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.text.rfind("Invalid ctx=", 0), 0u) << r.text;
        EXPECT_NE(r.text.find("/msg="), std::string::npos);
        EXPECT_EQ(r.func, "MessageArrival");
        EXPECT_EQ(r.level, LOG_LEVEL_ERROR);
    }
    EXPECT_EQ(g_ui.count, 0);
}

TEST_F(EntryTest, JumperEncryptIsOnlyLogged) {
    EXPECT_EQ(Deliver(VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT), V_OK);
    // The whole log is compared, so this one line is all the message may cause; the two counts
    // below rule out the platform calls and the UI.
    EXPECT_EQ(fake::LogTexts(),
              std::vector<std::string>{
                  "VOrvaneServer Receive Message: VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT"});
    EXPECT_EQ(fake::CallCount(), 0);
    EXPECT_EQ(g_ui.count, 0);
}

// Every type the module does not claim reaches the UI callback, whose result the host gets.
struct UiCase {
    int32_t type;
    // What the UI callback returns and so what the host must get back, whatever the value.
    int32_t uiResult;
};
inline std::ostream& operator<<(std::ostream& os, const UiCase& c) {
    return os << "type 0x" << std::hex << c.type << std::dec << " ui " << c.uiResult;
}
class DefaultRowTest : public EntryTest, public ::testing::WithParamInterface<UiCase> {};

TEST_P(DefaultRowTest, PassesTheMessageAndReturnsTheResultUnchanged) {
    // Set before the delivery, because the callback reads it while the message is being handled.
    g_ui.result = GetParam().uiResult;
    auto msg = MakeMessage(GetParam().type, 24);
    EXPECT_EQ(Deliver(Header(msg)), GetParam().uiResult);
    EXPECT_EQ(g_ui.count, 1);
    EXPECT_EQ(g_ui.ctx, &ctx);
    // The UI gets the host's own pointer and not a copy, so the message must stay alive until the
    // callback returns.
    EXPECT_EQ(g_ui.msg, Header(msg));
    EXPECT_TRUE(fake::LogRecords().empty());
    EXPECT_EQ(fake::CallCount(), 0);
}
// Direction decides the route: 0x1205, 0x2D82 and 0x3084 are posted by HandleCmd when they lie in
// the shared buffer, but go to the UI when the host delivers them. The results 7, -1, 3 and V_FAIL
// show that non-zero values are passed on as they are.
INSTANTIATE_TEST_SUITE_P(Types, DefaultRowTest,
                         ::testing::Values(UiCase{0x1205, 0}, UiCase{0x2D82, 7}, UiCase{0x3084, -1},
                                           UiCase{0x3089, 0}, UiCase{0x308D, 0}, UiCase{0x1207, 0},
                                           UiCase{0x2D8E, 0}, UiCase{0x300A, 0}, UiCase{0x300C, 0},
                                           UiCase{0, 0}, UiCase{-1, 3}, UiCase{INT32_MIN, 0},
                                           UiCase{INT32_MAX, V_FAIL}, UiCase{0x83, 0}));

TEST_F(EntryTest, TheUiSlotIsReadAfreshForEveryMessage) {
    bridge->callbackVOrvane2Qt = nullptr;
    EXPECT_EQ(Deliver(0x2D82), V_FAIL);
    EXPECT_EQ(Deliver(0x2D83), V_FAIL);
    EXPECT_EQ(fake::CountLog("callbackVOrvane2Qt is nullptr!"), 2);
    // Filling the slot again is enough, with no new load, so the module must not keep its own copy
    // of the pointer.
    bridge->callbackVOrvane2Qt = &RecordingUiCallback;
    g_ui.result = 5;
    EXPECT_EQ(Deliver(0x2D82), 5);
    EXPECT_EQ(g_ui.count, 1);
}

TEST_F(EntryTest, NullUiBridgeCountsAsNoUiCallback) {
    // The bridge pointer itself has to be checked before its slot is read. The fixture still owns
    // the bridge object.
    ctx.uiBridge = nullptr;
    EXPECT_EQ(Deliver(0x2D82), V_FAIL);
    EXPECT_TRUE(fake::FindLog("callbackVOrvane2Qt is nullptr!"));
}

TEST_F(EntryTest, ServerBoundTypesNeverReachTheUi) {
    for (int32_t type : {DS_QUALITY_MODE_RESPONSE, VMSG_UI_OUT_CONFIG_SET, VMSG_KVT_STOP,
                         VMSG_KVT_NOTIFY, VMSG_KVT_CONFIG, VMSG_KVT_DATA}) {
        auto msg = MakeMessage(type, 4140);
        // The result is ignored on purpose: no connect came first, and only the route of the
        // message is tested here.
        Deliver(Header(msg));
    }
    EXPECT_EQ(g_ui.count, 0);
}

TEST_F(EntryTest, ConnectAndDisconnectDriveTheBridge) {
    EXPECT_EQ(Deliver(VMSG_PLATFORM_DISCONNECT), V_OK);  // before any connect
    EXPECT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
    EXPECT_EQ(fake::RunningWorkerThreads(), 1);
    EXPECT_EQ(Deliver(VMSG_PLATFORM_DISCONNECT), V_OK);
    EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    EXPECT_EQ(fake::CountLog("VOrvaneServer Receive Message: VMSG_PLATFORM_CONNECT"), 1);
    // One disconnect before the connect and one after it; the one sent by TearDown comes too late
    // to be counted.
    EXPECT_EQ(fake::CountLog("VOrvaneServer Receive Message: VMSG_PLATFORM_DISCONNECT"), 2);
}

TEST_F(EntryTest, FailedStartIsReportedAfterInitsOwnLine) {
    fake::FailOp(fake::Op::ShmOpen, kShm);
    EXPECT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_FAIL);
    auto texts = fake::LogTexts();
    // Stops the test if there are fewer than two lines, since size() - 2 is unsigned and would
    // wrap round to a huge index.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "OpenShareMemory failed");
    EXPECT_EQ(texts.back(), "failed to start KvtApiServer thread");
}

}  // namespace
}  // namespace kvt_test
