// The IPC stand-in on every system, beyond the library's contract (tests/contract): two processes
// meet under one name whichever comes first, and prefixes keep runs apart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "IpcTestFixture.h"
#include "OrvaneProtocol.h"
#include "VIpc.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kRegionSize = ORVANE_BUFFER_SIZE;
constexpr int32_t kWaitMs = 10000;  // against hangs only
constexpr char kMarker[] = "written by the peer";

// The peer of MeetTest: opens the region and the semaphore "to_parent" (creating them or not),
// leaves a marker and a release, tells the parent through "ready", and stays until the parent
// answers on "to_child", so that the objects live on also where they end with their last user.
int PeerRole(const std::vector<std::string>&) {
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

TEST_P(MeetTest, ProcessesShareRegionAndSemaphoreWhicheverOpensFirst) {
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

TEST_F(IpcTest, DifferentPrefixesKeepObjectsApart) {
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

}  // namespace
