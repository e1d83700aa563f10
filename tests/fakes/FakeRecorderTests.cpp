// The fake's recorders: VWriteMsg with its result, sink and re-entrant hook; the logger with its
// formatting, sink and many threads; the ini value; Reset forgetting all of it, and ClearRecords
// forgetting the records alone.
#include <string>
#include <thread>
#include <vector>

#include "FakeTestFixture.h"
#include "VIni.h"
#include "VIpc.h"
#include "VLoggerStandIn.h"
#include "VModuleStandIn.h"

namespace {

using WriteMsgTest = FakeTest;
using LoggerTest = FakeTest;
using IniTest = FakeTest;
using ResetTest = FakeTest;

// Calls VWriteMsg, VLogger and IniGetInt directly and reads back what the fake recorded, with
// hooks, sinks, planned results and faults deciding what each call returns. Messages come from
// Header, which zeroes everything but the type and a length equal to the header's own size. The
// sinks report through a user pointer to a local of the test, so that local must outlive the calls
// made while the sink is installed. The last two tests arm plans and leave them pending, then make
// further calls to tell what Reset forgets from what ClearRecords keeps.
MsgHeader Header(int32_t type) {
    MsgHeader header{};
    header.msgType = type;
    header.msgLen = static_cast<int32_t>(sizeof(MsgHeader));
    return header;
}

TEST_F(WriteMsgTest, RecordsTheCallAsItWasAndReturnsThePlannedResult) {
    ModuleContext ctx{};
    MsgHeader msg = Header(0x2D82);
    // The hook changes the message, as a re-entered module could: the record keeps the original.
    fake::SetWriteMsgHook([](ModuleContext*, MsgHeader* posted, int32_t) { posted->msgType = 1; });
    EXPECT_EQ(VWriteMsg(&ctx, &msg, 0), 0);
    // The hook stays installed, and msg already has type 1 from the first call; the second record
    // is checked for flags and result alone.
    fake::SetWriteMsgResult(-10000);
    EXPECT_EQ(VWriteMsg(&ctx, &msg, 5), -10000);

    const std::vector<fake::PostedMessage> posted = fake::PostedMessages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].ctx, &ctx);
    // The record holds both the caller's pointer and a copy of the header: the pointer leads to a
    // message whose type is now 1, while the copy still says 0x2D82.
    EXPECT_EQ(posted[0].msg, &msg);
    EXPECT_EQ(posted[0].header.msgType, 0x2D82);
    EXPECT_EQ(posted[0].result, 0);
    EXPECT_EQ(posted[0].thread, std::this_thread::get_id());
    EXPECT_EQ(posted[1].flags, 5);
    EXPECT_EQ(posted[1].result, -10000);
}

TEST_F(WriteMsgTest, HookMayPostAgainFromInsideTheCall) {
    MsgHeader outer = Header(0x3084);
    MsgHeader inner = Header(0x1205);
    fake::SetWriteMsgHook([&inner](ModuleContext*, MsgHeader* msg, int32_t) {
        // The hook also runs for the inner post, so this test is what ends the recursion: 0x3084
        // posts 0x1205, and 0x1205 posts nothing.
        if (msg->msgType == 0x3084) {
            VWriteMsg(nullptr, &inner, 0);
        }
    });
    EXPECT_EQ(VWriteMsg(nullptr, &outer, 0), 0);
    // A record is added when its call is about to return, so the inner post, made while the outer
    // one is still in its hook, comes first.
    const std::vector<fake::PostedMessage> posted = fake::PostedMessages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].header.msgType, 0x1205) << "the inner call returns first";
    EXPECT_EQ(posted[1].header.msgType, 0x3084);
}

struct SinkSeen {
    int calls = 0;
    MsgHeader* msg = nullptr;
};

// Returns 42 so that the result tells who decided it: 0 is the default, -1 the planned fault, 42
// this sink.
int32_t CountingSink(void* user, ModuleContext*, MsgHeader* msg, int32_t) {
    auto* seen = static_cast<SinkSeen*>(user);
    ++seen->calls;
    seen->msg = msg;
    return 42;
}

