// The shared-memory channel: opening and clearing the buffer, the semaphores' life, and what a
// copy leaves in the buffer and signals, for every length that matters.
#include <future>

#include <ostream>

#include "KvtApiServerTest.h"

namespace kvt_test {
namespace {

using ChannelTest = ServerTest;

// Filling the buffer with 0xAB before the server opens it means zeros can only come from the open
// itself. UsedBytes scans back from the end, so 0 stands for all 10240 bytes being zero, not just
// the first few.
TEST_F(ChannelTest, OpenClearsTheWholeBufferEvenWhenTheRpcSideWroteFirst) {
    uint8_t* pre = fake::CreateSharedMemory(kShm, kBufSize);
    std::memset(pre, 0xAB, kBufSize);

    ASSERT_TRUE(Kvt::OpenShareMemory(*server));

    EXPECT_EQ(Kvt::Size(*server), 10240u);
    // The server keeps the address of the mapping itself, so whatever it writes through m_buf is
    // at once visible through Shm().
    EXPECT_EQ(Kvt::Buf(*server), Shm());
    EXPECT_EQ(UsedBytes(Shm()), 0);
    Kvt::CloseShareMemory(*server);
}

TEST_F(ChannelTest, OpenFailuresLeaveTheirDocumentedState) {
    // An armed failure hits one call. The second open below therefore gets past ShmOpen and fails
    // at the later ShmData step.
    fake::FailOp(fake::Op::ShmOpen, kShm);
    EXPECT_FALSE(Kvt::OpenShareMemory(*server));
    EXPECT_TRUE(fake::FindLog("m_ShareMemory Create fail"));
    EXPECT_EQ(fake::OpenMappings(), 0);

    fake::FailOp(fake::Op::ShmData, kShm);
    EXPECT_FALSE(Kvt::OpenShareMemory(*server));
    auto line = fake::FindLog("m_share_memory Get memory buf failed");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, LOG_LEVEL_ERROR);
    EXPECT_EQ(line->func, "KvtApiServer::OpenShareMemory");
    // Half open: the object is mapped, the server has no address; a copy fails as when closed.
    EXPECT_EQ(fake::OpenMappings(), 1);
    EXPECT_EQ(Kvt::Buf(*server), nullptr);
    EXPECT_EQ(Kvt::Size(*server), 0u);
    auto msg = MakeMessage(VMSG_KVT_NOTIFY, 40);
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), 40), V_FAIL);

    // An open that failed at this stage still needs a close: this is what takes the mapping count
    // from 1 back to 0.
    EXPECT_TRUE(Kvt::CloseShareMemory(*server));
    EXPECT_EQ(fake::OpenMappings(), 0);
}

TEST_F(ChannelTest, CloseForgetsTheBufferWhateverTheLibraryAnswers) {
    // Never opened: the library's close is still called.
    EXPECT_TRUE(Kvt::CloseShareMemory(*server));

    ASSERT_TRUE(Kvt::OpenShareMemory(*server));
    fake::FailOp(fake::Op::ShmClose, kShm);
    // The library's failure is passed on as the result, yet address and size are dropped all the
    // same, so a later copy sees a size of 0 instead of a stale pointer.
    EXPECT_FALSE(Kvt::CloseShareMemory(*server));
    EXPECT_TRUE(fake::FindLog("m_ShareMemory Close failed"));
    EXPECT_EQ(Kvt::Buf(*server), nullptr);
    EXPECT_EQ(Kvt::Size(*server), 0u);
    EXPECT_TRUE(Kvt::CloseShareMemory(*server));
}

