// Commands from the RPC side: the routing table, the stamp written where the command lies, the
// hand-back release, and every failure of the post and the release.
#include <ostream>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

// Opens the channel with a context but starts no worker, so each test calls HandleCmd itself on
// its own thread and can check buffer, log and semaphores right after it returns.
class CommandTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        OpenChannel(&ctx);
        // Several tests compare the complete list of log lines, so anything logged during setup
        // must go first.
        fake::ClearLog();
    }
    void TearDown() override {
        // Closing comes before the base TearDown, which destroys the server and then expects no
        // open mapping or semaphore.
        Kvt::CloseShareMemory(*server);
        Kvt::CloseSemaphore(*server);
        ServerTest::TearDown();
    }
    // Points into the live shared buffer and not at a copy, so it shows stamps written in place.
    // The buffer must be open.
    const MsgHeader* InBuffer() { return reinterpret_cast<const MsgHeader*>(Shm()); }
};

// Client commands are posted and then handed back by a release of the from-plugin semaphore. Ds
// commands are posted without that release, and Refused ones get neither.
enum class Dest { Client, Ds, Refused };
struct RouteCase {
    int32_t type;
    Dest dest;
};
inline std::ostream& operator<<(std::ostream& os, const RouteCase& c) {
    return os << "type 0x" << std::hex << c.type;
}
class RoutingTest : public CommandTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTest, PostsToItsModuleAndHandsBackOnlyClientCommands) {
    const RouteCase c = GetParam();
    WriteCommand(c.type, 64);

    const int32_t result = Kvt::HandleCmd(*server);

    char typeLine[64];
    // The cast matches how the type is logged in hex: -1 appears as 0xffffffff here, while the
    // unknown-type line prints the same value as -1.
    std::snprintf(typeLine, sizeof typeLine, "KvtApiServer::HandleCmd() type: 0x%x",
                  static_cast<unsigned>(c.type));
    EXPECT_TRUE(fake::FindLog(typeLine));
    auto posts = fake::PostedMessages();
    if (c.dest == Dest::Refused) {
        EXPECT_EQ(result, V_FAIL);
        EXPECT_TRUE(posts.empty());
        EXPECT_TRUE(fake::FindLog("Unknow message type: " + std::to_string(c.type)));
        // 0x1111 is the source id that MakeMessage puts in, so finding it again proves that no
        // stamp was written.
        EXPECT_EQ(InBuffer()->srcModuleId, 0x1111);  // untouched
        EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 0);
        return;
    }
    EXPECT_EQ(result, V_OK);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].ctx, &ctx);
    EXPECT_NE(posts[0].msg, InBuffer());  // a copy taken out of the buffer is posted
    EXPECT_EQ(posts[0].flags, 0);
    EXPECT_EQ(posts[0].header.srcModuleId, MODULE_ORVANE_SERVER);
    EXPECT_EQ(posts[0].header.msgLen, 64);
    const int32_t dst = c.dest == Dest::Ds ? MODULE_DS : MODULE_ORVANE_CLIENT;
    EXPECT_EQ(posts[0].header.dstModuleId, dst);
    EXPECT_EQ(InBuffer()->dstModuleId, dst);  // the stamp stays in the buffer
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), c.dest == Dest::Client ? 1 : 0);
    // Compared in both directions: the line must appear for Ds and must be absent for Client.
    EXPECT_EQ(fake::FindLog("Recv DS_QUALITY_MODE_REQUEST").has_value(), c.dest == Dest::Ds);
}

