// The IPC stand-in's Linux-only promises: private objects whatever the umask, refusal of
// objects that others could touch, existing regions grown and backed, and waits that
// signals do not end.
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "IpcTestFixture.h"
#include "LogCapture.h"
#include "OrvaneProtocol.h"
#include "VIpc.h"

namespace {

constexpr int32_t kRegionSize = ORVANE_BUFFER_SIZE;
constexpr uid_t kOtherUser = 65534;  // "nobody"

std::string RegionFile(const std::string& fullName) { return "/dev/shm/" + fullName; }
std::string SemaphoreFile(const std::string& fullName) { return "/dev/shm/sem." + fullName; }

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(umask(mask)) {}
    ~ScopedUmask() { umask(m_previous); }

private:
    mode_t m_previous;
};

class NewObjectModeTest : public IpcTest, public testing::WithParamInterface<mode_t> {};

// A permissive umask must not open the objects to others, nor may a strict one lock the other
// side out.
TEST_P(NewObjectModeTest, NewObjectsHaveMode0600WhateverTheUmask) {
    ScopedUmask mask(GetParam());
    VShareMemory region;
    VSystemSemaphore semaphore;
    ASSERT_EQ(region.Open(Name("obj"), kRegionSize, VSIDE_MODULE, nullptr), 0);
    ASSERT_EQ(semaphore.Open(Name("obj"), VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(ModeOf(RegionFile(m_prefix + "obj")), 0600u);
    EXPECT_EQ(ModeOf(SemaphoreFile(m_prefix + "obj")), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewObjectModeTest, testing::Values(0000, 0077, 0277, 0777),
                         [](const testing::TestParamInfo<mode_t>& testCase) {
                             return "Umask" + std::to_string(testCase.param / 64) +
                                    std::to_string(testCase.param / 8 % 8) +
                                    std::to_string(testCase.param % 8);
                         });

// An existing private object, then spoiled so that the stand-in must refuse it.
struct RefusedCase {
    const char* label;
    bool isSemaphore;
    std::function<void(const std::string& file)> spoil;  // applied to an existing private object
    const char* reason;                                  // part of the log line
    bool needsRoot;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedObjectTest : public IpcTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedObjectTest, ExistingObjectOthersCouldTouchIsRefused) {
    const RefusedCase& refused = GetParam();
    if (refused.needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "giving an object to another user needs root";
    }
    const std::string fullName = m_prefix + Name("obj");
    Name("obj_target");  // where ReplaceWithSymlink moves the object
    const std::string systemName = "/" + fullName;
    std::string file;
    if (refused.isSemaphore) {
        sem_t* made = sem_open(systemName.c_str(), O_CREAT | O_EXCL, 0600, 0);
        ASSERT_NE(made, SEM_FAILED);
        sem_close(made);
        file = SemaphoreFile(fullName);
    } else {
        const int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kRegionSize), 0);
        close(fd);
        file = RegionFile(fullName);
    }
    refused.spoil(file);

    LogCapture log;
    if (refused.isSemaphore) {
        VSystemSemaphore semaphore;
        EXPECT_NE(semaphore.Open("obj", VSIDE_MODULE, nullptr), 0);
        EXPECT_FALSE(semaphore.Opened());
    } else {
        VShareMemory region;
        EXPECT_NE(region.Open("obj", kRegionSize, VSIDE_MODULE, nullptr), 0);
        EXPECT_EQ(region.Data(), nullptr);
    }
    EXPECT_TRUE(log.AnyTextContains({systemName, refused.reason}))
        << "no log line names " << systemName << " and why";
}

void MakeWorldWritable(const std::string& file) { ASSERT_EQ(chmod(file.c_str(), 0666), 0); }
void MakeGroupReadable(const std::string& file) { ASSERT_EQ(chmod(file.c_str(), 0640), 0); }
void GiveToOtherUser(const std::string& file) {
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
}
// The object moves aside and a symbolic link to it takes its name.
void ReplaceWithSymlink(const std::string& file) {
    const std::string target = file + "_target";
    ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
}

// A named pipe takes the object's place: opened for reading and writing, it does not block.
void ReplaceWithFifo(const std::string& file) {
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
}

const RefusedCase kRefusedCases[] = {
    {"RegionMode0666", false, MakeWorldWritable, "mode 666", false},
    {"RegionMode0640", false, MakeGroupReadable, "mode 640", false},
    {"RegionOfOtherUser", false, GiveToOtherUser, "owned by user 65534", true},
    {"RegionSymlink", false, ReplaceWithSymlink, "is a symbolic link", false},
    {"RegionFifo", false, ReplaceWithFifo, "not a regular file", false},
    {"SemaphoreMode0666", true, MakeWorldWritable, "mode 666", false},
    {"SemaphoreOfOtherUser", true, GiveToOtherUser, "owned by user 65534", true},
    {"SemaphoreSymlink", true, ReplaceWithSymlink, "is a symbolic link", false},
    {"SemaphoreFifo", true, ReplaceWithFifo, "not a regular file", false},
};

INSTANTIATE_TEST_SUITE_P(Objects, RefusedObjectTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& testCase) {
                             return testCase.param.label;
                         });

