// Platform messages for the RPC side: how many bytes each of the six types copies, its result
// while the bridge runs and while it is stopped, the ini flag, the display-service response
// passed on, the stop message, short messages, and concurrent copies.
#include <atomic>

#include <ostream>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

class PlatformMessageTest : public ServerTest {
protected:
    // The log is cleared after the channel opens, so tests that compare the entire log see just
    // the lines of their own message.
    void StartChannel() {
        OpenChannel(&ctx);
        fake::ClearLog();
    }
    void TearDown() override {
        // Runs before the base teardown. Some tests have already stopped the bridge by then, which
        // is fine because UnInit can be repeated.
        server->UnInit();
        ServerTest::TearDown();
    }
    // The server's buffer pointer is null once a stop has closed the mapping, so it serves as the
    // sign of a running channel.
    bool Running() { return Kvt::Buf(*server) != nullptr; }
};

struct CopyCase {
    int32_t type;
    int32_t msgLen;
    int32_t copied;  // bytes in the buffer afterwards, while running
    int32_t runningResult;
    int32_t stoppedResult;
};
inline std::ostream& operator<<(std::ostream& os, const CopyCase& c) {
    return os << "type 0x" << std::hex << c.type << std::dec << " msgLen " << c.msgLen;
}
class CopyCountTest : public PlatformMessageTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyCountTest, CopiesItsCountWhileRunning) {
    const CopyCase c = GetParam();
    StartChannel();
    auto msg = MakeMessage(c.type, c.msgLen);

    EXPECT_EQ(server->MessageArrival(Header(msg)), c.runningResult);

    EXPECT_EQ(std::memcmp(Shm(), msg.data(), static_cast<size_t>(c.copied)), 0);
    // An upper bound and not an equality, since a message may itself end in zero bytes. What
    // matters is that nothing follows the copied part.
    EXPECT_LE(UsedBytes(Shm()), c.copied);  // zeros after the copy
    // The peer is signalled for a successful copy, including an empty one: msgLen 0 expects 1
    // release, while 10241 and -1 are refused and expect 0.
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), c.copied > 0 || c.msgLen == 0 ? 1 : 0);
    EXPECT_TRUE(fake::PostedMessages().empty());
}

// The same table without StartChannel. VMSG_UI_OUT_CONFIG_SET still reports V_OK here because its
// handler does not pass on the copy's failure.
TEST_P(CopyCountTest, FailsToCopyWhileStopped) {
    const CopyCase c = GetParam();
    auto msg = MakeMessage(c.type, c.msgLen);
    EXPECT_EQ(server->MessageArrival(Header(msg)), c.stoppedResult);
    EXPECT_TRUE(fake::PostedMessages().empty());
}

// VMSG_UI_OUT_CONFIG_SET and VMSG_KVT_NOTIFY copy a fixed count, so 4000 bytes still give 32 and
// 300 give 40. VMSG_KVT_DATA copies msgLen: 10240 just fits, 10241 is refused and not cut short,
// and negative lengths must not turn into huge unsigned sizes.
INSTANTIATE_TEST_SUITE_P(Types, CopyCountTest,
                         ::testing::Values(CopyCase{VMSG_UI_OUT_CONFIG_SET, 32, 32, V_OK, V_OK},
                                           CopyCase{VMSG_UI_OUT_CONFIG_SET, 4000, 32, V_OK, V_OK},
                                           CopyCase{VMSG_KVT_NOTIFY, 40, 40, V_OK, V_FAIL},
                                           CopyCase{VMSG_KVT_NOTIFY, 300, 40, V_OK, V_FAIL},
                                           CopyCase{VMSG_KVT_CONFIG, 4140, 4140, V_OK, V_FAIL},
                                           CopyCase{VMSG_KVT_DATA, 28, 28, V_OK, V_FAIL},
                                           CopyCase{VMSG_KVT_DATA, 4140, 4140, V_OK, V_FAIL},
                                           CopyCase{VMSG_KVT_DATA, 10240, 10240, V_OK, V_FAIL},
                                           CopyCase{VMSG_KVT_DATA, 10241, 0, V_FAIL, V_FAIL},
                                           CopyCase{VMSG_KVT_DATA, 0, 0, V_OK, V_OK},
                                           CopyCase{VMSG_KVT_DATA, -1, 0, V_FAIL, V_FAIL},
                                           CopyCase{VMSG_KVT_DATA, INT32_MIN, 0, V_FAIL, V_FAIL}));