TEST_F(ChannelTest, SemaphoreObjectsAreReplacedByEachCreateAndKeptByClose) {
    EXPECT_EQ(Kvt::CloseSemaphore(*server), V_OK);  // nothing made yet: nothing to close
    EXPECT_EQ(fake::CallCount(), 0);

    ASSERT_EQ(Kvt::CreateSemaphore(*server), V_OK);
    VSystemSemaphore* first = Kvt::FromPlugin(*server);
    ASSERT_NE(first, nullptr);
    // Create only makes the objects. Opening them is a separate step, and it has to come second.
    EXPECT_FALSE(first->Opened());
    ASSERT_EQ(Kvt::OpenSemaphore(*server), V_OK);
    EXPECT_EQ(fake::OpenSemaphores(), 2);

    EXPECT_EQ(Kvt::CloseSemaphore(*server), V_OK);
    EXPECT_EQ(fake::OpenSemaphores(), 0);
    // The same pointer after the close shows that the object outlives it. CopiesWhileClosed
    // depends on this when it releases a closed semaphore.
    EXPECT_EQ(Kvt::FromPlugin(*server), first);

    ASSERT_EQ(Kvt::CreateSemaphore(*server), V_OK);
    // Two live objects and not four: the second create destroyed the pair made by the first.
    EXPECT_EQ(fake::LiveSemaphoreObjects(), 2);
    EXPECT_FALSE(Kvt::FromPlugin(*server)->Opened());
    EXPECT_FALSE(Kvt::ToPlugin(*server)->Opened());
}

TEST_F(ChannelTest, CreateReportsItsOwnCodeAndStopsAtTheFirstFailure) {
    fake::FailOp(fake::Op::SemaphoreCreate, "");
    EXPECT_EQ(Kvt::CreateSemaphore(*server), V_SEMAPHORE_CREATE_FAIL);
    EXPECT_EQ(Kvt::FromPlugin(*server), nullptr);
    EXPECT_EQ(Kvt::ToPlugin(*server), nullptr);

    // The third argument picks the second creation as the one to fail. The from-plugin object is
    // made first and stays, and the to-plugin pointer is left null, so a failed create can leave
    // half a pair.
    fake::FailOp(fake::Op::SemaphoreCreate, "", 2);
    EXPECT_EQ(Kvt::CreateSemaphore(*server), V_SEMAPHORE_CREATE_FAIL);
    EXPECT_NE(Kvt::FromPlugin(*server), nullptr);
    EXPECT_EQ(Kvt::ToPlugin(*server), nullptr);
    // The return code is the only report of a failed create; a caller that wants a log line must
    // write it.
    EXPECT_TRUE(fake::LogRecords().empty());
}

TEST_F(ChannelTest, OpenSemaphoreFailuresNameTheSemaphore) {
    ASSERT_EQ(Kvt::CreateSemaphore(*server), V_OK);
    fake::FailOp(fake::Op::SemOpen, kFromPlugin);
    EXPECT_EQ(Kvt::OpenSemaphore(*server), V_FAIL);
    EXPECT_TRUE(fake::FindLog("upSendSemaphore Open name:FROM_PLUGIN_TO_RPC failed"));
    EXPECT_EQ(fake::OpenSemaphores(), 0);  // the second was not attempted

    fake::ClearLog();
    // Now the first open succeeds and the second fails. Nothing is rolled back: the from-plugin
    // semaphore stays open.
    fake::FailOp(fake::Op::SemOpen, kToPlugin);
    EXPECT_EQ(Kvt::OpenSemaphore(*server), V_FAIL);
    // Comparing the whole list proves that exactly one line was logged. The space at the end of
    // the text is part of the match.
    EXPECT_EQ(fake::LogTexts(),
              std::vector<std::string>{"upReceiveSemaphore Open name:FROM_RPC_TO_PLUGIN failed "});
    EXPECT_TRUE(Kvt::FromPlugin(*server)->Opened());
    // The first semaphore is still open here, and TearDown expects none open.
    Kvt::CloseSemaphore(*server);
}