// A region that exists already, as another opener may have left it.
struct ExistingRegionCase {
    const char* label;
    off_t size;             // set with ftruncate, which reserves no storage
    bool firstPageWritten;  // gives the first page, and only that one, its storage
    off_t expectedSize;
};

void PrintTo(const ExistingRegionCase& c, std::ostream* os) { *os << c.label; }

class ExistingRegionTest : public IpcTest,
                           public testing::WithParamInterface<ExistingRegionCase> {};

TEST_P(ExistingRegionTest, RegionIsAtLeastTheSizeAskedAndFullyBacked) {
    const ExistingRegionCase& c = GetParam();
    const std::string systemName = "/" + m_prefix + Name("existing");
    const int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    if (c.firstPageWritten) {
        ASSERT_EQ(pwrite(fd, "x", 1, 0), 1);
    }
    close(fd);

    VShareMemory region;
    ASSERT_EQ(region.Open("existing", kRegionSize, VSIDE_MODULE, nullptr), 0);
    struct stat status {};
    ASSERT_EQ(stat(RegionFile(m_prefix + "existing").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, c.expectedSize);
    // Reserved before first use: on a full tmpfs, pages taken at first touch would fault.
    EXPECT_GE(status.st_blocks * 512, kRegionSize) << "the storage was not reserved";
    // Touching every byte would raise SIGBUS past the end of a region left smaller.
    std::memset(region.Data(), 0x5A, kRegionSize);
}

const ExistingRegionCase kExistingRegionCases[] = {
    {"Undersized", 100, false, kRegionSize},
    {"UndersizedWithData", 100, true, kRegionSize},
    {"FullSizeWithoutStorage", kRegionSize, false, kRegionSize},
    {"FullSizeFirstPageOnly", kRegionSize, true, kRegionSize},
    {"LargerKeepsItsSize", 2 * kRegionSize, false, 2 * kRegionSize},
};

INSTANTIATE_TEST_SUITE_P(Regions, ExistingRegionTest, testing::ValuesIn(kExistingRegionCases),
                         [](const testing::TestParamInfo<ExistingRegionCase>& testCase) {
                             return testCase.param.label;
                         });

// ---- Signals during a wait -----------------------------------------------------------------

std::atomic<int> g_signalsHandled{0};
void CountSignal(int) { g_signalsHandled.fetch_add(1); }

// Installs the counting handler without SA_RESTART, so a signal really interrupts sem_wait.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = &CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &m_previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &m_previous, nullptr); }

private:
    struct sigaction m_previous {};
};

class SignalDuringWaitTest : public IpcTest, public testing::WithParamInterface<bool> {};

TEST_P(SignalDuringWaitTest, SignalDoesNotEndTheWait) {
    const bool timed = GetParam();
    InterruptingSignal handler;
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(Name("sem"), VSIDE_MODULE, nullptr), 0);

    std::atomic<bool> returned{false};
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] {
        result = timed ? semaphore.Acquire(30000) : semaphore.Acquire();
        returned = true;
    });
    // Several signals, each after the waiter had time to block again; pthread_kill stays valid
    // until the join, also when a faulty wait has already returned.
    const int handledBefore = g_signalsHandled.load();
    for (int i = 0; i < 5 && !returned.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(waiter.native_handle(), SIGUSR1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_signalsHandled.load() < handledBefore + 5 && !returned.load() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load()) << "a signal ended the wait";

    ASSERT_EQ(semaphore.Release(), 0);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, SignalDuringWaitTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& testCase) {
                             return testCase.param ? "Timed" : "Untimed";
                         });

}  // namespace