TEST_F(WriteMsgTest, SinkDecidesTheResultUnlessAFaultIsPlanned) {
    SinkSeen seen;
    VModuleSetSink(CountingSink, &seen);
    MsgHeader msg = Header(0x2D8F);
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), 42);
    EXPECT_EQ(seen.msg, &msg);
    // Counting starts when the plan is armed, so the post above does not use it up and the next
    // one fails.
    fake::FailOp(fake::Op::WriteMsg, "", 1, fake::Repeat::Once, -1);
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), -1);
    // Still 1: a planned fault sets the result without asking the sink.
    EXPECT_EQ(seen.calls, 1);
}

// Copies the text, since the pointer leads into the record of the Log call in progress. The push
// takes no lock and sinks run outside the fake's own, so use it where a single thread logs.
void CollectText(void* user, const char*, int32_t, const char*, const char*, int32_t,
                 const char* text) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
}

TEST_F(LoggerTest, KeepsEveryFieldWithTheFormatApplied) {
    std::vector<std::string> sunk;
    VLoggerSetSink(CollectText, &sunk);
    VLogger::GetInstance().Log("a.cpp", 12, "KvtApiServer::HandleCmd", " [VOrvaneServer] ", "",
                               LOG_LEVEL_INFO, "type: 0x%x, %d %s", 0x2D8B, 11659, "x");
    // %x prints lower-case digits, hence 2d8b for the 0x2D8B passed in; the same number in decimal
    // is 11659.
    const std::optional<fake::LogRecord> record = fake::FindLog("type: 0x2d8b");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->text, "type: 0x2d8b, 11659 x");
    EXPECT_EQ(record->file, "a.cpp");
    EXPECT_EQ(record->line, 12);
    EXPECT_EQ(record->func, "KvtApiServer::HandleCmd");
    EXPECT_EQ(record->tag, " [VOrvaneServer] ");
    EXPECT_EQ(record->extra, "");
    EXPECT_EQ(record->level, LOG_LEVEL_INFO);
    EXPECT_EQ(sunk, std::vector<std::string>{"type: 0x2d8b, 11659 x"});
}

TEST_F(LoggerTest, RecordsFromManyThreadsAreAllKeptAndCanBeAwaited) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([] {
            for (int n = 0; n < kEach; ++n) {
                VLogger::GetInstance().Log("f", n, "fn", "", "", LOG_LEVEL_ERROR, "line %d", n);
            }
        });
    }
    std::thread late(
        [] { VLogger::GetInstance().Log("f", 0, "fn", "", "", LOG_LEVEL_INFO, "worker done"); });
    // Shows that one thread can wait for a line another thread logs. It says nothing about the
    // other threads being done, so they are joined before their lines are counted.
    EXPECT_TRUE(fake::WaitForLog("worker done", 10000));
    late.join();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fake::CountLog("line "), kThreads * kEach);
    EXPECT_EQ(fake::CountLog("line 199"), kThreads);
    fake::ClearLog();
    EXPECT_TRUE(fake::LogTexts().empty());
}

TEST_F(IniTest, AnswersTheSetValueOrTheDefaultAndRecordsTheQuestion) {
    EXPECT_EQ(IniGetInt("KVTX", "KVTX_YUV444_FLAG", 0, "C:\\kvtx.ini"), 0);
    fake::SetIniValue(1);
    EXPECT_EQ(IniGetInt("KVTX", "KVTX_YUV444_FLAG", 0, "C:\\kvtx.ini"), 1);
    fake::SetIniValue(std::nullopt);
    // With no value set the caller's default comes back; the null path is recorded as an empty
    // string.
    EXPECT_EQ(IniGetInt("KVTX", "KVTX_YUV444_FLAG", 9, nullptr), 9);

    const std::vector<fake::IniCall> calls = fake::IniCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].section, "KVTX");
    EXPECT_EQ(calls[0].key, "KVTX_YUV444_FLAG");
    EXPECT_EQ(calls[0].path, "C:\\kvtx.ini");
    EXPECT_EQ(calls[2].defaultValue, 9);
    EXPECT_EQ(calls[2].path, "");
}

