// The library's threads: the callback thread passes each message on in order, keeps receive
// out while it runs and lets the callback send; a sender is served while the callback thread or
// a receiver on another thread waits on the semaphore.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "RpcTest.h"

namespace rpc_tests {
namespace {

using std::chrono::milliseconds;

// What the callback thread passed on, for the test's thread to wait for.
class Inbox {
public:
    orvane::RpcChannel::Callback Callback() {
        return [this](const Bytes& message) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(message);
            m_arrived.notify_all();
        };
    }
    // Waits until count messages have arrived in all, and returns them.
    std::vector<Bytes> WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, milliseconds(kWaitMs), [&] { return m_messages.size() >= count; });
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Bytes> m_messages;
};

TEST_F(RpcTest, CallbackThreadPassesEachMessageOnInOrder) {
    ConnectAndOpen();
    Inbox inbox;
    ASSERT_EQ(m_rpc.StartCallback(inbox.Callback()), ORVANE_RPC_OK);
    EXPECT_EQ(m_rpc.StartCallback(inbox.Callback()), ORVANE_RPC_BUSY);

    std::vector<Bytes> sent;
    for (uint8_t salt = 0; salt < 3; ++salt) {
        sent.push_back(Leading(Deliver(VMSG_KVT_DATA, 100 + salt, salt), 100 + salt));
        ASSERT_EQ(inbox.WaitFor(sent.size()).size(), sent.size());  // before the next copy
    }
    EXPECT_EQ(inbox.WaitFor(3), sent);
    int result = ORVANE_RPC_OK;
    EXPECT_FALSE(m_rpc.Receive(0, &result));
    EXPECT_EQ(result, ORVANE_RPC_BUSY);

    ASSERT_EQ(m_rpc.StopCallback(), ORVANE_RPC_OK);
    // Stopped, the channel receives again.
    const Bytes after = Deliver(VMSG_KVT_NOTIFY, 40, 4);
    EXPECT_EQ(Received(), Leading(after, 40));
    EXPECT_EQ(inbox.WaitFor(3).size(), 3u);
}

TEST_F(RpcTest, CallbackMaySendWhileTheThreadRuns) {
    ConnectAndOpen();
    std::atomic<int> sendResult{1};
    Inbox inbox;
    const orvane::RpcChannel::Callback record = inbox.Callback();
    ASSERT_EQ(m_rpc.StartCallback([&](const Bytes& message) {
        sendResult = m_rpc.SendCommand(0x3009, {}, kWaitMs);
        record(message);
    }),
              ORVANE_RPC_OK);

    Deliver(VMSG_KVT_NOTIFY, 40, 8);
    ASSERT_EQ(inbox.WaitFor(1).size(), 1u);
    EXPECT_EQ(sendResult.load(), ORVANE_RPC_OK);
    EXPECT_EQ(m_rpc.StopCallback(), ORVANE_RPC_OK);
    ASSERT_EQ(m_host.Posts().size(), 1u);
    EXPECT_EQ(integration::TypeOf(m_host.Posts()[0].bytes), 0x3009);
}

// The waiting thread holds the semaphore; each send must get it to step aside, and must not lose
// the hand-back to it.
TEST_F(RpcTest, SendsAreHandedBackWhileTheCallbackThreadWaits) {
    constexpr int kCommands = 100;
    ConnectAndOpen();
    Inbox inbox;
    ASSERT_EQ(m_rpc.StartCallback(inbox.Callback()), ORVANE_RPC_OK);

    int handedBack = 0;
    for (int i = 0; i < kCommands; ++i) {
        handedBack += m_rpc.SendCommand(0x2D88, Payload(4, static_cast<uint8_t>(i)), 2000) ==
                      ORVANE_RPC_OK;
    }
    EXPECT_EQ(handedBack, kCommands);
    const Bytes notify = Deliver(VMSG_KVT_NOTIFY, 40, 2);
    EXPECT_EQ(inbox.WaitFor(1), std::vector<Bytes>{Leading(notify, 40)});
    ASSERT_EQ(m_rpc.StopCallback(), ORVANE_RPC_OK);
    const orvane_rpc_counters counters = m_rpc.Counters();
    EXPECT_EQ(counters.handBacks, static_cast<uint64_t>(kCommands));
    EXPECT_EQ(counters.repeats, 0u);
    EXPECT_EQ(counters.lateHandBacks, 0u);
}

TEST_F(RpcTest, ReceiverOnOneThreadAndSenderOnAnotherEachGetTheirs) {
    constexpr int kCommands = 50;
    ConnectAndOpen();
    std::optional<Bytes> received;
    std::thread receiver([&] { received = m_rpc.Receive(kWaitMs); });

    int handedBack = 0;
    for (int i = 0; i < kCommands; ++i) {
        handedBack += m_rpc.SendCommand(0x2D89, {}, 2000) == ORVANE_RPC_OK;
    }
    const Bytes notify = Deliver(VMSG_KVT_NOTIFY, 40, 3);
    receiver.join();
    EXPECT_EQ(handedBack, kCommands);
    EXPECT_EQ(received, Leading(notify, 40));
}

}  // namespace
}  // namespace rpc_tests
