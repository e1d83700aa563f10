// Fuzzes the worker's handling of one command: the input is what the RPC side left at the start
// of the shared buffer (its first 10240 bytes). HandleCmd runs on this thread, on a fresh server
// with the channel open, and the sink reads each posted command whole, as far as its msgLen
// says, so a command that claims more than the buffer holds is caught.
//
// The harness takes its own two choices from header bytes 0 and 1, which the module never
// interprets: bit 0 of byte 0 leaves no context recorded, bit 0 of byte 1 makes the post fail.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "BridgeState.h"
#include "FakePlatform.h"
#include "FuzzCheck.h"
#include "KvtApiServer.h"
#include "MessageChoices.h"
#include "PostSink.h"

// The server's private operations, through the friend that KvtApiServer declares.
class KvtApiServerTest {
public:
    // A server with the channel open as a start opens it, without a worker.
    static std::unique_ptr<KvtApiServer> MakeOpen(ModuleContext* ctx) {
        std::unique_ptr<KvtApiServer> server(new KvtApiServer());
        FUZZ_CHECK(server->OpenShareMemory());
        FUZZ_CHECK_EQ(server->CreateSemaphore(), V_OK);
        FUZZ_CHECK_EQ(server->OpenSemaphore(), V_OK);
        server->m_ctx = ctx;
        return server;
    }
    static int32_t HandleCmd(KvtApiServer& server) { return server.HandleCmd(); }
};

namespace {

using namespace fuzz;

struct Expected {
    int32_t result = V_FAIL;
    bool stamped = false;  // and posted
    bool handedBack = false;
};

Expected Predict(const MsgHeader& cmd, bool hasContext, bool postFails) {
    Expected expected;
    if (cmd.msgType == 0 || !IsRoutedCommand(cmd.msgType)) {
        return expected;
    }
    const bool toClient = cmd.msgType != DS_QUALITY_MODE_REQUEST;
    const bool lengthOk = cmd.msgLen >= static_cast<int32_t>(sizeof(MsgHeader)) &&
                          cmd.msgLen <= kBufferSize;
    expected.handedBack = toClient;
    expected.stamped = lengthOk && hasContext;
    expected.result = expected.stamped && !postFails ? V_OK : V_FAIL;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ModuleContext ctx{};
    static PostSink sink;

    const bool hasContext = size < 1 || (data[0] & 1) == 0;
    const bool postFails = size >= 2 && (data[1] & 1) != 0;
    sink.Install(&ctx);
    sink.SetResult(postFails ? -1 : 0);
    std::unique_ptr<KvtApiServer> server = KvtApiServerTest::MakeOpen(hasContext ? &ctx : nullptr);

    uint8_t* buffer = fake::SharedMemory(kSharedMemoryName);
    FUZZ_CHECK(buffer != nullptr);
    FUZZ_CHECK_EQ(fake::SharedMemorySize(kSharedMemoryName), kBufferSize);
    std::memcpy(buffer, data, std::min(size, static_cast<size_t>(kBufferSize)));
    std::vector<uint8_t> want(buffer, buffer + kBufferSize);
    MsgHeader cmd{};
    std::memcpy(&cmd, want.data(), sizeof cmd);
    const Expected expected = Predict(cmd, hasContext, postFails);

    const int32_t result = KvtApiServerTest::HandleCmd(*server);

    FUZZ_CHECK_EQ(result, expected.result);
    FUZZ_CHECK_EQ(sink.Count(), expected.stamped ? 1 : 0);
    FUZZ_CHECK_EQ(fake::ReleaseCount(kFromPluginName), expected.handedBack ? 1 : 0);
    if (expected.stamped) {
        auto* header = reinterpret_cast<MsgHeader*>(want.data());
        header->srcModuleId = MODULE_ORVANE_SERVER;
        header->dstModuleId = cmd.msgType == DS_QUALITY_MODE_REQUEST ? MODULE_DS
                                                                     : MODULE_ORVANE_CLIENT;
        const std::vector<uint8_t> posted = sink.Last();
        FUZZ_CHECK_EQ(posted.size(), cmd.msgLen);
        FUZZ_CHECK(std::equal(posted.begin(), posted.end(), want.begin()));
    }
    // Stamped where it lies, and nothing else changed.
    FUZZ_CHECK(std::equal(want.begin(), want.end(), buffer));

    server.reset();
    CheckBridgeStopped();
    // Forgotten here rather than before the next input, so that each input frees what it took.
    fake::ClearRecords();
    return 0;
}