TEST_F(ResetTest, ForgetsRecordsPlansSinksAndSettings) {
    SinkSeen seen;
    VModuleSetSink(CountingSink, &seen);
    std::vector<std::string> sunk;
    VLoggerSetSink(CollectText, &sunk);
    // Has no effect while the sink is installed. It matters after Reset, where a result of 0 shows
    // that both the sink's 42 and this 3 are gone.
    fake::SetWriteMsgResult(3);
    fake::SetIniValue(5);
    // Both plans are still pending at the Reset: the calls below use up one of two ini reads and
    // two of three platform calls. Logging is not counted as a platform call.
    fake::FailOp(fake::Op::IniGetInt, "", 2);
    fake::FailCallNumber(3);
    MsgHeader msg = Header(0x3007);
    VWriteMsg(nullptr, &msg, 0);
    IniGetInt("S", "K", 0, "p");
    VLogger::GetInstance().Log("f", 1, "fn", "", "", LOG_LEVEL_INFO, "before");

    fake::Reset();
    EXPECT_TRUE(fake::PostedMessages().empty());
    EXPECT_TRUE(fake::IniCalls().empty());
    EXPECT_TRUE(fake::LogRecords().empty());
    EXPECT_EQ(fake::CallCount(), 0);
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), 0);
    // A failed ini read also returns the caller's default, so -1 proves that the value 5 is gone
    // but not that the plan is. FaultsInjected below settles that.
    EXPECT_EQ(IniGetInt("S", "K", -1, "p"), -1);
    EXPECT_EQ(IniGetInt("S", "K", -1, "p"), -1);
    VLogger::GetInstance().Log("f", 1, "fn", "", "", LOG_LEVEL_INFO, "after");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(sunk, std::vector<std::string>{"before"});
    EXPECT_EQ(fake::FaultsInjected(), 0);
    EXPECT_FALSE(fake::InjectedCall().has_value());
}

TEST_F(ResetTest, ClearRecordsForgetsRecordsAndPlansButKeepsObjectsSinksAndSettings) {
    VShareMemory memory;
    ASSERT_EQ(memory.Open("M", 16, VSIDE_MODULE, nullptr), 0);
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open("S", VSIDE_MODULE, nullptr), 0);
    // Leaves one release pending and one counted; ClearRecords keeps the first number and forgets
    // the second.
    ASSERT_EQ(semaphore.Release(), 0);
    SinkSeen seen;
    VModuleSetSink(CountingSink, &seen);
    fake::SetIniValue(5);
    fake::FailOp(fake::Op::IniGetInt, "", 2);
    fake::FailCallNumber(4);  // had it stayed: the second ini read after the clear
    MsgHeader msg = Header(0x3007);
    VWriteMsg(nullptr, &msg, 0);
    IniGetInt("S", "K", 0, "p");
    VLogger::GetInstance().Log("f", 1, "fn", "", "", LOG_LEVEL_INFO, "before");

    fake::ClearRecords();
    EXPECT_TRUE(fake::PostedMessages().empty());
    EXPECT_TRUE(fake::IniCalls().empty());
    EXPECT_TRUE(fake::LogRecords().empty());
    EXPECT_EQ(fake::CallCount(), 0);
    EXPECT_EQ(IniGetInt("S", "K", -1, "p"), 5) << "the plans are gone, the value stays";
    // Each read tests one plan. Had they survived, the read above would be the second since FailOp
    // and this one the fourth call since FailCallNumber, and each would return its default of -1
    // instead of 5.
    EXPECT_EQ(IniGetInt("S", "K", -1, "p"), 5);
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), 42);
    // One post before the clear and one after it: the sink stayed installed.
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(fake::FaultsInjected(), 0);
    EXPECT_EQ(fake::ReleaseCount("S"), 0);
    EXPECT_EQ(fake::SemaphoreCount("S"), 1) << "the semaphore keeps its count";
    EXPECT_NE(fake::SharedMemory("M"), nullptr);
    // The objects are still counted, and their closes still count.
    EXPECT_EQ(fake::OpenMappings(), 1);
    EXPECT_EQ(fake::OpenSemaphores(), 1);
    // Unlike after Reset, these objects still belong to the current counts, so their closes take
    // them from 1 to 0.
    EXPECT_EQ(memory.Close(), 0);
    EXPECT_EQ(semaphore.Close(), 0);
    EXPECT_EQ(fake::OpenMappings(), 0);
    EXPECT_EQ(fake::OpenSemaphores(), 0);
}

}  // namespace
