// The fake's IPC objects: the counting semaphore across threads and sides, the region shared by
// name, and the leak counts across Reset.
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "FakeTestFixture.h"
#include "OrvaneProtocol.h"
#include "VIpc.h"

namespace {

// Checks the fake's named semaphore and shared region through VSystemSemaphore and VShareMemory
// objects, then compares the outcome with what the fake:: helpers report. Objects meet by name:
// two of them opened on one name from different sides share one count or one block of bytes. Where
// a wakeup is tested, the waiter runs on its own thread and the test releases after the fake
// reports it as blocked, so the order does not depend on timing. The leak tests follow the open
// and live counts through reopening, closing, destruction and a Reset that happens while objects
// are still in use.
constexpr char kSemaphore[] = ORVANE_TO_MODULE_SEMAPHORE_NAME;
constexpr char kRegion[] = ORVANE_SHARED_MEMORY_NAME;
constexpr int32_t kRegionSize = ORVANE_BUFFER_SIZE;
// Upper bound for waits that are expected to succeed: a passing run does not spend it, and a lost
// wakeup shows up as a failure.
constexpr int kHangGuardMs = 10000;

using SemaphoreTest = FakeTest;
using SharedMemoryTest = FakeTest;
using LeakCountTest = FakeTest;

TEST_F(SemaphoreTest, ReleaseOnOneSideWakesAWaiterOnTheOther) {
    VSystemSemaphore module;
    VSystemSemaphore rpc;
    ASSERT_EQ(module.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(rpc.Open(kSemaphore, VSIDE_RPC, nullptr), 0);

    // Acquire() without a timeout blocks, so it needs a thread of its own. launch::async forces
    // one; a deferred task would not start until get(), and the waiter count below would stay at
    // 0.
    auto waited = std::async(std::launch::async, [&module] { return module.Acquire(); });
    // Releasing before the waiter blocks would just leave a count for it to pick up, and the test
    // would pass without any wakeup.
    ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kSemaphore) == 1; }));
    EXPECT_EQ(fake::SemaphoreCount(kSemaphore), 0);

    EXPECT_EQ(rpc.Release(), 0);
    ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(kHangGuardMs)), std::future_status::ready);
    EXPECT_EQ(waited.get(), 0);
    // The count went 0, 1, 0, so the waiter took the release. ReleaseCount stays at 1 because it
    // counts calls, not what is available.
    EXPECT_EQ(fake::SemaphoreCount(kSemaphore), 0);
    EXPECT_EQ(fake::ReleaseCount(kSemaphore), 1);
}

TEST_F(SemaphoreTest, EveryReleaseFromManyThreadsIsTakenOnce) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    VSystemSemaphore consumer;
    // Opened before any producer starts: a module-side open drops pending releases, which would
    // leave the total short of 2000.
    ASSERT_EQ(consumer.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);

    std::vector<std::thread> producers;
    for (int i = 0; i < kThreads; ++i) {
        producers.emplace_back([] {
            VSystemSemaphore producer;
            producer.Open(kSemaphore, VSIDE_RPC, nullptr);
            for (int n = 0; n < kEach; ++n) {
                producer.Release();
            }
        });
    }
    int taken = 0;
    // The limit is tested first, so no wait follows the last of the 4 * 500 = 2000 releases. A
    // lost one ends the loop by timeout with a smaller taken.
    while (taken < kThreads * kEach && consumer.Acquire(kHangGuardMs) == 0) {
        ++taken;
    }
    // Joined before the checks, so ReleaseCount is final and no joinable thread is destroyed,
    // which would terminate the process.
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(taken, kThreads * kEach);
    EXPECT_EQ(fake::ReleaseCount(kSemaphore), kThreads * kEach);
    EXPECT_NE(consumer.Acquire(0), 0) << "a release was counted twice";
}

