// Races on the real stand-ins: an RPC side in its own process that rewrites its command after
// its signal, or takes the worker's wake-ups, and host threads that copy messages into the
// buffer while commands are posted or while another thread starts and stops the bridge. What
// reaches the platform is always a command exactly as the peer wrote it, and nothing crashes
// or hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "BridgeTest.h"
#include "Peer.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class RaceTest : public BridgeTest {
protected:
    // Posts that are not exactly one of the peer's commands, stamped for the Orvane client.
    int WrongPosts() const {
        int wrong = 0;
        for (const Post& post : m_host.Posts()) {
            const auto sequence = static_cast<uint32_t>(ReadI32(post.bytes, 0));
            const Bytes expected = Stamped(PeerCommand(kRaceCommandType, kRaceCommandLen, sequence),
                                           MODULE_ORVANE_CLIENT);
            wrong += post.bytes != expected;
        }
        return wrong;
    }

    // Copies a whole-buffer data message into the buffer each time the peer lets it.
    std::thread StartHostCopies(std::atomic<bool>& stop) {
        return std::thread([this, &stop] {
            VSystemSemaphore go;
            ASSERT_EQ(go.Open(kGoSemaphore, VSIDE_RPC, nullptr), 0);
            Bytes data = PlatformMessage(VMSG_KVT_DATA, kBufferSize, kBufferSize, 3);
            while (!stop) {
                if (go.Acquire(50) == 0) {
                    m_host.Deliver(data);
                }
            }
        });
    }
};

TEST_F(RaceTest, APeerRewritingItsCommandAfterTheSignalChangesNothingPosted) {
    constexpr int kCommands = 2000;
    ASSERT_EQ(m_host.Connect(), V_OK);
    PeerProcess peer(m_channel, {SendRewriting(kCommands)});
    EXPECT_EQ(peer.Finish(), "");
    const size_t posts = m_host.Posts().size();
    EXPECT_GT(posts, 0u) << "the worker never read a command before the rewrite";
    EXPECT_EQ(WrongPosts(), 0) << "of " << posts << " posts";
}

TEST_F(RaceTest, HostCopiesNeverReachThePostedCommand) {
    constexpr int kCommands = 1000;
    ASSERT_EQ(m_host.Connect(), V_OK);
    std::atomic<bool> stop{false};
    std::thread copies = StartHostCopies(stop);
    PeerProcess peer(m_channel, {SendAmidMessages(kCommands)});
    EXPECT_EQ(peer.Finish(), "");
    stop = true;
    copies.join();
    const size_t posts = m_host.Posts().size();
    EXPECT_GT(posts, 0u);
    EXPECT_EQ(WrongPosts(), 0) << "of " << posts << " posts";
}

// A disconnect arriving while data messages still flow is ordinary traffic: the buffer is
// never unmapped under a copy.
TEST_F(RaceTest, CopiesGoOnWhileAnotherThreadStartsAndStops) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> copiers;
    std::atomic<int> undocumented{0};
    for (int t = 0; t < 3; ++t) {
        copiers.emplace_back([&, t] {
            Bytes data = PlatformMessage(VMSG_KVT_DATA, kBufferSize, kBufferSize, 5);
            Bytes notify = PlatformMessage(VMSG_KVT_NOTIFY, 40, 40, 6);
            for (int i = 0; !stop; ++i) {
                const int32_t result = m_host.Deliver((i + t) % 2 == 0 ? data : notify);
                undocumented += result != V_OK && result != V_FAIL;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(m_host.Connect(), V_OK);
        EXPECT_EQ(m_host.Disconnect(), V_OK);
    }
    stop = true;
    for (std::thread& copier : copiers) copier.join();
    EXPECT_EQ(undocumented, 0);
}

// Another process waits on "FROM_RPC_TO_PLUGIN" too, first in line: the stop's first wake-up
// goes to it. A stop still blocked after the watch time is counted, then freed by hand.
TEST_F(RaceTest, AStopIsNotHeldUpByAPeerThatTakesItsWakeUp) {
    constexpr int kStops = 6;
    PeerProcess thief(m_channel, {StealWakeUps()});
    ASSERT_TRUE(m_channel.AwaitAck()) << "the peer never got ready";
    VSystemSemaphore toPlugin;
    ASSERT_EQ(toPlugin.Open(ORVANE_TO_MODULE_SEMAPHORE_NAME, VSIDE_RPC, nullptr), 0);
    int blocked = 0;
    for (int i = 0; i < kStops; ++i) {
        std::this_thread::sleep_for(20ms);  // the peer is back in its wait
        ASSERT_EQ(m_host.Connect(), V_OK);
        auto stop = std::async(std::launch::async, [this] { return m_host.Disconnect(); });
        if (stop.wait_for(5s) != std::future_status::ready) {
            ++blocked;
            while (stop.wait_for(1ms) != std::future_status::ready) {
                toPlugin.Release();
            }
        }
        EXPECT_EQ(stop.get(), V_OK);
    }
    ASSERT_TRUE(m_channel.ReleaseGo());
    toPlugin.Release();
    EXPECT_EQ(thief.Finish(), "");
    EXPECT_EQ(blocked, 0) << "of " << kStops << " stops";
}

}  // namespace
}  // namespace integration
