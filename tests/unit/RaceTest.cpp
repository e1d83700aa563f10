// Host threads against each other and an RPC side that does not keep to the rules: what the
// platform receives is exactly the command that was checked, starts and stops on several
// threads never crash, hang or leak, a stop cannot be held up by a peer that takes its wake-up,
// and a wait that keeps failing does not spin.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

using namespace std::chrono_literals;

// Ends the test binary when a scenario hangs, so a hang is a failure and not a stuck run.
class HangWatchdog {
public:
    explicit HangWatchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_cancelled; })) {
                  std::fprintf(stderr, "hang: the scenario did not end within %lld s\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    std::thread m_thread;
};

constexpr int32_t kCommandType = 0x2D82;
constexpr int32_t kCommandLen = 64;

// ---- What the platform receives ----------------------------------------------------------

// Something that lands in the shared buffer while the platform is reading the posted command.
struct Tamper {
    const char* name;
    void (*apply)(uint8_t* shm, ModuleContext* ctx);
};
std::ostream& operator<<(std::ostream& os, const Tamper& t) { return os << t.name; }

void DeliverHostCopy(ModuleContext* ctx) {
    auto data = MakeMessage(VMSG_KVT_DATA, kBufSize);
    std::memset(data.data() + sizeof(MsgHeader), 0xA5, data.size() - sizeof(MsgHeader));
    ctx->msgCallback(ctx, Header(data));
}

const Tamper kTampers[] = {
    {"PeerRewritesMsgLen",
     [](uint8_t* shm, ModuleContext*) { reinterpret_cast<MsgHeader*>(shm)->msgLen = INT32_MAX; }},
    {"PeerRewritesDestination",
     [](uint8_t* shm, ModuleContext*) {
         reinterpret_cast<MsgHeader*>(shm)->dstModuleId = MODULE_DS;
     }},
    {"PeerRewritesType",
     [](uint8_t* shm, ModuleContext*) {
         reinterpret_cast<MsgHeader*>(shm)->msgType = DS_QUALITY_MODE_REQUEST;
     }},
    {"PeerRewritesPayload",
     [](uint8_t* shm, ModuleContext*) { std::memset(shm + sizeof(MsgHeader), 0xEE, kCommandLen); }},
    {"HostCopiesDataMessage", [](uint8_t*, ModuleContext* ctx) { DeliverHostCopy(ctx); }},
};

class PostedCommandTest : public ModuleTest, public ::testing::WithParamInterface<Tamper> {};

// The hook plays a platform that reads the message after something wrote into the buffer, and
// a host copy delivered from inside VWriteMsg must not deadlock either.
TEST_P(PostedCommandTest, IsExactlyTheCommandThatWasChecked) {
    constexpr int kCommands = 50;
    ASSERT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
    uint8_t* shm = Shm();
    const Tamper tamper = GetParam();
    std::vector<uint8_t> expected = MakeMessage(kCommandType, kCommandLen);
    Header(expected)->srcModuleId = MODULE_ORVANE_SERVER;
    Header(expected)->dstModuleId = MODULE_ORVANE_CLIENT;

    std::atomic<int> posts{0};
    std::atomic<int> wrong{0};
    ModuleContext* context = &ctx;
    fake::SetWriteMsgHook([&](ModuleContext*, MsgHeader* msg, int32_t) {
        tamper.apply(shm, context);
        const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
        const bool inShared = bytes >= shm && bytes < shm + kBufSize;
        if (inShared || std::memcmp(bytes, expected.data(), expected.size()) != 0) {
            ++wrong;
        }
        ++posts;
    });
    for (int i = 0; i < kCommands; ++i) {
        WriteCommand(kCommandType, kCommandLen);
        fake::Release(kToPlugin);
        ASSERT_TRUE(fake::WaitUntil([&] { return posts == i + 1; })) << "command " << i;
        ASSERT_TRUE(fake::Acquire(kFromPlugin, 5000)) << "no hand-back of command " << i;
        while (fake::Acquire(kFromPlugin, 0)) {
        }  // the host copies' own releases
    }
    fake::SetWriteMsgHook(nullptr);
    EXPECT_EQ(wrong, 0) << "of " << posts << " posts";
}

INSTANTIATE_TEST_SUITE_P(Tampers, PostedCommandTest, ::testing::ValuesIn(kTampers),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Starts and stops on several host threads --------------------------------------------

// Host threads keep copying while another starts and stops the bridge: every copy reports a
// documented result, and a copy after the last stop fails.
struct StopKind {
    const char* name;
    int32_t type;
};
class CopiesDuringStopsTest : public ModuleTest, public ::testing::WithParamInterface<StopKind> {};

TEST_P(CopiesDuringStopsTest, NeverMeetABufferBeingOpenedOrClosed) {
    HangWatchdog watchdog(60s);
    std::atomic<bool> done{false};
    std::atomic<int> undocumented{0};
    std::vector<std::thread> copiers;
    for (int t = 0; t < 3; ++t) {
        copiers.emplace_back([&, t] {
            auto notify = MakeMessage(VMSG_KVT_NOTIFY, 40);
            auto data = MakeMessage(VMSG_KVT_DATA, kBufSize);
            for (int i = 0; !done; ++i) {
                auto& msg = (i + t) % 2 == 0 ? notify : data;
                const int32_t result = Deliver(Header(msg));
                if (result != V_OK && result != V_FAIL) ++undocumented;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
        Deliver(GetParam().type, 24);
    }
    done = true;
    for (auto& copier : copiers) copier.join();

    EXPECT_EQ(undocumented, 0);
    EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    EXPECT_EQ(fake::OpenMappings(), 0);
    EXPECT_EQ(Deliver(VMSG_KVT_NOTIFY, 40), V_FAIL);
    EXPECT_EQ(Deliver(VMSG_KVT_DATA, 100), V_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Stops, CopiesDuringStopsTest,
                         ::testing::Values(StopKind{"Disconnect", VMSG_PLATFORM_DISCONNECT},
                                           StopKind{"StopMessage", VMSG_KVT_STOP}),
                         [](const auto& p) { return std::string(p.param.name); });

using StartStopTest = ModuleTest;

// Connects, disconnects and stop messages from four threads at once, then one last start: it
// leaves exactly one worker, which handles commands, and the last stop leaves nothing.
TEST_F(StartStopTest, FromSeveralThreadsAreSerialised) {
    HangWatchdog watchdog(60s);
    constexpr int32_t kControls[] = {VMSG_PLATFORM_CONNECT, VMSG_PLATFORM_DISCONNECT,
                                     VMSG_PLATFORM_CONNECT, VMSG_KVT_STOP};
    std::vector<std::thread> hosts;
    std::atomic<int> unexpected{0};
    for (int t = 0; t < 4; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const int32_t type = kControls[(i * 3 + t) % 4];
                const int32_t result = Deliver(type, 24);
                if (type != VMSG_KVT_STOP && result != V_OK) ++unexpected;
            }
        });
    }
    for (auto& host : hosts) host.join();
    EXPECT_EQ(unexpected, 0);

    ASSERT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
    EXPECT_EQ(fake::RunningWorkerThreads(), 1);
    WriteCommand(kCommandType, kCommandLen);
    fake::Release(kToPlugin);
    EXPECT_TRUE(fake::Acquire(kFromPlugin, 5000));
    EXPECT_EQ(Deliver(VMSG_PLATFORM_DISCONNECT), V_OK);
    EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    EXPECT_EQ(fake::OpenMappings(), 0);
    EXPECT_EQ(fake::OpenSemaphores(), 0);
}

// ---- A peer that takes the stop's wake-up ------------------------------------------------

// Another process waits on "FROM_RPC_TO_PLUGIN" too and takes every release it can. Each stop
// must still end the worker; a stop still blocked after the watch time is counted and then
// freed by hand, so the count shows how many would have hung.
TEST_F(StartStopTest, AStopIsNotHeldUpByAPeerThatTakesItsWakeUp) {
    constexpr int kStops = 6;
    std::atomic<bool> stealing{true};
    std::atomic<int> stolen{0};
    int blocked = 0;
    for (int i = 0; i < kStops; ++i) {
        // The peer waits first, so the first release goes to it.
        stealing = true;
        std::thread thief([&] {
            while (stealing) {
                if (fake::Acquire(kToPlugin, 60000)) ++stolen;
            }
        });
        ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPlugin) == 1; }));
        ASSERT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
        ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kToPlugin) == 2; }));
        auto stop =
            std::async(std::launch::async, [this] { return Deliver(VMSG_PLATFORM_DISCONNECT); });
        if (stop.wait_for(5s) != std::future_status::ready) {
            ++blocked;
        }
        stealing = false;
        while (stop.wait_for(1ms) != std::future_status::ready ||
               fake::SemaphoreWaiters(kToPlugin) > 0) {
            fake::Release(kToPlugin);  // frees the worker of a blocked stop, then the peer
        }
        thief.join();
        EXPECT_EQ(stop.get(), V_OK);
        EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    }
    EXPECT_EQ(blocked, 0) << "of " << kStops << " stops";
    EXPECT_GT(stolen, 0) << "the peer never took a wake-up: the scenario did not happen";
}

