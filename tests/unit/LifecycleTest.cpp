// Starting and stopping the bridge: every failure of the start and what it leaves open, the stop
// from every state, restarts on fresh objects, the worker's life, and the teardown.
#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

#include <ostream>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

using LifecycleTest = ServerTest;

// Adds 1 for each recorded call of this kind, since the comparison yields 0 or 1. The count covers
// the fake's entire record, so a test interested in a single step takes it before and after and
// compares.
int CallsOf(fake::Op op) {
    int n = 0;
    for (const auto& c : fake::Calls()) n += c.op == op;
    return n;
}

// One step of the start that fails, with the log and the open resources expected right after Init
// returns and before the stop.
struct StartFault {
    fake::Op op;
    const char* name;
    // Counts calls that match op and name, starting at 1. The two SemaphoreCreate rows differ in
    // this field alone: 1 fails the first object, 2 the second.
    int nth;
    // Compared with the entire log in order, so an extra or missing line fails the test as much as
    // a wrong one.
    std::vector<std::string> lines;
    int openMappings;
    int openSemaphores;
    // True for the thread row alone: the flag is already set when the thread creation fails, and
    // stays set until UnInit although no worker runs.
    bool runningFlag;
};
inline std::ostream& operator<<(std::ostream& os, const StartFault& f) {
    return os << fake::OpName(f.op) << " #" << f.nth << " " << f.name;
}
class StartFailureTest : public LifecycleTest, public ::testing::WithParamInterface<StartFault> {};

TEST_P(StartFailureTest, LeavesWhatTheFailedStepLeftUntilTheNextStop) {
    const StartFault& f = GetParam();
    // Armed before Init so that the start runs into it. Nothing clears it later, and the last Init
    // expects V_OK, so the test relies on the fault hitting a single call.
    fake::FailOp(f.op, f.name, f.nth);

    EXPECT_EQ(server->Init(&ctx), V_FAIL);

    EXPECT_EQ(fake::LogTexts(), f.lines);
    for (const auto& r : fake::LogRecords()) EXPECT_EQ(r.level, LOG_LEVEL_ERROR) << r.text;
    EXPECT_EQ(Kvt::Ctx(*server), nullptr);
    EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    // A failed Init does not roll back by itself. When the thread cannot be created, for example,
    // one mapping and two semaphores stay open for the stop to close.
    EXPECT_EQ(fake::OpenMappings(), f.openMappings);
    EXPECT_EQ(fake::OpenSemaphores(), f.openSemaphores);
    EXPECT_EQ(Kvt::Running(*server), f.runningFlag);

    // The stop has to cope with a partly built bridge: it returns V_OK after each of these faults
    // and brings both open counts to zero.
    EXPECT_EQ(server->UnInit(), V_OK);
    EXPECT_EQ(fake::OpenMappings(), 0);
    EXPECT_EQ(fake::OpenSemaphores(), 0);
    EXPECT_FALSE(Kvt::Running(*server));

    // Restarting the same object shows that neither the failure nor the cleanup left state that
    // blocks a later start.
    EXPECT_EQ(server->Init(&ctx), V_OK);
    EXPECT_EQ(server->UnInit(), V_OK);
}

// Rows follow the start from the mapping to the thread. A failed ShmOpen leaves no mapping, while
// later failures leave one. Both SemOpen rows expect no open semaphore, so the one opened first
// must not stay open when the second fails.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailureTest,
    ::testing::Values(
        StartFault{fake::Op::ShmOpen,
                   kShm,
                   1,
                   {"m_ShareMemory Create fail", "OpenShareMemory failed"},
                   0,
                   0,
                   false},
        StartFault{fake::Op::ShmData,
                   kShm,
                   1,
                   {"m_share_memory Get memory buf failed", "OpenShareMemory failed"},
                   1,
                   0,
                   false},
        StartFault{fake::Op::SemaphoreCreate, "", 1, {"CreateSemaphore fail"}, 1, 0, false},
        StartFault{fake::Op::SemaphoreCreate, "", 2, {"CreateSemaphore fail"}, 1, 0, false},
        StartFault{fake::Op::SemOpen,
                   kFromPlugin,
                   1,
                   {"upSendSemaphore Open name:FROM_PLUGIN_TO_RPC failed", "OpenSemaphore fail"},
                   1,
                   0,
                   false},
        StartFault{fake::Op::SemOpen,
                   kToPlugin,
                   1,
                   {"upReceiveSemaphore Open name:FROM_RPC_TO_PLUGIN failed ",
                    "OpenSemaphore fail"},
                   1,
                   0,
                   false},
        StartFault{fake::Op::ThreadCreate,
                   "",
                   1,
                   {"orvane server create Echo thread failed.", "CreateEchoThread failed"},
                   1,
                   2,
                   true}));