TEST_F(PlatformMessageTest, UnclaimedTypeCalledDirectlyDoesNothing) {
    StartChannel();
    const int calls = fake::CallCount();
    EXPECT_EQ(server->MessageArrival(nullptr), V_FAIL);
    // A type the server does not handle is no error: it returns V_OK, unlike the null message
    // above, and leaves no platform call or log line behind.
    for (int32_t type : {VMSG_PLATFORM_CONNECT, 0x2D82, 0x308D, -1}) {
        auto msg = MakeMessage(type, 64);
        EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);
    }
    EXPECT_EQ(fake::CallCount(), calls);
    EXPECT_TRUE(fake::LogRecords().empty());
}

// The flag is 1 only for an ini value of exactly 1, read afresh for every message.
struct IniCase {
    // An empty optional stands for a file without the key. The lookup then falls back to the
    // default of -1, which is not 1, so the flag becomes 0.
    std::optional<int32_t> ini;
    // The byte the sender put in the message. In most rows it is the opposite of the expected
    // result, so a flag left alone would be noticed.
    uint8_t before;
    uint8_t after;
};
inline std::ostream& operator<<(std::ostream& os, const IniCase& c) {
    return os << "ini " << (c.ini ? std::to_string(*c.ini) : "none") << " byte " << int(c.before);
}
class ConfigFlagTest : public PlatformMessageTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(ConfigFlagTest, OverwritesTheFlagBeforeTheCopy) {
    StartChannel();
    fake::SetIniValue(GetParam().ini);
    auto msg = MakeMessage(VMSG_KVT_CONFIG, 4140);
    // Byte 31 is the flag that the server logs as kvtConfig->enableYuv444.
    msg[31] = GetParam().before;

    EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);

    // The flag is written into the sender's own message, and the buffer holds the same value, so
    // the write has to come before the copy.
    EXPECT_EQ(msg[31], GetParam().after);
    EXPECT_EQ(Shm()[31], GetParam().after);
    EXPECT_EQ(std::memcmp(Shm(), msg.data(), 4140), 0);
    EXPECT_TRUE(fake::FindLog("kvtConfig->enableYuv444 = " + std::to_string(GetParam().after)));
    auto calls = fake::IniCalls();
    // One lookup for one message, with the exact section, key, default and path checked below.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].section, "KVTX");
    EXPECT_EQ(calls[0].key, "KVTX_YUV444_FLAG");
    EXPECT_EQ(calls[0].defaultValue, -1);
    EXPECT_EQ(calls[0].path, "C:\\Program Files\\Velmor\\KVTServer\\kvtx.ini");
}
// The values 2 and -5 separate "equal to 1" from "not zero": both must clear a flag that was set.
INSTANTIATE_TEST_SUITE_P(Values, ConfigFlagTest,
                         ::testing::Values(IniCase{1, 0, 1}, IniCase{1, 1, 1}, IniCase{0, 1, 0},
                                           IniCase{2, 1, 0}, IniCase{-5, 1, 0},
                                           IniCase{std::nullopt, 1, 0}));

TEST_F(PlatformMessageTest, ConfigFlagFollowsTheFileBetweenMessagesAndEvenWhileStopped) {
    auto msg = MakeMessage(VMSG_KVT_CONFIG, 4140);
    fake::SetIniValue(1);
    EXPECT_EQ(server->MessageArrival(Header(msg)), V_FAIL);  // stopped: flag written, copy fails
    EXPECT_EQ(msg[31], 1);
    StartChannel();
    fake::SetIniValue(0);
    // The message still carries the 1 from the first delivery, so the 0 in the buffer can come
    // only from the new ini value.
    EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);
    EXPECT_EQ(Shm()[31], 0);
    // One lookup per message, the one that failed while stopped included, so the value is not
    // cached.
    EXPECT_EQ(fake::IniCalls().size(), 2u);
}

class DsResponseTest : public PlatformMessageTest, public ::testing::WithParamInterface<int32_t> {
protected:
    std::vector<uint8_t> Response(int32_t result) {
        auto msg = MakeMessage(DS_QUALITY_MODE_RESPONSE, 28);
        reinterpret_cast<DsQualityModeResponse*>(msg.data())->result = result;
        return msg;
    }
};

