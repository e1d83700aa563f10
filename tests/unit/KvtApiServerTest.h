// Test access to the server's private operations and members, and the fixtures the unit tests
// share: a fresh server object per test for the operations, and the module's own entry points
// with a host context for the dispatch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "KvtApiServer.h"
#include "VLoggerStandIn.h"
#include "VOrvaneServerPlugin.h"

// Declared a friend by KvtApiServer.
class KvtApiServerTest {
public:
    static std::unique_ptr<KvtApiServer> Make() {
        return std::unique_ptr<KvtApiServer>(new KvtApiServer());
    }

    static bool OpenShareMemory(KvtApiServer& s) { return s.OpenShareMemory(); }
    static bool CloseShareMemory(KvtApiServer& s) { return s.CloseShareMemory(); }
    static int32_t CreateSemaphore(KvtApiServer& s) { return s.CreateSemaphore(); }
    static int32_t OpenSemaphore(KvtApiServer& s) { return s.OpenSemaphore(); }
    static int32_t CloseSemaphore(KvtApiServer& s) { return s.CloseSemaphore(); }
    static int32_t SendMsg(KvtApiServer& s, const void* buf, int32_t len) {
        return s.SendMsg(buf, len);
    }
    static int32_t Wait(KvtApiServer& s) { return s.Wait(); }
    static int32_t HandleCmd(KvtApiServer& s) { return s.HandleCmd(); }
    static int32_t SendMsg2OrvaneClient(KvtApiServer& s, MsgHeader* m, bool skip) {
        return s.SendMsg2OrvaneClient(m, skip);
    }
    static int32_t SendMsg2DsModule(KvtApiServer& s, MsgHeader* m) { return s.SendMsg2DsModule(m); }

    static uint8_t* Buf(KvtApiServer& s) { return s.m_buf; }
    static uint32_t Size(KvtApiServer& s) { return s.m_size; }
    static ModuleContext* Ctx(KvtApiServer& s) { return s.m_ctx; }
    static void SetCtx(KvtApiServer& s, ModuleContext* ctx) { s.m_ctx = ctx; }
    static bool Running(KvtApiServer& s) { return s.m_running; }
    static VSystemSemaphore* FromPlugin(KvtApiServer& s) { return s.m_fromPluginSemaphore.get(); }
    static VSystemSemaphore* ToPlugin(KvtApiServer& s) { return s.m_toPluginSemaphore.get(); }
    static std::thread* Worker(KvtApiServer& s) { return s.m_echoThread.get(); }
    static std::mutex& Mutex(KvtApiServer& s) { return s.m_mutex; }
};
using Kvt = KvtApiServerTest;

namespace kvt_test {

constexpr const char* kShm = ORVANE_SHARED_MEMORY_NAME;
constexpr const char* kFromPlugin = ORVANE_TO_RPC_SEMAPHORE_NAME;
constexpr const char* kToPlugin = ORVANE_TO_MODULE_SEMAPHORE_NAME;
constexpr int32_t kBufSize = ORVANE_BUFFER_SIZE;

// A platform message of exactly len bytes (at least a header), the payload bytes numbered.
inline std::vector<uint8_t> MakeMessage(int32_t type, int32_t len) {
    std::vector<uint8_t> bytes(static_cast<size_t>(len < 24 ? 24 : len));
    for (size_t i = sizeof(MsgHeader); i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    auto* h = reinterpret_cast<MsgHeader*>(bytes.data());
    h->srcModuleId = 0x1111;
    h->dstModuleId = 0x2222;
    h->msgType = type;
    h->msgLen = len;
    return bytes;
}
inline MsgHeader* Header(std::vector<uint8_t>& bytes) {
    return reinterpret_cast<MsgHeader*>(bytes.data());
}

// Index of the last non-zero byte + 1: how much of the buffer a copy left.
inline int32_t UsedBytes(const uint8_t* buf) {
    int32_t n = kBufSize;
    while (n > 0 && buf[n - 1] == 0) --n;
    return n;
}

// Writes a command at the start of the shared buffer as the RPC side does.
inline void WriteCommand(int32_t type, int32_t len) {
    uint8_t* buf = fake::SharedMemory(kShm);
    ASSERT_NE(buf, nullptr);
    auto cmd = MakeMessage(type, len < 24 ? 24 : (len > kBufSize ? kBufSize : len));
    std::memcpy(buf, cmd.data(), cmd.size());
    reinterpret_cast<MsgHeader*>(buf)->msgLen = len;
}

// A fresh server object per test, not started.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        server = Kvt::Make();
    }
    void TearDown() override {
        server.reset();
        EXPECT_EQ(fake::OpenMappings(), 0);
        EXPECT_EQ(fake::OpenSemaphores(), 0);
        EXPECT_EQ(fake::RunningWorkerThreads(), 0);
    }
    // Opens the channel as a start does, without a worker.
    void OpenChannel(ModuleContext* context = nullptr) {
        ASSERT_TRUE(Kvt::OpenShareMemory(*server));
        ASSERT_EQ(Kvt::CreateSemaphore(*server), V_OK);
        ASSERT_EQ(Kvt::OpenSemaphore(*server), V_OK);
        Kvt::SetCtx(*server, context);
    }
    uint8_t* Shm() { return fake::SharedMemory(kShm); }

    ModuleContext ctx{};
    std::unique_ptr<KvtApiServer> server;
};

// The module as the host sees it: loaded into a context whose UI bridge the test controls.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        bridge = std::make_unique<UiBridge>();
        std::memset(bridge.get(), 0, sizeof(UiBridge));
        ctx.uiBridge = bridge.get();
        ASSERT_EQ(VOrvaneServerModuleLoad(&ctx), V_OK);
        fake::ClearLog();
    }
    void TearDown() override {
        // Leave the one server object stopped for the next test.
        Deliver(VMSG_PLATFORM_DISCONNECT);
        EXPECT_EQ(fake::RunningWorkerThreads(), 0);
        EXPECT_EQ(fake::OpenMappings(), 0);
        EXPECT_EQ(fake::OpenSemaphores(), 0);
    }
    int32_t Deliver(MsgHeader* msg) { return ctx.msgCallback(&ctx, msg); }
    int32_t Deliver(int32_t type, int32_t len = 24) {
        auto msg = MakeMessage(type, len);
        return Deliver(Header(msg));
    }
    uint8_t* Shm() { return fake::SharedMemory(kShm); }

    ModuleContext ctx{};
    std::unique_ptr<UiBridge> bridge;
};

}  // namespace kvt_test