// Rows sit on both sides of the edges of the accepted types: 0x3007 and 0x3009 pass while 0x3006
// and 0x300A are refused, and 0x2D8A passes while 0x2D8B does not. The negative and extreme values
// check that a type far outside the table is refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, RoutingTest,
    ::testing::Values(RouteCase{0x1205, Dest::Ds}, RouteCase{0x2D82, Dest::Client},
                      RouteCase{0x2D86, Dest::Client}, RouteCase{0x2D8A, Dest::Client},
                      RouteCase{0x2D8B, Dest::Refused}, RouteCase{0x2D8E, Dest::Refused},
                      RouteCase{0x2D8F, Dest::Client}, RouteCase{0x3006, Dest::Refused},
                      RouteCase{0x3007, Dest::Client}, RouteCase{0x3009, Dest::Client},
                      RouteCase{0x300A, Dest::Refused}, RouteCase{0x3083, Dest::Refused},
                      RouteCase{0x3084, Dest::Client}, RouteCase{0x3085, Dest::Refused},
                      RouteCase{0x1206, Dest::Refused}, RouteCase{0x300B, Dest::Refused},
                      RouteCase{0x308A, Dest::Refused}, RouteCase{0x308B, Dest::Refused},
                      RouteCase{0x308C, Dest::Refused}, RouteCase{0x81, Dest::Refused},
                      RouteCase{-1, Dest::Refused}, RouteCase{INT32_MIN, Dest::Refused},
                      RouteCase{INT32_MAX, Dest::Refused}));

TEST_F(CommandTest, UnknownTypeIsLoggedInHexAndDecimal) {
    WriteCommand(0x2D8B, 24);
    EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);
    // Both lines show the same number: 0x2D8B is 11659 in decimal.
    EXPECT_EQ(fake::LogTexts(), (std::vector<std::string>{"KvtApiServer::HandleCmd() type: 0x2d8b",
                                                          "Unknow message type: 11659"}));
}

TEST_F(CommandTest, TypeZeroAndAClosedBufferAreSilent) {
    // The open cleared the buffer, so the type reads as 0, which HandleCmd takes as no command.
    EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);  // all zeros after the open
    Kvt::CloseShareMemory(*server);
    fake::ClearLog();
    // Once closed there is no header to read, so HandleCmd has to fail before it looks at the
    // type. Not even the type line is logged.
    EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);
    EXPECT_TRUE(fake::LogRecords().empty());
    EXPECT_TRUE(fake::PostedMessages().empty());
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 0);
}

TEST_F(CommandTest, ClientCommandWithoutContextIsHandedBackUnstamped) {
    Kvt::SetCtx(*server, nullptr);
    WriteCommand(0x3008, 24);
    // The missing context is noticed before the stamp, so both ids keep their old values, but the
    // release that hands the buffer back happens all the same.
    EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);
    EXPECT_EQ(InBuffer()->srcModuleId, 0x1111);
    EXPECT_EQ(InBuffer()->dstModuleId, 0x2222);
    EXPECT_TRUE(fake::FindLog("Transfer message to client failed!"));
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);
    EXPECT_TRUE(fake::PostedMessages().empty());
}

class FailedPostTest : public CommandTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FailedPostTest, AnyNonZeroPostResultFailsButTheStampAndHandBackStay) {
    fake::SetWriteMsgResult(GetParam());
    WriteCommand(0x2D82, 24);
    EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);
    EXPECT_EQ(fake::LogTexts(),
              (std::vector<std::string>{"KvtApiServer::HandleCmd() type: 0x2d82", "VWriteMsg error",
                                        "Transfer message to client failed!"}));
    // The stamp is written before the post, so a failed post does not undo it.
    EXPECT_EQ(InBuffer()->srcModuleId, MODULE_ORVANE_SERVER);
    EXPECT_EQ(InBuffer()->dstModuleId, MODULE_ORVANE_CLIENT);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);

    // A display-service request that fails to post is not handed back and logs no post error.
    fake::ClearLog();
    WriteCommand(DS_QUALITY_MODE_REQUEST, 24);
    EXPECT_EQ(Kvt::HandleCmd(*server), V_FAIL);
    EXPECT_EQ(fake::CountLog("VWriteMsg error"), 0);
    // Still 1 from the first command: ClearLog empties the log but leaves the release count alone.
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);
}
// Both signs are covered because success is exactly 0; a check for negative results alone would
// let 1 through.
INSTANTIATE_TEST_SUITE_P(Results, FailedPostTest, ::testing::Values(1, -1, V_FAIL));