TEST_P(DsResponseTest, IsCopiedAsItArrivedThenPassedOn) {
    StartChannel();
    auto msg = Response(GetParam());
    // Kept because MessageArrival rewrites the module ids in the message itself. The buffer must
    // match the state before that.
    const auto original = msg;

    EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);

    EXPECT_EQ(std::memcmp(Shm(), original.data(), 28), 0);  // the header as it arrived
    EXPECT_LE(UsedBytes(Shm()), 28);                        // zeros after the copy
    auto posts = fake::PostedMessages();
    ASSERT_EQ(posts.size(), 1u);
    // The platform gets the sender's own message, not a duplicate, and its header carries the new
    // ids by the time it is posted.
    EXPECT_EQ(posts[0].msg, Header(msg));
    EXPECT_EQ(posts[0].header.srcModuleId, MODULE_ORVANE_SERVER);
    EXPECT_EQ(posts[0].header.dstModuleId, MODULE_ORVANE_CLIENT);
    EXPECT_EQ(fake::LogTexts(), std::vector<std::string>{"Recv DS_QUALITY_MODE_RESPONSE"});

    // A nonzero result from the platform turns into V_FAIL, although the copy before it succeeded.
    fake::SetWriteMsgResult(1);
    auto again = Response(GetParam());
    EXPECT_EQ(server->MessageArrival(Header(again)), V_FAIL);
    EXPECT_TRUE(fake::FindLog("VWriteMsg error"));
}
// Apart from the failure status tested below, the result value does not matter: zero, positive and
// negative values are passed on alike.
INSTANTIATE_TEST_SUITE_P(Results, DsResponseTest, ::testing::Values(0, 3, 5, -4));

TEST_F(DsResponseTest, FailureStatusStopsAfterTheCopy) {
    StartChannel();
    auto msg = Response(DS_QUALITY_MODE_RESULT_FAILED);
    const auto original = msg;
    EXPECT_EQ(server->MessageArrival(Header(msg)), V_FAIL);
    // The peer still receives the failed response. The status is examined after the copy, and it
    // blocks just the marking and the post.
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);
    EXPECT_EQ(std::memcmp(Shm(), original.data(), 28), 0);
    EXPECT_EQ(msg, original);  // not marked
    EXPECT_TRUE(fake::PostedMessages().empty());
    auto line = fake::FindLog("Set display config failed! ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, LOG_LEVEL_ERROR);
    EXPECT_EQ(line->func, "KvtApiServer::OnDisplayConfigResult");
}

TEST_F(DsResponseTest, WhileStoppedNothingIsTestedOrPosted) {
    auto msg = Response(DS_QUALITY_MODE_RESULT_FAILED);
    // The copy fails first and ends the handling, so the missing "Set display config failed! "
    // line shows that the status was never reached.
    EXPECT_EQ(server->MessageArrival(Header(msg)), V_FAIL);
    EXPECT_TRUE(fake::FindLog("Recv DS_QUALITY_MODE_RESPONSE"));
    EXPECT_FALSE(fake::FindLog("Set display config failed! "));
    EXPECT_TRUE(fake::PostedMessages().empty());
}

TEST_F(PlatformMessageTest, StopMessageCopiesMarksAndStops) {
    StartChannel();
    auto msg = MakeMessage(VMSG_KVT_STOP, 48);
    EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);
    // Read through the fake because the server's own pointer is null after the stop. The id is
    // still the sender's 0x1111, so the copy was made before the message was marked.
    EXPECT_EQ(reinterpret_cast<MsgHeader*>(fake::SharedMemory(kShm))->srcModuleId, 0x1111);
    EXPECT_EQ(Header(msg)->srcModuleId, MODULE_ORVANE_SERVER);
    EXPECT_EQ(Header(msg)->dstModuleId, MODULE_ORVANE_CLIENT);
    EXPECT_TRUE(fake::PostedMessages().empty());
    EXPECT_FALSE(Running());
    EXPECT_EQ(Kvt::Ctx(*server), nullptr);

    // Once stopped: nothing copied, nothing marked, still 0.
    auto second = MakeMessage(VMSG_KVT_STOP, 48);
    // Stopping twice is not an error, but the failed copy keeps the second message from being
    // marked, so its source id stays 0x1111.
    EXPECT_EQ(server->MessageArrival(Header(second)), V_OK);
    EXPECT_EQ(Header(second)->srcModuleId, 0x1111);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 1);
}

TEST_F(PlatformMessageTest, OversizedStopMessageStillStops) {
    StartChannel();
    auto msg = MakeMessage(VMSG_KVT_STOP, 10241);
    // One byte over the buffer size makes the copy fail, yet the stop goes ahead and its V_OK
    // hides the copy's result.
    EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);
    EXPECT_TRUE(fake::FindLog("SendMsg fail, buf_len :10241 is large than m_size :10240"));
    EXPECT_FALSE(Running());
}

