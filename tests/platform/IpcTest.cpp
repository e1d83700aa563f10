// The IPC stand-in on every system: two processes meet under one name whichever comes first,
// releases are kept, waits time out, prefixes keep runs apart, the module's side starts clean,
// also while a peer keeps releasing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "IpcTestFixture.h"
#include "VIpc.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kRegionSize = 10240;
constexpr int32_t kWaitMs = 10000;  // against hangs only
constexpr char kMarker[] = "written by the peer";

// The peer of MeetTest: opens the region and the semaphore "to_parent" (creating them or not),
// leaves a marker and a release, tells the parent through "ready", and stays until the parent
// answers on "to_child", so that the objects live on also where they end with their last user.
int PeerRole(const std::vector<std::string>&)
{
    VShareMemory region;
    VSystemSemaphore toParent;
    VSystemSemaphore ready;
    VSystemSemaphore toChild;
    if (region.Open("data", kRegionSize, VSIDE_RPC, nullptr) != 0 ||
        toParent.Open("to_parent", VSIDE_RPC, nullptr) != 0 ||
        toChild.Open("to_child", VSIDE_RPC, nullptr) != 0 ||
        ready.Open("ready", VSIDE_RPC, nullptr) != 0) {
        return 2;
    }
    std::memcpy(region.Data(), kMarker, sizeof kMarker);
    if (toParent.Release() != 0 || ready.Release() != 0) {
        return 3;
    }
    return toChild.Acquire(kWaitMs) == 0 ? 0 : 4;
}
const bool kPeerRegistered = testsupport::RegisterChildRole("ipc-peer", &PeerRole);

class MeetTest : public IpcTest, public testing::WithParamInterface<bool> {};

