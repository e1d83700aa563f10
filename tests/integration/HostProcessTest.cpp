// Hosts in processes of their own: a host that goes away while the bridge runs and its worker
// waits for the RPC side (the process ends, or the library is closed first) must end soon and
// cleanly; and two bridges under different prefixes, each with its own RPC side, busy at the
// same time, keep apart: no command crosses over, every hand-back goes to its own peer.
#include <gtest/gtest.h>

#include <chrono>

#include "BridgeTest.h"
#include "Peer.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

class HostTeardownTest : public testing::TestWithParam<const char*> {};

// The module's teardown stops the bridge on the way out, the worker ended and the buffer
// closed: its lines show in the host's log.
TEST_P(HostTeardownTest, EndsWithoutHangOrCrash) {
    TestChannel channel;
    const std::string log = channel.FilePath("host.log");
    testsupport::Environment environment = channel.ChildEnvironment();
    environment.emplace_back("VLOG_FILE", log);
    const testsupport::ChildExit exit =
        testsupport::RunChildRole("host-teardown", {GetParam()}, environment, 30s);
    ASSERT_TRUE(exit.started) << exit.error;
    EXPECT_FALSE(exit.timedOut) << "the host hung on its way out";
    EXPECT_EQ(exit.exitCode, 0);
    const std::vector<uint8_t> bytes = ReadFileBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    const size_t destruct = text.find("# KvtApiServer destruct");
    EXPECT_NE(destruct, std::string::npos) << text;
    EXPECT_NE(text.find("CloseShareMemory success!", destruct), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Way, HostTeardownTest, testing::Values("exit", "unload"),
                         [](const testing::TestParamInfo<const char*>& testCase) {
                             return std::string(testCase.param) == "exit" ? "ProcessExits"
                                                                          : "LibraryClosed";
                         });

class SideBySide : public BridgeTest {};

constexpr int kCommandsEach = 20;

PeerActions Commands(int32_t type, PeerActions actions) {
    for (int i = 0; i < kCommandsEach; ++i) {
        actions.push_back(Send(type));
        actions.push_back(HandBack());
    }
    return actions;
}

TEST_F(SideBySide, TwoBridgesUnderDifferentPrefixesKeepApart) {
    // This process hosts the first bridge; the second one's host lets its peer on once started.
    TestChannel second("b");
    ASSERT_NE(second.Prefix(), m_channel.Prefix());
    ASSERT_EQ(m_host.Connect(), V_OK);
    testsupport::ChildProcess secondHost;
    ASSERT_TRUE(testsupport::StartChildRole(secondHost, "host-serve",
                                            {std::to_string(0x3084), std::to_string(kCommandsEach)},
                                            second.ChildEnvironment()));
    PeerProcess secondPeer(second, Commands(0x3084, {AwaitGo()}));
    PeerProcess firstPeer(m_channel, Commands(0x2D82, {}));

    EXPECT_EQ(firstPeer.Finish(), "");
    EXPECT_EQ(secondPeer.Finish(), "");
    const testsupport::ChildExit secondExit = secondHost.Wait(60s);
    EXPECT_TRUE(secondExit.Succeeded())
        << "second host: exit " << secondExit.exitCode << (secondExit.timedOut ? ", hung" : "");

    const std::vector<Post> posts = m_host.Posts();
    ASSERT_EQ(posts.size(), static_cast<size_t>(kCommandsEach));
    for (size_t i = 0; i < posts.size(); ++i) {
        const auto sequence = static_cast<uint32_t>(i + 1);
        EXPECT_EQ(Renumbered(posts[i].bytes, sequence),
                  Stamped(PeerCommand(0x2D82, 24, sequence), MODULE_ORVANE_CLIENT));
    }
}

}  // namespace
}  // namespace integration