// A message shorter than the bytes its type copies is refused before any byte past its header is
// read or written; the exact-size allocation lets the address sanitizer see an overread.
struct ShortCase {
    int32_t type;
    int32_t msgLen;
    // Short messages are refused for each type listed, but VMSG_UI_OUT_CONFIG_SET reports V_OK
    // even then.
    int32_t result;
};
inline std::ostream& operator<<(std::ostream& os, const ShortCase& c) {
    return os << "type 0x" << std::hex << c.type << std::dec << " msgLen " << c.msgLen;
}
class ShortMessageTest : public PlatformMessageTest,
                         public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortMessageTest, IsRefusedUntouched) {
    StartChannel();
    const ShortCase c = GetParam();
    // With 1 in the file, a flag written in spite of the refusal would show up as a changed
    // message.
    fake::SetIniValue(1);
    auto msg = MakeMessage(c.type, c.msgLen);
    const auto original = msg;

    EXPECT_EQ(server->MessageArrival(Header(msg)), c.result);

    EXPECT_EQ(msg, original);
    EXPECT_EQ(UsedBytes(Shm()), 0);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 0);
    EXPECT_TRUE(fake::PostedMessages().empty());
    // The length is checked before the ini lookup, so a short config message does not even cause a
    // read.
    EXPECT_TRUE(fake::IniCalls().empty());
    char line[80];
    std::snprintf(line, sizeof line, "Message too short: type 0x%x, msgLen %d",
                  static_cast<unsigned>(c.type), c.msgLen);
    auto record = fake::FindLog(line);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, LOG_LEVEL_ERROR);
}
// Most rows are one byte below the type's count: 27 of 28, 31 of 32, 39 of 40, 4139 of 4140. The
// 24-byte rows are a bare header, where touching the payload would leave the allocation.
INSTANTIATE_TEST_SUITE_P(Counts, ShortMessageTest,
                         ::testing::Values(ShortCase{DS_QUALITY_MODE_RESPONSE, 27, V_FAIL},
                                           ShortCase{DS_QUALITY_MODE_RESPONSE, 24, V_FAIL},
                                           ShortCase{VMSG_UI_OUT_CONFIG_SET, 31, V_OK},
                                           ShortCase{VMSG_KVT_NOTIFY, 39, V_FAIL},
                                           ShortCase{VMSG_KVT_CONFIG, 4139, V_FAIL},
                                           ShortCase{VMSG_KVT_CONFIG, 24, V_FAIL}));

// Eight host threads copy at once; whenever the copy lock is free the buffer holds exactly one
// whole message and zeros after it.
TEST_F(PlatformMessageTest, ConcurrentCopiesStayWholeAndAlone) {
    StartChannel();
    constexpr int kThreads = 8;
    constexpr int kCopies = 300;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread checker([&] {
        while (!done) {
            // Holding the server's copy lock means the checker sees the buffer between copies.
            // Without it, a half-written message would be normal and count as torn.
            std::lock_guard<std::mutex> lock(Kvt::Mutex(*server));
            const uint8_t* buf = Shm();
            // Sender t fills its payload with the value t, so one byte names the message. If it
            // reads 3, bytes 24 to 2999 must be 3 and the rest 0; a 0 means nothing has been
            // copied yet.
            const uint8_t fill = buf[100];
            const int32_t len = fill == 0 ? 0 : 1000 * fill;
            for (int32_t i = 24; i < kBufSize; ++i) {
                if (buf[i] != (i < len ? fill : 0)) {
                    ++torn;
                    // Counts a bad buffer once per pass, however many of its bytes are wrong.
                    break;
                }
            }
        }
    });
    std::vector<std::thread> senders;
    for (int t = 1; t <= kThreads; ++t) {
        senders.emplace_back([&, t] {
            // Different lengths make a shorter message follow a longer one, which exposes old
            // bytes left behind it. The longest is 8000, below the buffer size of 10240.
            auto msg = MakeMessage(VMSG_KVT_DATA, 1000 * t);
            std::memset(msg.data() + 24, t, msg.size() - 24);
            for (int i = 0; i < kCopies; ++i) EXPECT_EQ(server->MessageArrival(Header(msg)), V_OK);
        });
    }
    // The senders finish before done is set, so the checker keeps looking for as long as copies
    // are being made.
    for (auto& s : senders) s.join();
    done = true;
    checker.join();
    EXPECT_EQ(torn, 0);
    // Each copy signals exactly once, so 8 threads with 300 copies give 2400 releases, with none
    // lost or merged.
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), kThreads * kCopies);
}

}  // namespace
}  // namespace kvt_test