TEST_F(CommandTest, FailedHandBackIsLoggedAndDoesNotChangeTheResult) {
    fake::FailOp(fake::Op::SemRelease, kFromPlugin);
    WriteCommand(0x2D82, 24);
    // The message has been posted by the time the release fails, so the result reports the post
    // and the release failure shows only in the log.
    EXPECT_EQ(Kvt::HandleCmd(*server), V_OK);
    auto line = fake::FindLog("m_fromPluginSemaphore Release failed.");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, LOG_LEVEL_ERROR);
}

// A posted command must lie whole in the buffer: the platform reads msgLen bytes of it.
struct LengthCase {
    int32_t type;
    // Goes into msgLen unchanged, while WriteCommand limits the bytes it really writes to between
    // 24 and 10240. That lets a header claim INT32_MAX without the test writing past the buffer.
    int32_t len;
    bool posted;
    int releases;
};
inline std::ostream& operator<<(std::ostream& os, const LengthCase& c) {
    return os << "type 0x" << std::hex << c.type << std::dec << " msgLen " << c.len;
}
class CommandLengthTest : public CommandTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(CommandLengthTest, OutOfRangeLengthIsNotPosted) {
    const LengthCase c = GetParam();
    WriteCommand(c.type, c.len);
    EXPECT_EQ(Kvt::HandleCmd(*server), c.posted ? V_OK : V_FAIL);
    EXPECT_EQ(fake::PostedMessages().size(), c.posted ? 1u : 0u);
    EXPECT_EQ(fake::FindLog("Invalid command length: " + std::to_string(c.len)).has_value(),
              !c.posted);
    // A client command with a bad length is still handed back, so it counts 1 although nothing was
    // posted; a Ds command counts 0 either way.
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), c.releases);
}
// The accepted range runs from 24, a bare header, to 10240, the whole buffer. 23 and 10241 are the
// nearest values outside it.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CommandLengthTest,
    ::testing::Values(LengthCase{0x2D82, 24, true, 1}, LengthCase{0x2D82, 10240, true, 1},
                      LengthCase{0x2D82, 23, false, 1}, LengthCase{0x2D82, 0, false, 1},
                      LengthCase{0x2D82, -1, false, 1}, LengthCase{0x2D82, INT32_MIN, false, 1},
                      LengthCase{0x2D82, 10241, false, 1}, LengthCase{0x2D82, INT32_MAX, false, 1},
                      LengthCase{0x1205, 10239, true, 0}, LengthCase{0x1205, 23, false, 0},
                      LengthCase{0x1205, 10241, false, 0}));

TEST_F(CommandTest, SendersWithoutContextTouchNothing) {
    Kvt::SetCtx(*server, nullptr);
    auto msg = MakeMessage(DS_QUALITY_MODE_RESPONSE, 28);
    // Both values of skip must fail, which shows that the context is checked even when nothing
    // would be posted.
    for (bool skip : {false, true}) {
        EXPECT_EQ(Kvt::SendMsg2OrvaneClient(*server, Header(msg), skip), V_FAIL);
    }
    EXPECT_EQ(Kvt::SendMsg2DsModule(*server, Header(msg)), V_FAIL);
    EXPECT_EQ(Header(msg)->srcModuleId, 0x1111);
    EXPECT_EQ(Header(msg)->dstModuleId, 0x2222);
    EXPECT_TRUE(fake::PostedMessages().empty());
}

TEST_F(CommandTest, SkipPostStampsWithoutPosting) {
    auto msg = MakeMessage(VMSG_KVT_STOP, 24);
    // The stamp goes into the caller's own message, here a local vector, and V_OK then means only
    // that it was stamped.
    EXPECT_EQ(Kvt::SendMsg2OrvaneClient(*server, Header(msg), true), V_OK);
    EXPECT_EQ(Header(msg)->srcModuleId, MODULE_ORVANE_SERVER);
    EXPECT_EQ(Header(msg)->dstModuleId, MODULE_ORVANE_CLIENT);
    EXPECT_TRUE(fake::PostedMessages().empty());
}

}  // namespace
}  // namespace kvt_test