TEST_P(MeetTest, ProcessesShareRegionAndSemaphoreWhicheverOpensFirst)
{
    const bool parentFirst = GetParam();
    VShareMemory region;
    VSystemSemaphore toParent;
    VSystemSemaphore ready;
    VSystemSemaphore toChild;
    auto openShared = [&] {
        ASSERT_EQ(region.Open(Name("data"), kRegionSize, VSIDE_RPC, nullptr), 0);
        ASSERT_EQ(toParent.Open(Name("to_parent"), VSIDE_RPC, nullptr), 0);
    };
    if (parentFirst) {
        openShared();
    }
    testsupport::ChildProcess child;
    ASSERT_TRUE(testsupport::StartChildRole(child, "ipc-peer", {}, {}));
    ASSERT_EQ(ready.Open(Name("ready"), VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(toChild.Open(Name("to_child"), VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(ready.Acquire(kWaitMs), 0) << "the peer never got ready";
    if (!parentFirst) {
        openShared();  // the peer made them: this open finds them
    }

    EXPECT_STREQ(static_cast<const char*>(region.Data()), kMarker);
    EXPECT_EQ(toParent.Acquire(kWaitMs), 0) << "the peer's release was not kept";
    EXPECT_EQ(toChild.Release(), 0);
    const testsupport::ChildExit exit = child.Wait(20s);
    EXPECT_TRUE(exit.Succeeded()) << "exit " << exit.exitCode << " " << exit.error;
}

INSTANTIATE_TEST_SUITE_P(Order, MeetTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& testCase) {
                             return testCase.param ? "ParentFirst" : "ChildFirst";
                         });

// Many openers of a name that does not exist yet: one of them creates each object, the others
// lose that race and must open what the winner made. Rounds of fresh names, since each round
// has one race.
TEST_F(IpcTest, ConcurrentFirstOpensAllMeetOnOneObject)
{
    constexpr int kOpeners = 8;
    constexpr int kRounds = 20;
    Name("race_data");
    Name("race_sem");
    for (int round = 0; round < kRounds; ++round) {
        UsePrefix("r" + std::to_string(round));
        std::atomic<bool> go{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> openers;
        std::vector<VShareMemory> regions(kOpeners);
        std::vector<VSystemSemaphore> semaphores(kOpeners);
        for (int i = 0; i < kOpeners; ++i) {
            openers.emplace_back([&, i] {
                while (!go.load()) {
                }
                const VSide side = i % 2 == 0 ? VSIDE_MODULE : VSIDE_RPC;
                if (regions[i].Open("race_data", kRegionSize, side, nullptr) != 0 ||
                    semaphores[i].Open("race_sem", side, nullptr) != 0) {
                    failures.fetch_add(1);
                }
            });
        }
        go = true;
        for (std::thread& opener : openers) {
            opener.join();
        }
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        // One object each: a byte written through one mapping shows in all, a release through
        // one handle reaches another.
        static_cast<char*>(regions[0].Data())[100] = 'x';
        ASSERT_EQ(semaphores[0].Release(), 0);
        for (int i = 1; i < kOpeners; ++i) {
            EXPECT_EQ(static_cast<const char*>(regions[i].Data())[100], 'x') << "round " << round;
        }
        EXPECT_EQ(semaphores[kOpeners - 1].Acquire(0), 0) << "round " << round;
    }
}

TEST_F(IpcTest, ReleasesWithNobodyWaitingAreKeptOneForOne)
{
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(Name("sem"), VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Release(), 0);
    ASSERT_EQ(semaphore.Release(), 0);

    EXPECT_EQ(semaphore.Acquire(), 0);
    EXPECT_EQ(semaphore.Acquire(kWaitMs), 0);
    EXPECT_NE(semaphore.Acquire(0), 0) << "two releases gave three acquires";
}

TEST_F(IpcTest, TimedAcquireTimesOutWithoutRelease)
{
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(Name("sem"), VSIDE_RPC, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(semaphore.Acquire(200), 0);
    // A lower bound only: the wait must not end early. Slack for coarse system timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_F(IpcTest, DifferentPrefixesKeepObjectsApart)
{
    VShareMemory regionA;
    VSystemSemaphore semaphoreA;
    UsePrefix("A");
    ASSERT_EQ(regionA.Open(Name("data"), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphoreA.Open(Name("sem"), VSIDE_RPC, nullptr), 0);
    std::memcpy(regionA.Data(), kMarker, sizeof kMarker);
    ASSERT_EQ(semaphoreA.Release(), 0);

    VShareMemory regionB;
    VSystemSemaphore semaphoreB;
    UsePrefix("B");
    ASSERT_EQ(regionB.Open("data", kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphoreB.Open("sem", VSIDE_RPC, nullptr), 0);
    EXPECT_NE(std::memcmp(regionB.Data(), kMarker, sizeof kMarker), 0);
    EXPECT_NE(semaphoreB.Acquire(0), 0) << "the release under prefix A reached prefix B";
    EXPECT_EQ(semaphoreA.Acquire(0), 0);
}

struct StaleCountCase {
    const char* label;
    VSide side;
    int left;  // releases an earlier session left
    int kept;  // what the open leaves of them
};

void PrintTo(const StaleCountCase& c, std::ostream* os) { *os << c.label; }

class StaleCountTest : public IpcTest, public testing::WithParamInterface<StaleCountCase> {};

TEST_P(StaleCountTest, OnlyTheModuleSideClearsEarlierReleases)
{
    const StaleCountCase& c = GetParam();
    VSystemSemaphore earlierSession;
    ASSERT_EQ(earlierSession.Open(Name("sem"), VSIDE_RPC, nullptr), 0);
    for (int i = 0; i < c.left; ++i) {
        ASSERT_EQ(earlierSession.Release(), 0);
    }

    VSystemSemaphore opened;
    ASSERT_EQ(opened.Open("sem", c.side, nullptr), 0);
    int count = 0;
    while (count <= c.left && opened.Acquire(0) == 0) {
        ++count;
    }
    EXPECT_EQ(count, c.kept);
    // The clearing happens at Open only: later releases are kept for either side.
    ASSERT_EQ(earlierSession.Release(), 0);
    EXPECT_EQ(opened.Acquire(kWaitMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Sides, StaleCountTest,
                         testing::Values(StaleCountCase{"Module2", VSIDE_MODULE, 2, 0},
                                         StaleCountCase{"Module7", VSIDE_MODULE, 7, 0},
                                         StaleCountCase{"Rpc2", VSIDE_RPC, 2, 2},
                                         StaleCountCase{"Rpc7", VSIDE_RPC, 7, 7}),
                         [](const testing::TestParamInfo<StaleCountCase>& testCase) {
                             return testCase.param.label;
                         });

// Peers that release without pause while the module's side opens: the open takes away what was
// there when it began and returns, instead of chasing releases that keep coming. A watchdog
// stops the peers after kWaitMs, so a drain that never ends fails the test instead of hanging it.
TEST_F(IpcTest, ModuleSideOpenReturnsWhilePeersKeepReleasing)
{
    constexpr int kPosters = 4;
    VSystemSemaphore peer;
    ASSERT_EQ(peer.Open(Name("sem"), VSIDE_RPC, nullptr), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
        posters.emplace_back([&] {
            running.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {
                peer.Release();
            }
        });
    }
    while (running.load() < kPosters) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(10ms);  // a count builds up, as from a peer that ran ahead

    std::mutex mutex;
    std::condition_variable opened;
    bool returned = false;
    bool timedOut = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        timedOut = !opened.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                    [&] { return returned; });
        stop = true;
    });
    VSystemSemaphore module;
    const int32_t result = module.Open("sem", VSIDE_MODULE, nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    opened.notify_one();
    watchdog.join();
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(timedOut) << "Open returned only once the peers had stopped";
}

TEST_F(IpcTest, ObjectsThatAreNotOpenReportSo)
{
    VShareMemory region;
    VSystemSemaphore semaphore;
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_EQ(region.Close(), 0);
    EXPECT_FALSE(semaphore.Opened());
    EXPECT_NE(semaphore.Release(), 0);
    EXPECT_NE(semaphore.Acquire(0), 0);

    ASSERT_EQ(region.Open(Name("data"), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Open(Name("sem"), VSIDE_RPC, nullptr), 0);
    EXPECT_EQ(region.Close(), 0);
    EXPECT_EQ(semaphore.Close(), 0);
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_FALSE(semaphore.Opened());
    EXPECT_NE(semaphore.Release(), 0);
}

// Region and semaphore names differ: on Windows both kinds share one namespace.
TEST_F(IpcTest, ReopeningSwitchesToTheNewObject)
{
    VShareMemory region;
    VSystemSemaphore semaphore;
    ASSERT_EQ(region.Open(Name("first_data"), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Open(Name("first_sem"), VSIDE_RPC, nullptr), 0);
    std::memcpy(region.Data(), kMarker, sizeof kMarker);

    ASSERT_EQ(region.Open(Name("second_data"), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Open(Name("second_sem"), VSIDE_RPC, nullptr), 0);
    EXPECT_NE(std::memcmp(region.Data(), kMarker, sizeof kMarker), 0);
    ASSERT_EQ(semaphore.Release(), 0);

    VSystemSemaphore first;
    ASSERT_EQ(first.Open("first_sem", VSIDE_RPC, nullptr), 0);
    EXPECT_NE(first.Acquire(0), 0) << "the release went to the object opened before";
}

TEST_F(IpcTest, InvalidArgumentsAreRefused)
{
    VShareMemory region;
    VSystemSemaphore semaphore;
    EXPECT_NE(region.Open(nullptr, kRegionSize, VSIDE_RPC, nullptr), 0);
    EXPECT_NE(region.Open(Name("data"), 0, VSIDE_RPC, nullptr), 0);
    EXPECT_NE(region.Open(Name("data"), -1, VSIDE_RPC, nullptr), 0);
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_NE(semaphore.Open(nullptr, VSIDE_RPC, nullptr), 0);
    EXPECT_FALSE(semaphore.Opened());
}

}  // namespace