// What a copy of len bytes from a 10241-byte message leaves, with the buffer open.
struct CopyCase {
    // Passed to SendMsg as it is, while the message behind it always has 10241 bytes. INT32_MAX
    // must therefore be refused before any byte is read.
    int32_t len;
    int32_t result;
    int releases;
    int32_t usedBytes;  // the copied bytes; 0 when the buffer stays all zero
};
// GoogleTest prints a parameter through this operator, so a failing case shows its length.
inline std::ostream& operator<<(std::ostream& os, const CopyCase& c) {
    return os << "len " << c.len;
}
class SendMsgLengthTest : public ServerTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(SendMsgLengthTest, ClearsFirstThenCopiesOnlyWhatFits) {
    OpenChannel();
    std::memset(Shm(), 0x5A, kBufSize);  // whatever was there before
    auto msg = MakeMessage(VMSG_KVT_DATA, 10241);
    msg[10239] = 0xEE;  // the last byte that fits is not zero
    const CopyCase c = GetParam();

    // The old 0x5A bytes must be gone even when the copy is refused: for 10241 the call fails and
    // usedBytes is still 0, so the clear comes before the size check.
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), c.len), c.result);

    // UsedBytes finds the last non-zero byte, so it equals len only if the last copied byte is not
    // zero. For len 28 that is byte 27, which holds 27 * 7 + 1 = 190.
    EXPECT_EQ(UsedBytes(Shm()), c.usedBytes);
    // With usedBytes 0 this compares nothing and passes, so for the empty and refused copies the
    // line above is the real check.
    EXPECT_EQ(std::memcmp(Shm(), msg.data(), static_cast<size_t>(c.usedBytes)), 0);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), c.releases);
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
}

// 10240 fills the buffer exactly and 10241 is the first length refused. Length 0 copies nothing
// but still signals once.
INSTANTIATE_TEST_SUITE_P(Lengths, SendMsgLengthTest,
                         ::testing::Values(CopyCase{0, V_OK, 1, 0}, CopyCase{28, V_OK, 1, 28},
                                           CopyCase{4140, V_OK, 1, 4140},
                                           CopyCase{10240, V_OK, 1, 10240},
                                           CopyCase{10241, V_FAIL, 0, 0},
                                           CopyCase{INT32_MAX, V_FAIL, 0, 0}));

TEST_F(ChannelTest, OversizedCopyLogsBothNumbers) {
    OpenChannel();
    auto msg = MakeMessage(VMSG_KVT_DATA, 10241);
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), 10241), V_FAIL);
    auto line = fake::FindLog("SendMsg fail, buf_len :10241 is large than m_size :10240");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, LOG_LEVEL_ERROR);
    EXPECT_EQ(line->func, "KvtApiServer::SendMsg");
    EXPECT_EQ(line->tag, " [VOrvaneServer] ");
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
}

TEST_F(ChannelTest, NullOrNegativeCopyTouchesNothing) {
    OpenChannel();
    std::memset(Shm(), 0x5A, kBufSize);
    auto msg = MakeMessage(VMSG_KVT_DATA, 40);
    // A null pointer is refused even with length 0, although length 0 with a valid pointer
    // succeeds.
    for (auto [buf, len] : {std::pair<const void*, int32_t>{msg.data(), -1},
                            {msg.data(), INT32_MIN},
                            {nullptr, 40},
                            {nullptr, 0}}) {
        EXPECT_EQ(Kvt::SendMsg(*server, buf, len), V_FAIL);
    }
    EXPECT_EQ(fake::CountLog("SendMsg fail, node_buf is nullptr or buf_len < 0"), 4);
    // Unlike an oversized copy, these are refused before the clear, so the old bytes survive at
    // both ends.
    EXPECT_EQ(Shm()[0], 0x5A);
    EXPECT_EQ(Shm()[kBufSize - 1], 0x5A);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 0);
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
}

TEST_F(ChannelTest, ASecondCopyLeavesOnlyItsOwnBytes) {
    OpenChannel();
    auto big = MakeMessage(VMSG_KVT_CONFIG, 4140);
    auto small = MakeMessage(DS_QUALITY_MODE_RESPONSE, 28);
    ASSERT_EQ(Kvt::SendMsg(*server, big.data(), 4140), V_OK);
    ASSERT_EQ(Kvt::SendMsg(*server, small.data(), 28), V_OK);
    // Without the clear before each copy, bytes 28 to 4139 of the first message would still be
    // there and the count would be 4140.
    EXPECT_EQ(UsedBytes(Shm()), 28);
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 2);
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
}