// The context is checked before anything else, hence a call count of 0 and a log with a single
// line.
TEST_F(LifecycleTest, NullContextOpensNothing) {
    EXPECT_EQ(server->Init(nullptr), V_FAIL);
    EXPECT_EQ(fake::LogTexts(), std::vector<std::string>{"ctx is nullptr"});
    EXPECT_EQ(fake::CallCount(), 0);
}

// Fail the nth platform call of a start for n = 1, 2, ... until a start runs with no fault: at
// each n the start reports failure, records no context, runs no worker, and the stop that
// follows closes everything it left open.
TEST_F(LifecycleTest, EveryFailingCallOfTheStartIsReportedAndCleanedUp) {
    // The loop has no bound of its own: it ends when n is past the last call of the start, and the
    // assertion at the bottom stops a run that never gets there.
    for (int n = 1;; ++n) {
        fake::Reset();
        auto s = Kvt::Make();
        // Limited to this thread because a started worker makes platform calls too, and their
        // timing would make the meaning of n differ from run to run.
        fake::FailCallNumber(n, fake::CallScope::ThisThread);
        const int32_t result = s->Init(&ctx);
        const auto injected = fake::InjectedCall();
        // No injected call means the start made fewer than n calls, so this round ran without a
        // fault and has to succeed.
        if (!injected) {
            EXPECT_EQ(result, V_OK);
            EXPECT_GT(n, 6);  // open, data, two objects, two opens: all were failed in turn
            break;
        }
        SCOPED_TRACE(fake::Describe(*injected));
        EXPECT_EQ(result, V_FAIL);
        EXPECT_EQ(Kvt::Ctx(*s), nullptr);
        EXPECT_EQ(fake::RunningWorkerThreads(), 0);
        const auto texts = fake::LogTexts();
        // An assertion and not an expectation, because back() on an empty vector is undefined.
        ASSERT_FALSE(texts.empty());
        // The last line names the step of the start that gave up. Lines before it vary with the
        // exact call that failed, so they are not compared here.
        EXPECT_THAT(texts.back(),
                    ::testing::AnyOf("OpenShareMemory failed", "CreateSemaphore fail",
                                     "OpenSemaphore fail", "CreateEchoThread failed"));
        EXPECT_EQ(s->UnInit(), V_OK);
        EXPECT_EQ(fake::OpenMappings(), 0);
        EXPECT_EQ(fake::OpenSemaphores(), 0);
        EXPECT_EQ(s->Init(&ctx), V_OK);
        EXPECT_EQ(s->UnInit(), V_OK);
        // Semaphore objects outlive UnInit and go with the server or its next start, so the server
        // is destroyed before the live count is taken.
        s.reset();
        EXPECT_EQ(fake::LiveSemaphoreObjects(), 0);
        ASSERT_LT(n, 50) << "the start never succeeded";
    }
}

// Fail the nth platform call of the stop: the stop still ends the worker, reports 0, and the
// next start works.
TEST_F(LifecycleTest, EveryFailingCallOfTheStopStillStops) {
    for (int n = 1;; ++n) {
        fake::Reset();
        auto s = Kvt::Make();
        ASSERT_EQ(s->Init(&ctx), V_OK);
        // Waits until the worker blocks on its semaphore, so that each round stops a worker in the
        // same known state.
        ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPlugin) == 1; }));
        // Armed after the start has succeeded, so the fault lands in the stop, and kept to this
        // thread so the worker's own calls cannot take it.
        fake::FailCallNumber(n, fake::CallScope::ThisThread);
        EXPECT_EQ(s->UnInit(), V_OK);
        const auto injected = fake::InjectedCall();
        // Checked with and without a fault: even if the call that should wake the worker fails,
        // UnInit may not return while the worker is still running.
        EXPECT_EQ(fake::RunningWorkerThreads(), 0);
        EXPECT_EQ(Kvt::Ctx(*s), nullptr);
        if (!injected) {
            EXPECT_TRUE(fake::FindLog("CloseShareMemory success!"));
            break;
        }
        SCOPED_TRACE(fake::Describe(*injected));
        // A failed close of the buffer changes the log but not the result: UnInit has already
        // returned V_OK above, and the success line must be missing.
        if (injected->op == fake::Op::ShmClose) {
            EXPECT_TRUE(fake::FindLog("m_ShareMemory Close failed"));
            EXPECT_FALSE(fake::FindLog("CloseShareMemory success!"));
        }
        // The same object starts again after the faulty stop, so a resource that failed to close
        // must not stand in the way.
        EXPECT_EQ(s->Init(&ctx), V_OK);
        EXPECT_EQ(s->UnInit(), V_OK);
        s.reset();
        EXPECT_EQ(fake::OpenSemaphores(), 0);
        EXPECT_EQ(fake::LiveSemaphoreObjects(), 0);
        ASSERT_LT(n, 50) << "the stop never ran without a fault";
    }
}