TEST_F(SemaphoreTest, ReleasesWithNobodyWaitingAreKeptUntilTheModuleSideOpens) {
    VSystemSemaphore rpc;
    ASSERT_EQ(rpc.Open(kSemaphore, VSIDE_RPC, nullptr), 0);
    ASSERT_EQ(rpc.Release(), 0);
    ASSERT_EQ(rpc.Release(), 0);
    // A second RPC-side open must leave the two pending releases alone; clearing belongs to the
    // module side.
    VSystemSemaphore otherRpc;
    ASSERT_EQ(otherRpc.Open(kSemaphore, VSIDE_RPC, nullptr), 0);
    EXPECT_EQ(fake::SemaphoreCount(kSemaphore), 2);
    EXPECT_EQ(otherRpc.Acquire(0), 0);

    VSystemSemaphore module;
    // One release is still pending here (2 kept, 1 taken by otherRpc), so the 0 below comes from
    // this open and not from the count being used up.
    ASSERT_EQ(module.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(fake::SemaphoreCount(kSemaphore), 0);
    EXPECT_NE(module.Acquire(10), 0);
}

TEST_F(SemaphoreTest, TestHandPlaysTheRpcSideWithoutCountingAsACall) {
    VSystemSemaphore module;
    ASSERT_EQ(module.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
    // Read after Open, which is itself a counted call.
    const int callsBefore = fake::CallCount();
    fake::Release(kSemaphore);
    EXPECT_EQ(module.Acquire(kHangGuardMs), 0);
    EXPECT_EQ(module.Release(), 0);
    EXPECT_TRUE(fake::Acquire(kSemaphore, kHangGuardMs));
    EXPECT_FALSE(fake::Acquire(kSemaphore, 10));
    // The two added calls are module.Acquire and module.Release; the fake:: ones add nothing. For
    // the same reason ReleaseCount is 1 although two releases were made.
    EXPECT_EQ(fake::CallCount(), callsBefore + 2);
    EXPECT_EQ(fake::ReleaseCount(kSemaphore), 1);
}

TEST_F(SemaphoreTest, ObjectThatIsNotOpenRefusesToWaitOrRelease) {
    VSystemSemaphore never;
    EXPECT_FALSE(never.Opened());
    EXPECT_NE(never.Release(), 0);
    EXPECT_NE(never.Acquire(0), 0);
    // Closing an object that was not opened succeeds, unlike releasing or waiting on it.
    EXPECT_EQ(never.Close(), 0);

    VSystemSemaphore closed;
    ASSERT_EQ(closed.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(closed.Close(), 0);
    EXPECT_FALSE(closed.Opened());
    EXPECT_NE(closed.Release(), 0);
    // 0 rather than -1: the named semaphore outlives the close, and the refused release added
    // nothing to it.
    EXPECT_EQ(fake::SemaphoreCount(kSemaphore), 0);
}

TEST_F(SharedMemoryTest, BothSidesAndTheTestSeeTheSameBytes) {
    VShareMemory module;
    VShareMemory rpc;
    ASSERT_EQ(module.Open(kRegion, kRegionSize, VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(rpc.Open(kRegion, kRegionSize, VSIDE_RPC, nullptr), 0);
    auto* moduleBytes = static_cast<uint8_t*>(module.Data());
    ASSERT_NE(moduleBytes, nullptr);
    EXPECT_EQ(rpc.Data(), moduleBytes);
    EXPECT_EQ(fake::SharedMemory(kRegion), moduleBytes);
    EXPECT_EQ(fake::SharedMemorySize(kRegion), kRegionSize);

    // The last byte is used so that the far end of the requested size is exercised too.
    moduleBytes[kRegionSize - 1] = 0x5A;
    EXPECT_EQ(fake::SharedMemory(kRegion)[kRegionSize - 1], 0x5A);

    VShareMemory other;
    ASSERT_EQ(other.Open("OTHER_REGION", kRegionSize, VSIDE_MODULE, nullptr), 0);
    EXPECT_NE(other.Data(), moduleBytes);
}

TEST_F(SharedMemoryTest, OpeningKeepsWhatTheRegionHeld) {
    uint8_t* prefilled = fake::CreateSharedMemory(kRegion, kRegionSize);
    ASSERT_NE(prefilled, nullptr);
    std::memset(prefilled, 0xEE, kRegionSize);

    VShareMemory module;
    ASSERT_EQ(module.Open(kRegion, kRegionSize, VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(static_cast<uint8_t*>(module.Data())[100], 0xEE)
        << "clearing is the module's job, the fake must not do it";
}

TEST_F(SharedMemoryTest, RegionSmallerThanAskedIsRefused) {
    VShareMemory first;
    // This open creates the region with 100 bytes. The test relies on kRegionSize being larger
    // than that.
    ASSERT_EQ(first.Open(kRegion, 100, VSIDE_RPC, nullptr), 0);
    VShareMemory second;
    EXPECT_NE(second.Open(kRegion, kRegionSize, VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(second.Data(), nullptr);
    // The refused open is not counted as a mapping; the 1 is first.
    EXPECT_EQ(fake::OpenMappings(), 1);
}

TEST_F(LeakCountTest, CountsFollowOpenCloseAndDestruction) {
    {
        // The inner scope ends both lifetimes before the final checks. region is left for its
        // destructor to close, while semaphore is closed by hand and then destroyed, so both ways
        // of giving up an object are covered.
        VShareMemory region;
        VSystemSemaphore semaphore;
        ASSERT_EQ(region.Open(kRegion, kRegionSize, VSIDE_MODULE, nullptr), 0);
        ASSERT_EQ(semaphore.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
        // Opening again closes what was held: still one of each.
        ASSERT_EQ(region.Open(kRegion, kRegionSize, VSIDE_MODULE, nullptr), 0);
        ASSERT_EQ(semaphore.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
        EXPECT_EQ(fake::OpenMappings(), 1);
        EXPECT_EQ(fake::OpenSemaphores(), 1);
        EXPECT_EQ(fake::LiveSemaphoreObjects(), 1);

        // Open and live are separate counts: closing lowers the first, and the second waits for
        // the destructor.
        EXPECT_EQ(semaphore.Close(), 0);
        EXPECT_EQ(fake::OpenSemaphores(), 0);
        EXPECT_EQ(fake::LiveSemaphoreObjects(), 1);
    }
    EXPECT_EQ(fake::OpenMappings(), 0);
    EXPECT_EQ(fake::LiveSemaphoreObjects(), 0);
}

TEST_F(LeakCountTest, ObjectsOpenAcrossResetKeepWorkingWithoutTouchingNewCounts) {
    VShareMemory region;
    VSystemSemaphore waiter;
    VSystemSemaphore releaser;
    ASSERT_EQ(region.Open(kRegion, kRegionSize, VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(waiter.Open(kSemaphore, VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(releaser.Open(kSemaphore, VSIDE_RPC, nullptr), 0);
    auto* bytes = static_cast<uint8_t*>(region.Data());
    auto waited = std::async(std::launch::async, [&waiter] { return waiter.Acquire(); });
    ASSERT_TRUE(fake::WaitUntil([] { return fake::SemaphoreWaiters(kSemaphore) == 1; }));

    // Done while waiter is blocked. The name now leads nowhere, but both semaphore objects still
    // hold the old semaphore, so the release below reaches the waiter without showing in the new
    // ReleaseCount.
    fake::Reset();
    EXPECT_EQ(fake::SharedMemory(kRegion), nullptr);
    bytes[kRegionSize - 1] = 1;  // still mapped: ASan would report a freed region here
    EXPECT_EQ(releaser.Release(), 0);
    ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(kHangGuardMs)), std::future_status::ready);
    EXPECT_EQ(waited.get(), 0);
    EXPECT_EQ(fake::ReleaseCount(kSemaphore), 0);

    // The counts are already 0 after Reset, so a close that still subtracted from them would give
    // -1.
    EXPECT_EQ(region.Close(), 0);
    EXPECT_EQ(waiter.Close(), 0);
    EXPECT_EQ(fake::OpenMappings(), 0);
    EXPECT_EQ(fake::OpenSemaphores(), 0);
}

}  // namespace