TEST_F(ChannelTest, CopiesWhileClosed) {
    auto msg = MakeMessage(VMSG_KVT_NOTIFY, 40);
    // Before any start: nothing to release, and a zero-length copy still succeeds.
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), 0), V_OK);
    // A closed buffer has size 0, so 40 > 0 takes the oversize path, while the zero length above
    // passes because 0 > 0 is false.
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), 40), V_FAIL);
    EXPECT_TRUE(fake::FindLog("SendMsg fail, buf_len :40 is large than m_size :0"));

    // After a stop the objects are held but closed: a zero-length copy releases the closed one
    // and ignores that it fails.
    OpenChannel();
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
    // Taken after both closes, so the difference of one below can only be the release made by the
    // copy.
    const int callsBefore = fake::CallCount();
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), 0), V_OK);
    auto calls = fake::Calls();
    ASSERT_EQ(fake::CallCount(), callsBefore + 1);
    EXPECT_EQ(calls.back().op, fake::Op::SemRelease);
    // The call list records the attempt, whereas ReleaseCount counts only releases that worked.
    EXPECT_EQ(fake::ReleaseCount(kFromPlugin), 0);
}

// Another thread finds the copy's lock taken while the copy's failure line is being written.
TEST_F(ChannelTest, CopyHoldsTheLockAcrossItsLogLine) {
    OpenChannel();
    struct Probe {
        std::mutex* mutex;
        bool heldDuringLog = false;
    } probe{&Kvt::Mutex(*server)};
    VLoggerSetSink(
        [](void* user, const char*, int32_t, const char*, const char*, int32_t, const char*) {
            auto* p = static_cast<Probe*>(user);
            // The probe needs its own thread because try_lock on a std::mutex the calling thread
            // already owns is undefined. Waiting with get() inside the sink takes the answer while
            // the line is still being written, and try_lock does not block, so the two threads
            // cannot deadlock.
            p->heldDuringLog = std::async(std::launch::async, [m = p->mutex] {
                                   if (!m->try_lock()) return true;
                                   m->unlock();
                                   return false;
                               }).get();
        },
        &probe);
    auto msg = MakeMessage(VMSG_KVT_DATA, 10241);
    EXPECT_EQ(Kvt::SendMsg(*server, msg.data(), 10241), V_FAIL);
    // The sink holds the address of a local, so it is taken out before probe goes out of scope and
    // before the closes below can log through it.
    VLoggerSetSink(nullptr, nullptr);
    EXPECT_TRUE(probe.heldDuringLog);
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
}

TEST_F(ChannelTest, WaitReportsTheAcquire) {
    // V_OK here does not mean that a signal arrived; a caller cannot tell the two cases apart by
    // the result.
    EXPECT_EQ(Kvt::Wait(*server), V_OK);  // no object: returns at once
    EXPECT_TRUE(fake::FindLog("m_upSendSemaphore = nullptr"));

    OpenChannel();
    // Released beforehand so that the acquire finds a count of 1; no other thread in this test
    // could wake a blocked Wait. The acquire uses that count up, which leaves 0.
    fake::Release(kToPlugin);
    EXPECT_EQ(Kvt::Wait(*server), V_OK);
    EXPECT_EQ(fake::SemaphoreCount(kToPlugin), 0);
    // With the count at 0 a normal acquire would find nothing to take, so the armed failure is
    // what lets the next Wait return.
    fake::FailOp(fake::Op::SemAcquire, kToPlugin);
    EXPECT_EQ(Kvt::Wait(*server), V_FAIL);
    Kvt::CloseShareMemory(*server);
    Kvt::CloseSemaphore(*server);
}

}  // namespace
}  // namespace kvt_test