TEST_F(LifecycleTest, StopOnABridgeThatNeverStarted) {
    EXPECT_EQ(server->UnInit(), V_OK);
    // With no start there is no semaphore object to release or close, yet the buffer object is
    // closed regardless, which gives the one ShmClose and the success line.
    EXPECT_EQ(CallsOf(fake::Op::SemRelease), 0);
    EXPECT_EQ(CallsOf(fake::Op::ShmClose), 1);
    EXPECT_EQ(CallsOf(fake::Op::SemClose), 0);
    EXPECT_EQ(fake::LogTexts(), std::vector<std::string>{"CloseShareMemory success!"});
}

TEST_F(LifecycleTest, StopWhileTheWorkerWaitsReturnsOnceItEnded) {
    ASSERT_EQ(server->Init(&ctx), V_OK);
    ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPlugin) == 1; }));
    EXPECT_EQ(server->UnInit(), V_OK);
    EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    // The thread object still exists after the stop, but it has been joined. Destroying or
    // reassigning a joinable std::thread would terminate the process.
    EXPECT_FALSE(Kvt::Worker(*server)->joinable());
    EXPECT_EQ(Kvt::Ctx(*server), nullptr);
    EXPECT_FALSE(Kvt::Running(*server));
    EXPECT_EQ(Kvt::Buf(*server), nullptr);
    EXPECT_EQ(fake::OpenSemaphores(), 0);

    // A second stop releases the closed object once more, joins nothing, closes the buffer
    // object again, and closes no semaphore.
    const int releases = CallsOf(fake::Op::SemRelease);
    const int shmCloses = CallsOf(fake::Op::ShmClose);
    const int semCloses = CallsOf(fake::Op::SemClose);
    EXPECT_EQ(server->UnInit(), V_OK);
    EXPECT_EQ(CallsOf(fake::Op::SemRelease), releases + 1);
    EXPECT_EQ(CallsOf(fake::Op::ShmClose), shmCloses + 1);
    EXPECT_EQ(CallsOf(fake::Op::SemClose), semCloses);
}

TEST_F(LifecycleTest, TheStopsWakeUpIsNotHandledAsACommand) {
    ASSERT_EQ(server->Init(&ctx), V_OK);
    ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPlugin) == 1; }));
    // The same type is posted when it is signalled, as the worker-thread test below shows, so the
    // worker must look at the running flag after waking and before it reads the buffer.
    WriteCommand(0x2D82, 24);  // left in the buffer, never signalled
    fake::ClearLog();
    EXPECT_EQ(server->UnInit(), V_OK);
    EXPECT_TRUE(fake::PostedMessages().empty());
    EXPECT_EQ(fake::CountLog("HandleCmd"), 0);
}

TEST_F(LifecycleTest, RestartWorksOnFreshObjectsAndANewWorker) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(server->Init(&ctx), V_OK);
        // The round before wrote a command, so leftover bytes would show up here if the buffer
        // were not empty at each start.
        EXPECT_EQ(UsedBytes(Shm()), 0);
        WriteCommand(0x3084, 32);
        fake::Release(kToPlugin);
        // Taking the worker's hand-back proves the command was handled before the stop, so the
        // three posts counted below do not depend on timing.
        ASSERT_TRUE(fake::Acquire(kFromPlugin, 5000)) << "round " << round;
        ASSERT_EQ(server->UnInit(), V_OK);
    }
    // Three rounds with two semaphores each make 6 creations, and one worker each makes 3 threads.
    EXPECT_EQ(CallsOf(fake::Op::SemaphoreCreate), 6);
    EXPECT_EQ(CallsOf(fake::Op::ThreadCreate), 3);
    EXPECT_EQ(fake::PostedMessages().size(), 3u);
    // A restart destroys the pair of the round before, and the stop keeps the last pair, so 2 of
    // the 6 objects remain.
    EXPECT_EQ(fake::LiveSemaphoreObjects(), 2);
}

