// The module-messaging library's contract as hosts and tests use it, the same for every
// implementation: VWriteMsg reaches the installed sink with its arguments unchanged, on the
// poster's thread, and returns the sink's result; hosts that swap sinks never pair one sink
// with another's user pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"
#include "VModuleStandIn.h"

namespace {

struct Recorder {
    int32_t result = 0;
    ModuleContext* ctx = nullptr;
    MsgHeader* msg = nullptr;
    int32_t flags = -1;
    std::thread::id thread;
};

int32_t RecordingSink(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    auto* recorder = static_cast<Recorder*>(user);
    recorder->ctx = ctx;
    recorder->msg = msg;
    recorder->flags = flags;
    recorder->thread = std::this_thread::get_id();
    return recorder->result;
}

class ModuleContractTest : public testing::Test {
protected:
    void TearDown() override { VModuleSetSink(nullptr, nullptr); }
};

TEST_F(ModuleContractTest, SinkGetsTheCallOnThePostersThreadAndDecidesTheResult) {
    ModuleContext ctx{};
    MsgHeader msg{};
    Recorder recorder;
    VModuleSetSink(&RecordingSink, &recorder);
    for (const int32_t result : {0, 1, -1, V_FAIL}) {
        recorder.result = result;
        EXPECT_EQ(VWriteMsg(&ctx, &msg, 5), result);
    }
    EXPECT_EQ(recorder.ctx, &ctx);
    EXPECT_EQ(recorder.msg, &msg);
    EXPECT_EQ(recorder.flags, 5);
    EXPECT_EQ(recorder.thread, std::this_thread::get_id());

    VModuleSetSink(nullptr, nullptr);
    recorder.flags = -1;
    VWriteMsg(&ctx, &msg, 6);
    EXPECT_EQ(recorder.flags, -1) << "a removed sink was called";
}

// Two sinks, each with its own user pointer: a call that saw one sink with the other's pointer
// counts as a mismatch.
struct Tagged {
    int32_t id;
    std::atomic<int> mismatches{0};
};
Tagged g_first{1};
Tagged g_second{2};

int32_t FirstSink(void* user, ModuleContext*, MsgHeader*, int32_t) {
    if (user != &g_first) {
        g_first.mismatches++;
    }
    return g_first.id;
}
int32_t SecondSink(void* user, ModuleContext*, MsgHeader*, int32_t) {
    if (user != &g_second) {
        g_second.mismatches++;
    }
    return g_second.id;
}

TEST_F(ModuleContractTest, SwappingSinksWhileOthersPostKeepsEachPairWhole) {
    MsgHeader probe{};
    const int32_t withoutSink = VWriteMsg(nullptr, &probe, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] {
            MsgHeader msg{};
            while (!stop.load()) {
                const int32_t result = VWriteMsg(nullptr, &msg, 0);
                if (result != 1 && result != 2 && result != withoutSink) {
                    unexpected++;
                }
            }
        });
    }
    for (int round = 0; round < 20000; ++round) {
        VModuleSetSink(&FirstSink, &g_first);
        VModuleSetSink(&SecondSink, &g_second);
        VModuleSetSink(nullptr, nullptr);
    }
    stop = true;
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(g_first.mismatches.load() + g_second.mismatches.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
