// The module's start against named objects that were there before it, left by an earlier
// session or planted by someone else: it refuses or recovers, never faults, and delivers no
// command left over from before.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "BridgeTest.h"

namespace integration {
namespace {

class HostileObjectsTest : public BridgeTest {
protected:
    std::string Path(const char* name) const { return "/" + m_channel.Prefix() + name; }

    // A region of size bytes with the given mode, as another process could have left it.
    void PlantRegion(off_t size, mode_t mode) {
        const int fd =
            shm_open(Path(ORVANE_SHARED_MEMORY_NAME).c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(fchmod(fd, mode), 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
};

struct RegionCase {
    const char* label;
    off_t size;
    mode_t mode;
    int32_t connect;  // what VMSG_PLATFORM_CONNECT returns
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.label; }

class PlantedRegionTest : public HostileObjectsTest,
                          public testing::WithParamInterface<RegionCase> {};

TEST_P(PlantedRegionTest, IsRefusedOrGrown) {
    const RegionCase& c = GetParam();
    PlantRegion(c.size, c.mode);

    EXPECT_EQ(m_host.Connect(), c.connect);
    if (c.connect == V_OK) {
        // Grown to the full buffer: a copy of the whole buffer reaches it without a fault.
        Bytes message = PlatformMessage(VMSG_KVT_DATA, ORVANE_BUFFER_SIZE, ORVANE_BUFFER_SIZE, 1);
        EXPECT_EQ(m_host.Deliver(message), V_OK);
        struct stat info {};
        const int fd = shm_open(Path(ORVANE_SHARED_MEMORY_NAME).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fstat(fd, &info), 0);
        close(fd);
        EXPECT_GE(info.st_size, ORVANE_BUFFER_SIZE);
    }
    EXPECT_EQ(m_host.Disconnect(), V_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, PlantedRegionTest,
    testing::Values(RegionCase{"empty", 0, 0600, V_OK}, RegionCase{"one page", 4096, 0600, V_OK},
                    RegionCase{"mode 0666", ORVANE_BUFFER_SIZE, 0666, V_FAIL},
                    RegionCase{"group readable", ORVANE_BUFFER_SIZE, 0640, V_FAIL}),
    [](const testing::TestParamInfo<RegionCase>& param) {
        std::string name = param.param.label;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(HostileObjectsTest, RegionOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making another user's object needs root";
    }
    PlantRegion(ORVANE_BUFFER_SIZE, 0600);
    const int fd = shm_open(Path(ORVANE_SHARED_MEMORY_NAME).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    EXPECT_EQ(m_host.Connect(), V_FAIL);
    EXPECT_EQ(m_host.Disconnect(), V_OK);
}

TEST_F(HostileObjectsTest, SymlinkAtTheNameIsRefused) {
    const std::string target = m_channel.FilePath("elsewhere");
    {
        const int fd = open(target.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    const std::string link = "/dev/shm" + Path(ORVANE_SHARED_MEMORY_NAME);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(m_host.Connect(), V_FAIL);
    EXPECT_EQ(m_host.Disconnect(), V_OK);
    unlink(link.c_str());
}

// An earlier session left seven releases of "FROM_RPC_TO_PLUGIN" and a command in the buffer:
// the start takes the releases away and clears the buffer, so nothing old is posted.
TEST_F(HostileObjectsTest, LeftoverReleasesAndCommandAreNotDelivered) {
    PlantRegion(ORVANE_BUFFER_SIZE, 0600);
    {
        const int fd = shm_open(Path(ORVANE_SHARED_MEMORY_NAME).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        void* buffer = mmap(nullptr, ORVANE_BUFFER_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(buffer, MAP_FAILED);
        Bytes stale = PeerCommand(0x2D82, 24, 1);
        std::memcpy(buffer, stale.data(), stale.size());
        munmap(buffer, ORVANE_BUFFER_SIZE);
    }
    sem_t* wake =
        sem_open(Path(ORVANE_TO_MODULE_SEMAPHORE_NAME).c_str(), O_CREAT | O_EXCL, 0600, 7);
    ASSERT_NE(wake, SEM_FAILED) << std::strerror(errno);
    sem_close(wake);

    ASSERT_EQ(m_host.Connect(), V_OK);
    EXPECT_FALSE(m_host.WaitForPosts(1, std::chrono::milliseconds(300)));
    EXPECT_TRUE(m_host.Posts().empty());
    // Not even woken by them: a wake-up on the cleared buffer would log a failed command.
    for (const std::string& line : m_host.LogLines()) {
        EXPECT_EQ(line.find("HandleCmd"), std::string::npos) << line;
    }
    EXPECT_EQ(m_host.Disconnect(), V_OK);
}

}  // namespace
}  // namespace integration
