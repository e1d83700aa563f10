// The IPC library's contract, the same for every implementation: one name is one object, also
// when openers race to create it; releases are kept one for one and wake a waiter; the module's
// side starts without what an earlier session left, even while a peer keeps releasing; waits
// time out; objects that are not open say so; a region is never mapped smaller than asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ContractTest.h"
#include "OrvaneProtocol.h"
#include "VIpc.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kRegionSize = ORVANE_BUFFER_SIZE;
constexpr int32_t kWaitMs = 10000;  // against hangs only
constexpr char kMarker[] = "written through the first mapping";

using IpcContractTest = ContractTest;

// Many openers of a name that does not exist yet: one of them creates each object, the others
// lose that race and must open what the winner made. Rounds of fresh names, since each round
// has one race.
TEST_F(IpcContractTest, ConcurrentFirstOpensAllMeetOnOneObject) {
    constexpr int kOpeners = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const std::string data = Name("race_data" + std::to_string(round));
        const std::string sem = Name("race_sem" + std::to_string(round));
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
                if (regions[i].Open(data.c_str(), kRegionSize, side, nullptr) != 0 ||
                    semaphores[i].Open(sem.c_str(), side, nullptr) != 0) {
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

TEST_F(IpcContractTest, OpeningKeepsWhatTheRegionHoldsAndOtherNamesAreOtherRegions) {
    const std::string data = Name("data");
    VShareMemory first;
    ASSERT_EQ(first.Open(data.c_str(), kRegionSize, VSIDE_RPC, nullptr), 0);
    std::memcpy(first.Data(), kMarker, sizeof kMarker);
    static_cast<char*>(first.Data())[kRegionSize - 1] = 'z';

    VShareMemory module;
    ASSERT_EQ(module.Open(data.c_str(), kRegionSize, VSIDE_MODULE, nullptr), 0);
    EXPECT_STREQ(static_cast<const char*>(module.Data()), kMarker)
        << "clearing the buffer is the module's job, not the library's";
    EXPECT_EQ(static_cast<const char*>(module.Data())[kRegionSize - 1], 'z');

    VShareMemory other;
    ASSERT_EQ(other.Open(Name("other").c_str(), kRegionSize, VSIDE_RPC, nullptr), 0);
    EXPECT_NE(std::memcmp(other.Data(), kMarker, sizeof kMarker), 0);
}

// Grown where the system grows a region in place, refused where it does not; never mapped
// smaller than asked, so the module's copies of up to 10240 bytes stay inside the mapping.
TEST_F(IpcContractTest, ExistingRegionSmallerThanAskedIsGrownOrRefused) {
    const std::string data = Name("data");
    VShareMemory small;
    ASSERT_EQ(small.Open(data.c_str(), 100, VSIDE_RPC, nullptr), 0);
    std::memcpy(small.Data(), kMarker, sizeof kMarker);

    VShareMemory module;
    const int32_t result = module.Open(data.c_str(), kRegionSize, VSIDE_MODULE, nullptr);
    if (contract::GrowsUndersizedRegions()) {
        ASSERT_EQ(result, 0);
        auto* bytes = static_cast<char*>(module.Data());
        EXPECT_STREQ(bytes, kMarker) << "grown, but not the same region";
        bytes[kRegionSize - 1] = 'z';
        VShareMemory again;
        ASSERT_EQ(again.Open(data.c_str(), kRegionSize, VSIDE_RPC, nullptr), 0);
        EXPECT_EQ(static_cast<const char*>(again.Data())[kRegionSize - 1], 'z');
    } else {
        EXPECT_NE(result, 0);
        EXPECT_EQ(module.Data(), nullptr);
    }
}

TEST_F(IpcContractTest, ReleasesWithNobodyWaitingAreKeptOneForOne) {
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(Name("sem").c_str(), VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Release(), 0);
    ASSERT_EQ(semaphore.Release(), 0);

    EXPECT_EQ(semaphore.Acquire(), 0);
    EXPECT_EQ(semaphore.Acquire(kWaitMs), 0);
    EXPECT_NE(semaphore.Acquire(0), 0) << "two releases gave three acquires";
}

TEST_F(IpcContractTest, ReleaseWakesAWaiterOnAnotherHandle) {
    const std::string sem = Name("sem");
    VSystemSemaphore waiter;
    VSystemSemaphore releaser;
    ASSERT_EQ(waiter.Open(sem.c_str(), VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(releaser.Open(sem.c_str(), VSIDE_RPC, nullptr), 0);
    auto waited = std::async(std::launch::async, [&waiter] { return waiter.Acquire(); });
    std::this_thread::sleep_for(50ms);  // most likely blocked in the wait by now
    ASSERT_EQ(releaser.Release(), 0);
    ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(waited.get(), 0);
    EXPECT_NE(releaser.Acquire(0), 0) << "the waiter's release was taken twice";
}

TEST_F(IpcContractTest, EveryReleaseFromManyThreadsIsTakenOnce) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    const std::string sem = Name("sem");
    VSystemSemaphore consumer;
    ASSERT_EQ(consumer.Open(sem.c_str(), VSIDE_MODULE, nullptr), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> producers;
    for (int i = 0; i < kThreads; ++i) {
        producers.emplace_back([&] {
            VSystemSemaphore producer;
            if (producer.Open(sem.c_str(), VSIDE_RPC, nullptr) != 0) {
                failures.fetch_add(1);
                return;
            }
            for (int n = 0; n < kEach; ++n) {
                failures.fetch_add(producer.Release() != 0 ? 1 : 0);
            }
        });
    }
    int taken = 0;
    while (taken < kThreads * kEach && consumer.Acquire(kWaitMs) == 0) {
        ++taken;
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(taken, kThreads * kEach);
    EXPECT_NE(consumer.Acquire(0), 0) << "a release was counted twice";
}

TEST_F(IpcContractTest, TimedAcquireTimesOutWithoutRelease) {
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(Name("sem").c_str(), VSIDE_RPC, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(semaphore.Acquire(200), 0);
    // A lower bound only: the wait must not end early. Slack for coarse system timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

struct StaleCountCase {
    const char* label;
    VSide side;
    int left;  // releases an earlier session left
    int kept;  // what the open leaves of them
};

void PrintTo(const StaleCountCase& c, std::ostream* os) { *os << c.label; }

class StaleCountTest : public ContractTest, public testing::WithParamInterface<StaleCountCase> {};

TEST_P(StaleCountTest, OnlyTheModuleSideClearsEarlierReleases) {
    const StaleCountCase& c = GetParam();
    const std::string sem = Name("sem");
    VSystemSemaphore earlierSession;
    ASSERT_EQ(earlierSession.Open(sem.c_str(), VSIDE_RPC, nullptr), 0);
    for (int i = 0; i < c.left; ++i) {
        ASSERT_EQ(earlierSession.Release(), 0);
    }

    VSystemSemaphore opened;
    ASSERT_EQ(opened.Open(sem.c_str(), c.side, nullptr), 0);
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
TEST_F(IpcContractTest, ModuleSideOpenReturnsWhilePeersKeepReleasing) {
    constexpr int kPosters = 4;
    const std::string sem = Name("sem");
    VSystemSemaphore peer;
    ASSERT_EQ(peer.Open(sem.c_str(), VSIDE_RPC, nullptr), 0);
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
        timedOut =
            !opened.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return returned; });
        stop = true;
    });
    VSystemSemaphore module;
    const int32_t result = module.Open(sem.c_str(), VSIDE_MODULE, nullptr);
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

TEST_F(IpcContractTest, ObjectsThatAreNotOpenReportSo) {
    VShareMemory region;
    VSystemSemaphore semaphore;
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_EQ(region.Close(), 0);
    EXPECT_FALSE(semaphore.Opened());
    EXPECT_NE(semaphore.Release(), 0);
    EXPECT_NE(semaphore.Acquire(0), 0);
    EXPECT_EQ(semaphore.Close(), 0);

    ASSERT_EQ(region.Open(Name("data").c_str(), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Open(Name("sem").c_str(), VSIDE_RPC, nullptr), 0);
    EXPECT_TRUE(semaphore.Opened());
    EXPECT_EQ(region.Close(), 0);
    EXPECT_EQ(semaphore.Close(), 0);
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_FALSE(semaphore.Opened());
    EXPECT_NE(semaphore.Release(), 0);
}

// Region and semaphore names differ: on Windows both kinds share one namespace.
TEST_F(IpcContractTest, ReopeningSwitchesToTheNewObject) {
    const std::string firstSem = Name("first_sem");
    VShareMemory region;
    VSystemSemaphore semaphore;
    ASSERT_EQ(region.Open(Name("first_data").c_str(), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Open(firstSem.c_str(), VSIDE_RPC, nullptr), 0);
    std::memcpy(region.Data(), kMarker, sizeof kMarker);

    ASSERT_EQ(region.Open(Name("second_data").c_str(), kRegionSize, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(semaphore.Open(Name("second_sem").c_str(), VSIDE_RPC, nullptr), 0);
    EXPECT_NE(std::memcmp(region.Data(), kMarker, sizeof kMarker), 0);
    ASSERT_EQ(semaphore.Release(), 0);

    VSystemSemaphore first;
    ASSERT_EQ(first.Open(firstSem.c_str(), VSIDE_RPC, nullptr), 0);
    EXPECT_NE(first.Acquire(0), 0) << "the release went to the object opened before";
}

TEST_F(IpcContractTest, InvalidArgumentsAreRefused) {
    VShareMemory region;
    VSystemSemaphore semaphore;
    EXPECT_NE(region.Open(nullptr, kRegionSize, VSIDE_RPC, nullptr), 0);
    EXPECT_NE(region.Open(Name("data").c_str(), 0, VSIDE_RPC, nullptr), 0);
    EXPECT_NE(region.Open(Name("data").c_str(), -1, VSIDE_RPC, nullptr), 0);
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_NE(semaphore.Open(nullptr, VSIDE_RPC, nullptr), 0);
    EXPECT_FALSE(semaphore.Opened());
}

}  // namespace
