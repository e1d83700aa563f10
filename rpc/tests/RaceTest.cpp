// Commands amid host copies: a copy may land while the library writes a command, so the library
// checks its writes; every command the module posts must be whole, as written, and no command of
// ours is passed on as a module message. What the copies cost shows as time-outs (the command
// sent again) and repeats, never as a torn post.
#include <atomic>
#include <cstring>
#include <thread>

#include "RpcTest.h"

namespace rpc_tests {
namespace {

constexpr int kCommands = 2000;
constexpr int32_t kHandBackMs = 5;  // a copy often hides the hand-back: resend soon
// One copy per command, at a delay of up to this after the command's send begins, so that copies
// land all over the library's writing of commands while every command gets through in the end.
constexpr int64_t kLongestDelayNs = 100000;

void Spin(std::chrono::nanoseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Command number i, of any size up to the buffer's: its number in the first four bytes, then
// bytes that follow from it, none zero, so that a copy's zeros or bytes show wherever they land.
Bytes Numbered(int i) {
    constexpr int kLongest = ORVANE_BUFFER_SIZE - static_cast<int>(sizeof(MsgHeader));
    Bytes payload(8 + static_cast<size_t>(i * 37 % (kLongest - 7)));
    std::memcpy(payload.data(), &i, sizeof i);
    for (size_t k = sizeof i; k < payload.size(); ++k) {
        payload[k] = static_cast<uint8_t>(1 + (k * 13 + static_cast<size_t>(i)) % 255);
    }
    return payload;
}

TEST_F(RpcTest, CommandsAmidHostCopiesArePostedWholeOrNotAtAll) {
    ConnectAndOpen();
    std::atomic<bool> done{false};
    std::atomic<int> sending{-1};  // the command whose send has begun
    std::thread copier([&] {
        uint32_t random = 12345;
        for (int copied = -1; !done;) {
            if (sending.load() == copied) {
                std::this_thread::yield();
                continue;
            }
            copied = sending.load();
            random = random * 1103515245u + 12345u;
            Spin(std::chrono::nanoseconds((random >> 8) % kLongestDelayNs));
            Bytes message = integration::PlatformMessage(VMSG_KVT_DATA, ORVANE_BUFFER_SIZE,
                                                         ORVANE_BUFFER_SIZE,
                                                         static_cast<uint8_t>(copied));
            m_host.Deliver(message);
        }
    });
    // Every message passed on must be one of the copies, never a command of ours.
    std::atomic<int> foreign{0};
    ASSERT_EQ(m_rpc.StartCallback([&](const Bytes& message) {
        foreign += integration::TypeOf(message) != VMSG_KVT_DATA;
    }),
              ORVANE_RPC_OK);
    int resends = 0;
    int tornResults = 0;
    for (int i = 0; i < kCommands; ++i) {
        sending = i;
        int result = ORVANE_RPC_TIMEOUT;
        for (int attempt = 0; attempt < 100 && result != ORVANE_RPC_OK; ++attempt) {
            result = m_rpc.SendCommand(0x2D82, Numbered(i), kHandBackMs);
            resends += attempt > 0;
            tornResults += result == ORVANE_RPC_TORN;
        }
    }
    done = true;
    copier.join();
    EXPECT_EQ(m_rpc.StopCallback(), ORVANE_RPC_OK);

    int tornPosts = 0;
    const std::vector<integration::Post> posts = m_host.Posts();
    for (const integration::Post& post : posts) {
        const Bytes payload(post.bytes.begin() + sizeof(MsgHeader), post.bytes.end());
        int i = -1;
        std::memcpy(&i, payload.data(), payload.size() >= sizeof i ? sizeof i : 0);
        tornPosts += i < 0 || i >= kCommands || payload != Numbered(i);
    }
    EXPECT_EQ(tornPosts, 0) << "of " << posts.size() << " posts";
    EXPECT_EQ(tornResults, 0);
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_GE(posts.size(), static_cast<size_t>(kCommands));
    const orvane_rpc_counters counters = m_rpc.Counters();
    std::printf("  %zu posts, %d resends, %llu repeats, %llu messages\n", posts.size(), resends,
                static_cast<unsigned long long>(counters.repeats),
                static_cast<unsigned long long>(counters.messages));
}

}  // namespace
}  // namespace rpc_tests
