// Hostile lengths and types, from the platform and from the RPC side: each gets its documented
// result, nothing is read outside the message or the buffer, and the bridge keeps working.
#include <ostream>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

const int32_t kLengths[] = {-1, INT32_MIN, INT32_MAX, 0, 23, 10239, 10240, 10241};

class BadInputTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        OpenChannel(&ctx);
    }
    void TearDown() override {
        server->UnInit();
        ServerTest::TearDown();
    }
    // The bridge still copies and forwards as it should.
    void ExpectStillWorking() {
        if (Kvt::Buf(*server) == nullptr) OpenChannel(&ctx);
        auto notify = MakeMessage(VMSG_KVT_NOTIFY, 40);
        EXPECT_EQ(server->MessageArrival(Header(notify)), V_OK);
        EXPECT_EQ(std::memcmp(Shm(), notify.data(), 40), 0);
        WriteCommand(0x2D82, 24);
        EXPECT_EQ(Kvt::HandleCmd(*server), V_OK);
    }
    // A message whose header claims len bytes; the allocation holds what a sane sender would
    // have sent (at most the buffer and one byte), so an overread past it is caught.
    static std::vector<uint8_t> Claiming(int32_t type, int32_t len) {
        const int32_t real = len < 24 ? 24 : (len > 10241 ? 10241 : len);
        auto msg = MakeMessage(type, real);
        Header(msg)->msgLen = len;
        return msg;
    }
};

TEST_F(BadInputTest, DataMessageCopiesOnlyLengthsThatFit) {
    for (int32_t len : kLengths) {
        SCOPED_TRACE(len);
        auto msg = Claiming(VMSG_KVT_DATA, len);
        const bool fits = len >= 0 && len <= kBufSize && static_cast<size_t>(len) <= msg.size();
        EXPECT_EQ(server->MessageArrival(Header(msg)), fits ? V_OK : V_FAIL);
        ExpectStillWorking();
    }
}

TEST_F(BadInputTest, StopMessageStopsWhateverItsLength) {
    for (int32_t len : kLengths) {
        SCOPED_TRACE(len);
        auto msg = Claiming(VMSG_KVT_STOP, len);
        EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);
        EXPECT_EQ(Kvt::Buf(*server), nullptr);
        ExpectStillWorking();
    }
}

TEST_F(BadInputTest, CommandLengthsOutsideTheBufferAreNotPosted) {
    for (int32_t len : kLengths) {
        SCOPED_TRACE(len);
        const size_t posts = fake::PostedMessages().size();
        WriteCommand(0x2D82, len);
        const bool valid = len >= 24 && len <= kBufSize;
        EXPECT_EQ(Kvt::HandleCmd(*server), valid ? V_OK : V_FAIL);
        EXPECT_EQ(fake::PostedMessages().size(), posts + (valid ? 1 : 0));
        ExpectStillWorking();
    }
}

TEST_F(BadInputTest, ExtremeTypesFromEitherSideAreRefusedOrIgnored) {
    for (int32_t type : {INT32_MIN, INT32_MAX, -1}) {
        SCOPED_TRACE(type);
        auto msg = MakeMessage(type, 24);
        EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);  // not a server-bound type
        WriteCommand(type, 24);
        EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);
        ExpectStillWorking();
    }
}

// The RPC side may rewrite the command while the worker handles it: the module reads each field
// once, so what it decided on stays decided.
TEST_F(BadInputTest, CommandRewrittenWhileBeingHandled) {
    fake::SetWriteMsgHook([](ModuleContext*, MsgHeader* msg, int32_t) {
        msg->msgLen = INT32_MAX;
        msg->msgType = 0;
    });
    WriteCommand(0x2D82, 24);
    EXPECT_EQ(Kvt::HandleCmd(*server), V_OK);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);
    fake::SetWriteMsgHook(nullptr);
    ExpectStillWorking();
}

}  // namespace
}  // namespace kvt_test