TEST_F(LifecycleTest, StartWhileRunningChangesNothing) {
    ASSERT_EQ(server->Init(&ctx), V_OK);
    // The worker's wait is a call of its own: counted before the snapshot, not during the start.
    ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPlugin) == 1; }));
    std::thread* worker = Kvt::Worker(*server);
    // The id is kept besides the pointer because a new thread could be moved into the same
    // std::thread object, leaving the pointer equal.
    const std::thread::id workerId = worker->get_id();
    VSystemSemaphore* sem = Kvt::ToPlugin(*server);
    const int calls = fake::CallCount();
    // A second context, so that the check on the stored pointer below can tell whether the refused
    // start replaced the first one.
    ModuleContext other{};

    EXPECT_EQ(server->Init(&other), V_OK);

    auto line = fake::FindLog("KvtApiServer already running");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, LOG_LEVEL_INFO);
    EXPECT_EQ(fake::CallCount(), calls);
    EXPECT_EQ(Kvt::Worker(*server), worker);
    EXPECT_EQ(worker->get_id(), workerId);
    EXPECT_EQ(Kvt::ToPlugin(*server), sem);
    EXPECT_EQ(Kvt::Ctx(*server), &ctx);
    server->UnInit();
}

// A platform that delivers into the module from inside VWriteMsg can stop the bridge on the
// worker thread: the worker is not joined by itself, the bridge stops, and it starts again.
TEST_F(LifecycleTest, StopOnTheWorkerThreadDoesNotJoinItself) {
    ASSERT_EQ(server->Init(&ctx), V_OK);
    KvtApiServer* s = server.get();
    // The hook runs on the worker while it posts the command, so the stop message enters the
    // server on the very thread that a stop normally joins.
    fake::SetWriteMsgHook([s](ModuleContext*, MsgHeader*, int32_t) {
        auto stop = MakeMessage(VMSG_KVT_STOP, 24);
        s->MessageArrival(Header(stop));
    });
    WriteCommand(0x2D82, 24);
    fake::Release(kToPlugin);
    // The test thread cannot join this worker either, so it polls the count until the worker has
    // left by itself.
    ASSERT_TRUE(fake::WaitUntil([] { return fake::RunningWorkerThreads() == 0; }));
    fake::SetWriteMsgHook(nullptr);
    EXPECT_EQ(Kvt::Ctx(*server), nullptr);
    EXPECT_EQ(fake::OpenSemaphores(), 0);

    ASSERT_EQ(server->Init(&ctx), V_OK);
    WriteCommand(0x2D82, 24);
    fake::Release(kToPlugin);
    EXPECT_TRUE(fake::Acquire(kFromPlugin, 5000));
    // One post came before the stop and one after the restart, so the second worker handles
    // commands just like the first.
    EXPECT_EQ(fake::PostedMessages().size(), 2u);
}

TEST_F(LifecycleTest, DestructorStopsARunningBridgeFirst) {
    ASSERT_EQ(server->Init(&ctx), V_OK);
    fake::ClearLog();
    server.reset();
    // The destructor writes its own line before it stops the bridge, and the vector comparison
    // fixes that order.
    EXPECT_EQ(fake::LogTexts(),
              (std::vector<std::string>{"# KvtApiServer destruct", "CloseShareMemory success!"}));
    EXPECT_EQ(fake::FindLog("# KvtApiServer destruct")->func, "KvtApiServer::~KvtApiServer");
    EXPECT_EQ(fake::LiveSemaphoreObjects(), 0);
}

// The one server object lives until the library is torn down: at process exit it logs its
// destruction only when some message created it.
void PrintingSink(void*, const char*, int32_t, const char*, const char*, int32_t,
                  const char* text) {
    // Death tests match their pattern against what the child writes to stderr, so the log has to
    // go there.
    std::fprintf(stderr, "%s\n", text);
}

TEST(TeardownTest, ProcessExitDestroysTheServerOnlyWhenItWasCreated) {
    // In this style the child runs the test binary anew up to this test, instead of carrying on
    // from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](bool create) {
        VLoggerSetSink(&PrintingSink, nullptr);
        auto bridge = std::make_unique<UiBridge>();
        ModuleContext ctx{};
        ctx.uiBridge = bridge.get();
        VOrvaneServerModuleLoad(&ctx);
        // Sent in both runs to show that this message is handled without creating the server. The
        // connect message below is what creates it.
        auto jumper = MakeMessage(VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT, 24);
        ctx.msgCallback(&ctx, Header(jumper));
        if (create) {
            auto connect = MakeMessage(VMSG_PLATFORM_CONNECT, 24);
            ctx.msgCallback(&ctx, Header(connect));
        }
        // Marks the end of normal work: whatever the pattern finds after this line was logged
        // during process exit.
        std::fprintf(stderr, "exiting\n");
        // std::exit destroys static objects but not the locals of this lambda, so bridge and ctx
        // still exist while the server is torn down.
        std::exit(0);
    };
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0),
                "exiting\n# KvtApiServer destruct\nCloseShareMemory success!");
    // The closing $ allows nothing after the marker, so a destruct line would fail this run.
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "exiting\n$");
}

}  // namespace
}  // namespace kvt_test
