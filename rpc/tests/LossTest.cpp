// What the protocol can lose, as the library counts it: two copies before a read leave one
// message and a repeat; the same message again after a request of ours is new, not a repeat;
// a hand-back that comes after its wait timed out is counted, never taken for a message;
// releases that never stop hold up no wait beyond its time-out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PostHook.h"
#include "RawChannel.h"
#include "RpcTest.h"

namespace rpc_tests {
namespace {

TEST_F(RpcTest, TwoCopiesBeforeAReadLeaveTheSecondAndARepeat) {
    ConnectAndOpen();
    Deliver(VMSG_KVT_NOTIFY, 40, 1);
    const Bytes second = Deliver(VMSG_KVT_DATA, 200, 2);

    EXPECT_EQ(Received(), Leading(second, 200));
    EXPECT_FALSE(m_rpc.Receive(kQuietMs));
    const orvane_rpc_counters counters = m_rpc.Counters();
    EXPECT_EQ(counters.messages, 1u);
    EXPECT_EQ(counters.repeats, 1u);
}

// Our write changed the buffer in between, so a second copy of the same bytes is a new message,
// also when no hand-back showed the change.
TEST_F(RpcTest, TheSameMessageAgainAfterARequestIsReceivedAgain) {
    ConnectAndOpen();
    const Bytes notify = Deliver(VMSG_KVT_NOTIFY, 40, 6);
    EXPECT_EQ(Received(), Leading(notify, 40));
    ASSERT_EQ(m_rpc.SendDsRequest({}, kWaitMs), ORVANE_RPC_OK);
    ASSERT_TRUE(m_host.WaitForPosts(1, std::chrono::milliseconds(kWaitMs)));

    Deliver(VMSG_KVT_NOTIFY, 40, 6);
    EXPECT_EQ(Received(), Leading(notify, 40));
    EXPECT_EQ(m_rpc.Counters().repeats, 0u);
}

TEST_F(RpcTest, LateHandBackIsCountedNotReceived) {
    ConnectAndOpen();
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    PostHook hook([&](const MsgHeader&) {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return go; });  // hold the worker inside its post
        return V_OK;
    });
    const auto letThrough = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
        released.notify_all();
    };

    EXPECT_EQ(m_rpc.SendCommand(0x2D87, {}, kQuietMs), ORVANE_RPC_TIMEOUT);
    letThrough();

    // The hand-back comes now; each receive that finds nothing files it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m_rpc.Counters().lateHandBacks == 0 && std::chrono::steady_clock::now() < deadline) {
        EXPECT_FALSE(m_rpc.Receive(kQuietMs));
    }
    const orvane_rpc_counters counters = m_rpc.Counters();
    EXPECT_EQ(counters.lateHandBacks, 1u);
    EXPECT_EQ(counters.handBacks, 0u);
    EXPECT_EQ(counters.messages, 0u);
}

// Releases that never stop, as from host copies without pause or a process that misbehaves,
// leave one pending at every look: a send whose hand-back never comes still ends at its
// time-out. They come until the send returns, or for kWaitMs against a hang.
TEST_F(RpcTest, EndlessReleasesHoldUpNoWaitBeyondItsTimeOut) {
    ConnectAndOpen();
    ASSERT_EQ(m_host.Disconnect(), V_OK);  // so no hand-back comes
    integration::RawChannel raw;
    ASSERT_TRUE(raw.Open());
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        while (!returned && std::chrono::steady_clock::now() < watchdog) {
            raw.ToRpc().Release();
        }
    });

    const int result = m_rpc.SendCommand(0x2D82, {}, kQuietMs);
    const bool amidReleases = std::chrono::steady_clock::now() < watchdog;
    returned = true;
    releaser.join();

    EXPECT_EQ(result, ORVANE_RPC_TIMEOUT);
    EXPECT_TRUE(amidReleases) << "the wait ended only when the releases did";
    EXPECT_GT(m_rpc.Counters().repeats, 0u);
}

}  // namespace
}  // namespace rpc_tests