// ---- A wait that keeps failing -----------------------------------------------------------

TEST_F(StartStopTest, AFailingWaitBacksOffAndIsLoggedOncePerRun) {
    fake::FailOp(fake::Op::SemAcquire, kToPlugin, 1, fake::Repeat::FromThenOn);
    ASSERT_EQ(Deliver(VMSG_PLATFORM_CONNECT), V_OK);
    ASSERT_TRUE(fake::WaitForLog("Wait failed"));
    const int before = fake::CallCount();
    std::this_thread::sleep_for(200ms);
    // Backing off ~10 ms between passes makes ~20 tries; a spinning worker makes thousands.
    EXPECT_LT(fake::CallCount() - before, 100);
    EXPECT_EQ(fake::CountLog("Wait failed"), 1);

    // The worker recovers when the semaphore does, and a new run of failures is logged again.
    fake::ClearFaults();
    WriteCommand(kCommandType, kCommandLen);
    fake::Release(kToPlugin);
    EXPECT_TRUE(fake::Acquire(kFromPlugin, 5000));
    fake::FailOp(fake::Op::SemAcquire, kToPlugin, 1, fake::Repeat::FromThenOn);
    std::memset(Shm(), 0, kBufSize);
    fake::Release(kToPlugin);  // ends the wait in progress; the next one fails
    EXPECT_TRUE(fake::WaitUntil([] { return fake::CountLog("Wait failed") == 2; }));
    EXPECT_EQ(Deliver(VMSG_PLATFORM_DISCONNECT), V_OK);
    EXPECT_EQ(fake::RunningWorkerThreads(), 0);
}

}  // namespace
}  // namespace kvt_test
